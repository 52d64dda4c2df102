#include "analysis/stats/stage_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "analysis/stats/precision.h"
#include "analysis/stats/workers.h"

namespace kalvor::stats {
namespace {

constexpr int kCentresPerJob = 64;
constexpr int kBlock = StageTable::kBlock;
constexpr int kCentresPerSearch = 256;

// The circle of radius r around plant i lies inside the rectangle (touching
// is inside).
bool IsCentre(const model::PointMap& m, int i, double radius) {
  const Ext r = radius;
  const float xi = m.x[i], yi = m.y[i];
  return xi + r <= static_cast<Ext>(m.xmax) && xi - r >= static_cast<Ext>(m.xmin) &&
         yi + r <= static_cast<Ext>(m.ymax) && yi - r >= static_cast<Ext>(m.ymin);
}

// A neighbour as the search sees it.
struct GridPlant {
  float x, y;
  float reach;  // largest x met in the rank order up to this plant
  std::int32_t plant;
  std::int32_t species;
};

// The single-precision square around a centre at one radius, as the plain
// scan forms it.
struct Square {
  float x1, x2, y1, y2;
  Square(float xi, float yi, double radius) : Square(xi, xi, yi, yi, radius) {}
  // Around a box of centres: it holds the square of any centre in the box
  // at any radius up to this one (the bounds are rounded the same way).
  Square(float x0, float x1_, float y0, float y1_, double radius) {
    const Ext r = radius;
    x1 = static_cast<float>(x0 - r);
    x2 = static_cast<float>(x1_ + r);
    y1 = static_cast<float>(y0 - r);
    y2 = static_cast<float>(y1_ + r);
  }
  // The scan of the rank order, which stops at the first plant beyond x2,
  // gets as far as the plant (its reach is not beyond x2) and the plant
  // passes the square test.
  bool Holds(const GridPlant& p) const {
    // All four comparisons at once: the outcome is hard to predict.
    return !(p.x < x1) & !(p.reach > x2) & !(p.y > y2) & !(p.y < y1);
  }
};

// One axis of a grid: cell = floor((v - origin) * scale), clamped to
// 0..cells-1. The cell is a non-decreasing function of the coordinate (even
// an infinite one has a cell, NaN falls into the first), so every plant
// inside a square lies in the block of cells between the cells of the
// square's corners.
struct Axis {
  double origin = 0, scale = 0;
  int cells = 1;
  void Span(double lo, double hi, double cell_size) {
    origin = lo;
    const double span = hi - lo;
    cells = 1;
    if (span > 0 && cell_size > 0 && std::isfinite(span) && std::isfinite(cell_size))
      cells = static_cast<int>(std::clamp(std::floor(span / cell_size), 1.0, 4096.0));
    scale = span > 0 && std::isfinite(span) ? cells / span : 0.0;
  }
  void Coarsen() {
    if (cells == 1) return;
    const double span = cells / scale;
    cells = (cells + 1) / 2;
    scale = cells / span;
  }
  int Of(float v) const { return Of(static_cast<double>(v)); }
  int Of(double v) const {
    if (cells == 1) return 0;
    const double t = (v - origin) * scale;
    if (!(t > 0.0)) return 0;  // also NaN
    if (t >= cells - 1) return cells - 1;
    return static_cast<int>(t);
  }
};

// The bounds of the finite coordinates added.
struct Bounds {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool any = false;
  void Add(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (!any) {
      x0 = x1 = x;
      y0 = y1 = y;
      any = true;
    }
    x0 = std::min<double>(x0, x), x1 = std::max<double>(x1, x);
    y0 = std::min<double>(y0, y), y1 = std::max<double>(y1, y);
  }
};

// Plants in cells of about a quarter of the largest radius, so the cells
// around a square hold few plants outside it. Used for the plants whose
// presence also depends on where the scan of the rank order stops.
class Grid {
 public:
  Grid(std::vector<GridPlant> plants, double cell_size) {
    Bounds b;
    for (const GridPlant& p : plants) b.Add(p.x, p.y);
    x_.Span(b.x0, b.x1, cell_size);
    y_.Span(b.y0, b.y1, cell_size);
    // Keep the cell count in proportion to the plants.
    const long limit = 2L * static_cast<long>(plants.size()) + 16;
    while (static_cast<long>(x_.cells) * y_.cells > limit) {
      x_.Coarsen();
      y_.Coarsen();
    }
    start_.assign(static_cast<std::size_t>(x_.cells) * y_.cells + 1, 0);
    for (const GridPlant& p : plants) ++start_[CellOf(p.x, p.y) + 1];
    for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    plants_.resize(plants.size());
    std::vector<std::int32_t> fill(start_.begin(), start_.end() - 1);
    for (const GridPlant& p : plants) plants_[fill[CellOf(p.x, p.y)]++] = p;
  }

  bool empty() const { return plants_.empty(); }

  // Calls visit(plant) for every plant in the cells that cover the square.
  template <typename Visit>
  void ForEachNear(const Square& sq, Visit&& visit) const {
    const int cx0 = x_.Of(sq.x1), cx1 = x_.Of(sq.x2);
    const int cy0 = y_.Of(sq.y1), cy1 = y_.Of(sq.y2);
    for (int cy = cy0; cy <= cy1; ++cy) {
      const std::size_t row = static_cast<std::size_t>(cy) * x_.cells;
      const GridPlant* p = plants_.data() + start_[row + cx0];
      const GridPlant* end = plants_.data() + start_[row + cx1 + 1];
      for (; p < end; ++p)
        if (!visit(*p)) return;
    }
  }

 private:
  std::size_t CellOf(float x, float y) const {
    return static_cast<std::size_t>(y_.Of(y)) * x_.cells + x_.Of(x);
  }

  Axis x_, y_;
  std::vector<std::int32_t> start_;  // first plant of every cell, row by row
  std::vector<GridPlant> plants_;
};

// A block of cells of one species' grid, rows y0..y1, columns x0..x1.
struct Block {
  int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
  bool empty() const { return x1 < x0; }
};

// The plants of every species in a grid of its own, with cells sized to the
// species' density, so that the search for one species looks at the plants
// of that species only. Plants are stored by species, then cell, row by
// row, so the cells of one row of a block hold a contiguous run of plants.
class SpeciesCells {
 public:
  struct Species {
    Axis x, y;
    float xlo = 0, xhi = 0, ylo = 0, yhi = 0;  // bounds of its plants
    std::int32_t cells = 0;                   // first entry in start_
    std::int32_t count = 0;

    // The cells covering a square (every plant of the species inside the
    // square lies in them).
    Block Cover(const Square& sq) const {
      return {x.Of(sq.x1), x.Of(sq.x2), y.Of(sq.y1), y.Of(sq.y2)};
    }
    // The square misses every plant of the species.
    bool Misses(const Square& sq) const {
      return !(sq.x2 >= xlo) || !(sq.x1 <= xhi) || !(sq.y2 >= ylo) || !(sq.y1 <= yhi);
    }
  };

  // `plants` hold finite coordinates and species 1..nsp.
  SpeciesCells(const std::vector<GridPlant>& plants, int nsp) : species_(static_cast<std::size_t>(nsp) + 1) {
    std::vector<Bounds> bounds(species_.size());
    for (const GridPlant& p : plants) {
      bounds[p.species].Add(p.x, p.y);
      ++species_[p.species].count;
    }
    std::int32_t cells = 0;
    for (int k = 1; k <= nsp; ++k) {
      Species& sp = species_[k];
      const Bounds& b = bounds[k];
      sp.xlo = static_cast<float>(b.x0), sp.xhi = static_cast<float>(b.x1);
      sp.ylo = static_cast<float>(b.y0), sp.yhi = static_cast<float>(b.y1);
      // About one plant per cell where the species is spread evenly.
      const double w = b.x1 - b.x0, h = b.y1 - b.y0;
      const double count = std::max(sp.count, 1);
      const double area = w * h;
      const double size = area > 0 ? std::sqrt(area / count) : std::max(w, h) / count;
      sp.x.Span(b.x0, b.x1, size);
      sp.y.Span(b.y0, b.y1, size);
      while (static_cast<long>(sp.x.cells) * sp.y.cells > 2L * sp.count + 16) {
        sp.x.Coarsen();
        sp.y.Coarsen();
      }
      sp.cells = cells;
      cells += sp.x.cells * sp.y.cells;
    }
    start_.assign(static_cast<std::size_t>(cells) + 1, 0);
    for (const GridPlant& p : plants) ++start_[CellOf(p) + 1];
    for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    x_.resize(plants.size());
    y_.resize(plants.size());
    plant_.resize(plants.size());
    std::vector<std::int32_t> fill(start_.begin(), start_.end() - 1);
    for (const GridPlant& p : plants) {
      const std::int32_t at = fill[CellOf(p)]++;
      x_[at] = p.x, y_[at] = p.y, plant_[at] = p.plant;
    }
  }

  const Species& species(int k) const { return species_[k]; }
  std::span<const Species> species() const { return species_; }

  // The places of the plants of a species: begin and end.
  std::pair<std::int32_t, std::int32_t> PlantsOf(const Species& sp) const {
    return {start_[static_cast<std::size_t>(sp.cells)],
            start_[static_cast<std::size_t>(sp.cells) + static_cast<std::size_t>(sp.x.cells) * sp.y.cells]};
  }

  // Calls visit(begin, end) for the runs of plants (by their places in x(),
  // y(), plant()) in the cells of block b outside block `done` (which b
  // contains), one run per row or part of a row.
  template <typename Visit>
  void ForEachRun(const Species& sp, const Block& b, const Block& done, Visit&& visit) const {
    const std::int32_t* start = start_.data() + sp.cells;
    for (int cy = b.y0; cy <= b.y1; ++cy) {
      const int row = cy * sp.x.cells;
      if (done.empty() || cy < done.y0 || cy > done.y1) {
        visit(start[row + b.x0], start[row + b.x1 + 1]);
        continue;
      }
      if (b.x0 < done.x0) visit(start[row + b.x0], start[row + done.x0]);
      if (done.x1 < b.x1) visit(start[row + done.x1 + 1], start[row + b.x1 + 1]);
    }
  }

  const float* x() const { return x_.data(); }
  const float* y() const { return y_.data(); }
  const std::int32_t* plant() const { return plant_.data(); }

  // At most: a plant's position and number, two cells a plant and 16 a
  // species.
  static std::size_t BytesFor(std::size_t plants, std::size_t nsp) {
    return plants * (2 * sizeof(float) + 3 * sizeof(std::int32_t)) + (nsp + 1) * (sizeof(Species) + 17 * sizeof(std::int32_t));
  }

 private:
  std::size_t CellOf(const GridPlant& p) const {
    const Species& sp = species_[p.species];
    return static_cast<std::size_t>(sp.cells) + static_cast<std::size_t>(sp.y.Of(p.y)) * sp.x.cells + sp.x.Of(p.x);
  }

  std::vector<Species> species_;
  std::vector<std::int32_t> start_;  // first plant of every cell
  std::vector<float> x_, y_;
  std::vector<std::int32_t> plant_;
};

// Finds the first stage whose radius reaches a distance: a guess from
// buckets over the range of the radii, corrected by exact comparisons, so
// the guess only decides how many comparisons are needed.
class RadiusIndex {
 public:
  explicit RadiusIndex(std::span<const double> radii) : radii_(radii) {
    const int stages = static_cast<int>(radii.size());
    const double span = radii[stages - 1] - radii[0];
    origin_ = radii[0];
    if (!(span > 0) || !std::isfinite(span)) {
      start_.assign(1, 0);
      return;
    }
    const int buckets = 4 * stages;
    scale_ = buckets / span;
    start_.resize(static_cast<std::size_t>(buckets));
    int s = 0;
    for (int b = 0; b < buckets; ++b) {
      while (s < stages - 1 && radii[s] < origin_ + b / scale_) ++s;
      start_[b] = s;
    }
  }

  // Smallest s <= top with d <= radii[s], given d <= radii[top].
  int FirstReaching(float d, int top) const {
    int s = std::min(Guess(d), top);
    while (s > 0 && d <= radii_[s - 1]) --s;
    // Mostly the guess or the stage after it: one step without a branch.
    s += !(d <= radii_[s]);
    while (!(d <= radii_[s])) ++s;
    return s;
  }

  // A stage near the first whose radius reaches d (any d, also NaN).
  int Guess(double d) const {
    const double t = (d - origin_) * scale_;
    if (!(t > 0.0)) return start_[0];
    const double last = static_cast<double>(start_.size() - 1);
    return start_[t >= last ? start_.size() - 1 : static_cast<std::size_t>(t)];
  }

  std::span<const double> radii_;
  double origin_ = 0, scale_ = 0;
  std::vector<int> start_;
};

// When a plant first counts in a plot: the first stage whose radius
// reaches its distance, and the first stage at which it counts, which can
// come later when the square of that stage leaves it out (-1: by no stage
// in question).
struct Reach {
  int by_distance = -1;
  int stage = -1;
};

// Smallest s in [lo, hi] for which `holds` is true, given that it holds at
// hi and, once true, stays true for larger s.
template <typename Holds>
int FirstHolding(int lo, int hi, Holds&& holds) {
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (holds(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return hi;
}

// The bounds of the plot centres (plants that are a centre at some stage);
// returns their number.
std::int32_t CentreBounds(const model::PointMap& m, const std::vector<std::uint16_t>& centre_stages, Bounds& b) {
  std::int32_t centres = 0;
  for (int i = 0; i < m.n; ++i) {
    if (centre_stages[i] == 0) continue;
    ++centres;
    b.Add(m.x[i], m.y[i]);
  }
  return centres;
}

// The axes of a grid over the plot centres with about `per_cell` centres a
// cell where they are spread evenly, and no more cells than centres (and
// 16). Returns the number of centres.
std::int32_t CentreAxes(const model::PointMap& m, const std::vector<std::uint16_t>& centre_stages, double per_cell,
                        Axis& x, Axis& y) {
  Bounds b;
  const std::int32_t centres = CentreBounds(m, centre_stages, b);
  const double w = b.x1 - b.x0, h = b.y1 - b.y0;
  const double size = w * h > 0 ? std::sqrt(w * h * per_cell / std::max(centres, 1)) : std::max(w, h) * per_cell / std::max(centres, 1);
  x.Span(b.x0, b.x1, size);
  y.Span(b.y0, b.y1, size);
  while (static_cast<long>(x.cells) * y.cells > centres + 16L) {
    x.Coarsen();
    y.Coarsen();
  }
  return centres;
}

// The plot centres in an order that keeps near centres together: by the
// cells of a grid of about two centres each, taken along a Z curve (the
// bits of the column and the row interleaved), so that any run of
// consecutive centres stays compact.
std::vector<std::int32_t> SpatialOrder(const model::PointMap& m, const std::vector<std::uint16_t>& centre_stages) {
  Axis x, y;
  const std::int32_t centres = CentreAxes(m, centre_stages, 2, x, y);
  // Spreads the 12 bits of a cell number to the even bits.
  auto spread = [](std::uint32_t v) {
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
  };
  std::vector<std::int32_t> order, next;
  std::vector<std::uint32_t> key, next_key;
  order.reserve(static_cast<std::size_t>(centres));
  key.reserve(static_cast<std::size_t>(centres));
  for (int i = 0; i < m.n; ++i) {
    if (centre_stages[i] == 0) continue;
    order.push_back(i);
    key.push_back(spread(static_cast<std::uint32_t>(x.Of(m.x[i]))) |
                  spread(static_cast<std::uint32_t>(y.Of(m.y[i]))) << 1);
  }
  // A stable counting sort on 12 bits of the key at a time (cells have at
  // most 4096 columns and rows: 24 bits).
  next.resize(order.size());
  next_key.resize(key.size());
  for (int shift = 0; shift < 24; shift += 12) {
    std::array<std::int32_t, 4097> start{};
    for (std::uint32_t k : key) ++start[((k >> shift) & 4095u) + 1];
    for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    for (std::size_t c = 0; c < order.size(); ++c) {
      const std::int32_t at = start[(key[c] >> shift) & 4095u]++;
      next[at] = order[c];
      next_key[at] = key[c];
    }
    order.swap(next);
    key.swap(next_key);
  }
  return order;
}

// Lanes: plot centres searched side by side, eight to a vector, a tile of
// a few vectors of near centres at a time.
constexpr int kLanes = 8;
constexpr int kVectors = 4;
constexpr int kTileLanes = kLanes * kVectors;
using LaneReal = Ext __attribute__((vector_size(kLanes * sizeof(Ext))));
using LaneInt = std::int64_t __attribute__((vector_size(kLanes * sizeof(std::int64_t))));
using LaneUnsigned = std::uint64_t __attribute__((vector_size(kLanes * sizeof(std::uint64_t))));
using LaneInt32 = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
using LaneShort = std::uint16_t __attribute__((vector_size(kLanes * sizeof(std::uint16_t))));

// The helpers of the lane loops are always inlined into the clone that
// calls them: an unoptimised build would otherwise call one compiled for
// the default instruction set, which returns a vector of lanes in another
// place than an AVX-512 clone takes it from.
#define KALVOR_LANE_HELPER inline __attribute__((always_inline))

KALVOR_LANE_HELPER bool Any(const LaneInt& mask) {
  std::int64_t any = 0;
  for (int l = 0; l < kLanes; ++l) any |= mask[l];
  return any != 0;
}
KALVOR_LANE_HELPER std::int64_t Largest(const LaneInt& v) {
  std::int64_t most = v[0];
  for (int l = 1; l < kLanes; ++l) most = std::max(most, v[l]);
  return most;
}

// The stages that squared distances reach, as the plain scan decides it:
// a plant at squared distance d2 (formed in double precision) is within the
// radius of stage s when the square root of d2, rounded to single
// precision, is not beyond the radius. That holds exactly for d2 up to a
// bound per stage, found once by bisection over the doubles; the first
// stage reaching d2 is then the first whose bound is not below it. A table
// over the leading bits of d2 gives the first stage that can, and exact
// comparisons step on from there.
class DistanceStages {
 public:
  explicit DistanceStages(std::span<const double> radii) : stages_(static_cast<int>(radii.size())) {
    bound_.reserve(radii.size() + 1);
    inside_.reserve(radii.size() + 1);
    for (const double r : radii) {
      bound_.push_back(LargestWithin(r));
      // A plant nearer than the radius by a margin far above every rounding
      // lies inside the square of the stage, however its bounds are rounded.
      const Ext margin = static_cast<Ext>(r) * (1 - 0x1p-40);
      inside_.push_back(r > 0 ? margin * margin : -1.0);
    }
    bound_.push_back(std::numeric_limits<double>::infinity());
    inside_.push_back(-1.0);

    // Keys of the finite bounds that some distance meets.
    std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
    for (int s = 0; s < stages_; ++s) {
      if (!(bound_[s] >= 0) || !std::isfinite(bound_[s])) continue;
      lo = std::min(lo, Bits(bound_[s]));
      hi = std::max(hi, Bits(bound_[s]));
    }
    if (lo > hi) lo = hi = 0;
    shift_ = 44;  // 256 keys an octave
    while (((hi >> shift_) - (lo >> shift_)) >= kMaxKeys) ++shift_;
    first_key_ = static_cast<std::int64_t>(lo >> shift_);
    top_ = static_cast<std::int64_t>(hi >> shift_) - first_key_;
    // start_[t]: the stages whose bound has a key before first_key_ + t
    // (a bound reaching no distance counts as before every key).
    start_.assign(static_cast<std::size_t>(top_) + 2, 0);
    for (int s = 0; s < stages_; ++s) {
      const std::int64_t t = bound_[s] >= 0 ? Key(bound_[s]) + 1 : 0;
      if (t <= top_) ++start_[static_cast<std::size_t>(t)];
    }
    for (std::size_t t = 1; t < start_.size(); ++t) start_[t] += start_[t - 1];

    // direct_[1 + t]: the stage of every squared distance with direct key
    // direct_first_ + t when they all reach the same first stage and lie
    // inside its square (or reach none); kCheck when the key holds a bound.
    // direct_[0] stands for the keys before, direct_[direct_top_ + 2] for
    // those after. Keys four times finer than those of start_, so few
    // distances need the comparisons, and shifted by half a key: the square
    // of a round radius (a short binary fraction) then lies inside a key,
    // not on its lower edge, where the key before would hold the distances
    // just short of the radius that the square may leave out. The stages
    // are walked once as the keys rise.
    direct_shift_ = shift_ - 2;
    direct_offset_ = std::uint64_t{1} << (direct_shift_ - 1);
    direct_first_ = static_cast<std::int64_t>((lo + direct_offset_) >> direct_shift_);
    direct_top_ = static_cast<std::int64_t>((hi + direct_offset_) >> direct_shift_) - direct_first_;
    direct_.assign(static_cast<std::size_t>(direct_top_) + 3, kCheck);
    const std::uint64_t infinity = Bits(std::numeric_limits<double>::infinity());
    // The bits of the first squared distance of an absolute key.
    auto key_start = [&](std::uint64_t key) {
      const std::uint64_t start = key << direct_shift_;
      return start > direct_offset_ ? start - direct_offset_ : 0;
    };
    int stage = 0;
    for (std::int64_t e = 0; e <= direct_top_ + 2; ++e) {
      const std::uint64_t lo = e == 0 ? 0 : key_start(static_cast<std::uint64_t>(direct_first_ + e - 1));
      const std::uint64_t next = key_start(static_cast<std::uint64_t>(direct_first_ + e));
      if (e < direct_top_ + 2 && next == 0) continue;  // no key before the first
      const std::uint64_t hi = e == direct_top_ + 2 ? infinity : std::min(infinity, next - 1);
      if (lo > hi) continue;
      const double low = std::bit_cast<double>(lo), high = std::bit_cast<double>(hi);
      // The first stage reaching `low`: the bounds do not decrease, nor do
      // the keys.
      while (stage < stages_ && !(low <= bound_[static_cast<std::size_t>(stage)])) ++stage;
      const bool same = stage == stages_ || high <= bound_[static_cast<std::size_t>(stage)];
      if (same && (stage == stages_ || high <= inside_[static_cast<std::size_t>(stage)]))
        direct_[static_cast<std::size_t>(e)] = stage;
    }
  }

  // The settled stage of a squared distance d2 >= 0 is
  // direct()[clamp(((bits of d2 + offset()) >> shift()) - first_key() + 1,
  // 0, top() + 2)]: the first stage it reaches (the number of stages when
  // none does) when every squared distance of its key reaches the same one
  // and a plant at such a distance lies inside the square of that stage for
  // certain; kCheck when FirstReaching and Inside must decide.
  static constexpr int kCheck = -1;
  const std::int32_t* direct() const { return direct_.data(); }
  std::uint64_t offset() const { return direct_offset_; }
  int shift() const { return direct_shift_; }
  std::int64_t first_key() const { return direct_first_; }
  std::int64_t top() const { return direct_top_; }

  // Squared distances up to this reach stage s (-1: none; +infinity for s =
  // the number of stages).
  double Bound(std::int64_t s) const { return bound_[static_cast<std::size_t>(s)]; }
  // Squared distances up to this lie inside the square of stage s.
  double Inside(std::int64_t s) const { return inside_[static_cast<std::size_t>(s)]; }

  // The first stage that a squared distance (>= 0) reaches, or the number
  // of stages when none does.
  int FirstReaching(double d2) const {
    std::int64_t t = static_cast<std::int64_t>(Bits(d2) >> shift_) - first_key_;
    t = t < 0 ? 0 : t > top_ ? top_ : t;
    int s = start_[static_cast<std::size_t>(t)];
    // Mostly the bucket's first stage or the one after it: one step without
    // a branch.
    s += s < stages_ && !(d2 <= bound_[static_cast<std::size_t>(s)]);
    while (s < stages_ && !(d2 <= bound_[static_cast<std::size_t>(s)])) ++s;
    return s;
  }

 private:
  static constexpr std::int64_t kMaxKeys = 4096;

  static std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }
  std::int64_t Key(double v) const {
    const std::int64_t t = static_cast<std::int64_t>(Bits(v) >> shift_) - first_key_;
    return std::clamp<std::int64_t>(t, 0, top_);
  }

  // The largest squared distance d2 >= 0 whose rounded root is within r;
  // -1 when not even 0 is.
  static double LargestWithin(double r) {
    auto within = [r](std::uint64_t bits) {
      return static_cast<float>(std::sqrt(std::bit_cast<double>(bits))) <= r;
    };
    const std::uint64_t infinity = Bits(std::numeric_limits<double>::infinity());
    if (!within(0)) return -1.0;
    if (within(infinity)) return std::numeric_limits<double>::infinity();
    std::uint64_t lo = 0, hi = infinity;  // within(lo), not within(hi)
    while (hi - lo > 1) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      (within(mid) ? lo : hi) = mid;
    }
    return std::bit_cast<double>(lo);
  }

  int stages_;
  std::vector<double> bound_;   // per stage, and +infinity after the last
  std::vector<double> inside_;  // per stage, and -1 after the last
  int shift_ = 44;
  std::int64_t first_key_ = 0, top_ = 0;
  std::vector<std::int32_t> start_;
  int direct_shift_ = 42;
  std::uint64_t direct_offset_ = 0;
  std::int64_t direct_first_ = 0, direct_top_ = 0;
  std::vector<std::int32_t> direct_;
};

// The first stages of eight lanes, from the squared distance of each lane's
// nearest plant: looked up side by side, and the few near a radius decided
// by FirstReaching, Inside and, for a plant within a hair of a radius,
// exact(lane, cap). cap: the stages still open in the lane (a lane with
// none gets a stage not below 0, which it never takes).
template <typename Exact>
KALVOR_LANE_HELPER void LaneStages(const DistanceStages& distance, const LaneReal& near, const LaneInt& cap,
                                   Exact&& exact, LaneInt& stage) {
  const LaneUnsigned key_before = LaneUnsigned{} + static_cast<std::uint64_t>(distance.first_key() - 1);
  const LaneInt key_last = LaneInt{} + (distance.top() + 2);
  // Squared distances are not negative, so their bits are below 2^63.
  const LaneUnsigned bits = __builtin_bit_cast(LaneUnsigned, near);
  LaneInt e = __builtin_bit_cast(LaneInt, ((bits + distance.offset()) >> distance.shift()) - key_before);
  e = e < 0 ? LaneInt{} : e;
  e = e > key_last ? key_last : e;
  // The lookups one by one from plain arrays: the compiler keeps the rest
  // side by side.
  std::int64_t keys[kLanes];
  std::int32_t looked_up[kLanes];
  std::memcpy(keys, &e, sizeof keys);
  const std::int32_t* direct = distance.direct();
  for (int l = 0; l < kLanes; ++l) looked_up[l] = direct[keys[l]];
  bool check = false;
  for (int l = 0; l < kLanes; ++l) check |= looked_up[l] == DistanceStages::kCheck;
  if (check) {
    for (int l = 0; l < kLanes; ++l) {
      if (looked_up[l] != DistanceStages::kCheck) continue;
      const int cap_l = static_cast<int>(cap[l]);
      const double d2 = near[l];
      int s = cap_l == 0 ? 0 : distance.FirstReaching(d2);
      if (s < cap_l && !(d2 <= distance.Inside(s))) s = exact(l, cap_l);
      looked_up[l] = s;
    }
  }
  LaneInt32 stage32;
  std::memcpy(&stage32, looked_up, sizeof stage32);
  stage = __builtin_convertvector(stage32, LaneInt);
}

// For every plot centre and species, the first stage at which the species
// is present in the centre's plot.
class PresenceSearch {
 public:
  PresenceSearch(const model::PointMap& m, std::span<const double> radii, const RadiusIndex& index,
                 std::int32_t ifsub, const SpeciesCells& cells, const Grid& others, StageTable& table)
      : m_(m), radii_(radii), index_(index), distance_(radii), sub_(ifsub == 1), counts_itself_(ifsub != 0),
        cells_(cells), others_(others), table_(table), limit_(radii.size()),
        by_plants_(static_cast<std::size_t>(m.nsp) + 1, 0) {
    // A plant farther than sqrt(limit_[s]) from the centre is not within
    // radii[s] (the distance is rounded to single precision, so the limit
    // leaves a margin well above that rounding).
    for (std::size_t s = 0; s < radii.size(); ++s)
      limit_[s] = radii[s] >= 0 ? static_cast<Ext>(radii[s]) * radii[s] * (1 + 0x1p-20) : Ext(-1);
  }

  // Fills the entries (i, k) of the table for the centres i of `centres`
  // (near ones one after another) with the first stage below
  // centre_stages[i] at which species k is present, leaving kNeverPresent
  // where there is none.
  void Run(std::span<const std::int32_t> centres) const;

  // The centres of a tile, side by side.
  struct Tile {
    int lanes = 0;
    // Per lane: the entry of species k in the table at entry[l] + (k - 1) *
    // kBlock (lanes without a centre: a spare entry). The search works on a
    // copy with the lanes of a species side by side, species k of lane l at
    // first[(k - 1) * kTileLanes + l], and the tile puts it back: the
    // entries of one centre lie together in the table.
    std::array<std::uint16_t*, kTileLanes> entry{};
    std::uint16_t* first = nullptr;
    LaneReal x[kVectors]{}, y[kVectors]{};  // positions
    LaneInt id[kVectors]{};                 // plant numbers, -1 in lanes without a centre
    LaneInt last[kVectors]{};               // stages as a centre, 0 in lanes without one
    LaneInt own[kVectors]{};                // species, -1 in lanes without a centre
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;   // bounds of the centres
  };

  const model::PointMap& map() const { return m_; }
  std::span<const double> radii() const { return radii_; }
  const RadiusIndex& index() const { return index_; }
  const DistanceStages& distance() const { return distance_; }
  bool sub() const { return sub_; }
  bool counts_itself() const { return counts_itself_; }
  const SpeciesCells& cells() const { return cells_; }
  bool has_others() const { return !others_.empty(); }
  StageTable& table() const { return table_; }

  // Species whose entries are found from their plants (CentreRows) rather
  // than around the tiles of centres.
  void SetByPlants(int k) { by_plants_[static_cast<std::size_t>(k)] = 1; }
  bool by_plants(int k) const { return by_plants_[static_cast<std::size_t>(k)] != 0; }

  // The first stage below `cap` at which a plant of species sp counts for
  // centre i, every plant of its cells that can tested exactly; `cap` when
  // none does.
  int ExactFirstStage(int i, const SpeciesCells::Species& sp, int cap) const;

 private:
  // The first stage up to `top` at which plant p, at squared distance d2
  // from centre (xi, yi), counts in the plot.
  Reach FirstStage(float xi, float yi, const GridPlant& p, Ext d2, int top) const {
    const float d = static_cast<float>(std::sqrt(d2));
    if (!(d <= radii_[top])) return Reach{};
    // Present from the first stage whose radius reaches the distance,
    // unless the square of that stage still leaves the plant out (the
    // rounded bounds can, right at an edge).
    Reach r;
    r.by_distance = r.stage = index_.FirstReaching(d, top);
    // Offsets below the radius by a margin far above their rounding put the
    // plant inside the square, however its bounds are rounded.
    const Ext inside = radii_[r.stage] * (1 - 0x1p-40);
    if (std::fabs(static_cast<Ext>(xi) - p.x) <= inside && std::fabs(static_cast<Ext>(yi) - p.y) <= inside &&
        !(p.reach > p.x))
      return r;
    auto in_square = [&](int t) { return Square(xi, yi, radii_[t]).Holds(p); };
    if (!in_square(r.stage)) r.stage = in_square(top) ? FirstHolding(r.stage + 1, top, in_square) : -1;
    return r;
  }

  GridPlant CellPlant(std::int32_t at) const {
    const float x = cells_.x()[at];
    return {x, cells_.y()[at], x, cells_.plant()[at], 0};
  }

  // The plants whose presence also depends on where the scan of the rank
  // order stops, one by one.
  void SearchOthers(int i, int last, std::uint16_t* entry) const;

  const model::PointMap& m_;
  std::span<const double> radii_;
  const RadiusIndex& index_;
  const DistanceStages distance_;
  const bool sub_, counts_itself_;
  const SpeciesCells& cells_;
  const Grid& others_;
  StageTable& table_;
  std::vector<Ext> limit_;
  std::vector<std::uint8_t> by_plants_;
};

// For the lanes of a tile, the squared distance of the nearest plant of
// places begin..end-1 if nearer than `nearest` so far, leaving out the
// centre itself unless it counts.
template <bool kCountsItself>
KALVOR_LANE_HELPER void NearestInRun(const float* px, const float* py, const std::int32_t* plant, std::int32_t begin,
                         std::int32_t end, const PresenceSearch::Tile& tile, LaneReal* nearest) {
  LaneReal near[kVectors];
  for (int v = 0; v < kVectors; ++v) near[v] = nearest[v];
  const LaneReal infinity = LaneReal{} + std::numeric_limits<Ext>::infinity();
  for (std::int32_t at = begin; at < end; ++at) {
    const Ext x = px[at], y = py[at];
    for (int v = 0; v < kVectors; ++v) {
      const LaneReal dy = tile.y[v] - y, dx = tile.x[v] - x;
      LaneReal d2 = dy * dy + dx * dx;
      if (!kCountsItself) {
        // A choice by bits: GCC 12 fails on the conditional form for
        // AVX-512, and no function returning a vector is called, since a
        // clone without AVX-512 could not take its result.
        const LaneInt self = tile.id[v] == plant[at];
        d2 = __builtin_bit_cast(LaneReal, (__builtin_bit_cast(LaneInt, infinity) & self) |
                                              (__builtin_bit_cast(LaneInt, d2) & ~self));
      }
      near[v] = d2 < near[v] ? d2 : near[v];
    }
  }
  for (int v = 0; v < kVectors; ++v) nearest[v] = near[v];
}

// Every species for the centres of a tile: the plants of the species in the
// cells around the tile, out to the radius of a stage, are compared with
// every centre of the tile side by side, starting at the stage found in the
// tile before and widening while some centre's first stage is still open.
// The nearest plant of a centre decides its first stage, unless it lies so
// close to the radius that the exact comparisons must settle it.
KALVOR_LANE_CLONES void SearchTile(const PresenceSearch& search, const PresenceSearch::Tile& tile, int* guess) {
  const model::PointMap& m = search.map();
  const std::span<const double> radii = search.radii();
  const DistanceStages& distance = search.distance();
  const SpeciesCells& cells = search.cells();
  const int stages = static_cast<int>(radii.size());
  const float* px = cells.x();
  const float* py = cells.y();
  const std::int32_t* plant = cells.plant();
  for (int k = 1; k <= m.nsp; ++k) {
    const SpeciesCells::Species& sp = cells.species(k);
    if (sp.count == 0 || search.by_plants(k)) continue;
    // cap: the lane's stages still open for the species; 0 where the
    // species is the centre's own in SUB mode (present anyway, and not in
    // the combination) and in lanes without a centre.
    LaneInt cap[kVectors];
    LaneInt widest_lanes{};
    std::uint16_t* first = tile.first + static_cast<std::size_t>(k - 1) * kTileLanes;
    for (int v = 0; v < kVectors; ++v) {
      cap[v] = tile.last[v];
      if (search.sub()) cap[v] &= ~(tile.own[v] == k);
      if (search.has_others()) {
        LaneShort known;
        std::memcpy(&known, first + v * kLanes, sizeof known);
        const LaneInt before = __builtin_convertvector(known, LaneInt);
        cap[v] = before < cap[v] ? before : cap[v];
      }
      const LaneInt wider = cap[v] > widest_lanes;
      widest_lanes = (cap[v] & wider) | (widest_lanes & ~wider);
    }
    const std::int64_t widest = Largest(widest_lanes);
    if (widest == 0) continue;

    LaneReal nearest[kVectors];
    for (int v = 0; v < kVectors; ++v) nearest[v] = LaneReal{} + std::numeric_limits<Ext>::infinity();
    Block done;
    for (int g = static_cast<int>(std::min<std::int64_t>(guess[k], widest - 1));;) {
      const Square sq(tile.x0, tile.x1, tile.y0, tile.y1, radii[g]);
      if (!sp.Misses(sq)) {
        const Block b = sp.Cover(sq);
        cells.ForEachRun(sp, b, done, [&](std::int32_t begin, std::int32_t end) {
          if (search.counts_itself()) {
            NearestInRun<true>(px, py, plant, begin, end, tile, nearest);
          } else {
            NearestInRun<false>(px, py, plant, begin, end, tile, nearest);
          }
        });
        done = b;
      }
      if (g >= widest - 1) break;
      // Every plant that counts by stage g lies inside the square of stage
      // g around its centre, which lies inside the cells searched; so no
      // plant left can come before stage g + 1. A lane is settled when its
      // nearest plant reaches stage g + 1 by distance, or it needs no stage
      // beyond g + 1. The others go on out to the stage before the one of
      // their nearest plant, or twice as far while there is none.
      std::int64_t next = -1;
      for (int v = 0; v < kVectors; ++v) {
        const LaneInt open = (cap[v] > g + 1) & ~(nearest[v] <= distance.Bound(g + 1));
        if (!Any(open)) continue;
        for (int l = 0; l < kLanes; ++l) {
          if (!open[l]) continue;
          const int reach = distance.FirstReaching(nearest[v][l]);
          next = std::max<std::int64_t>(next, reach < cap[v][l] ? reach - 1 : 2 * g + 1);
        }
      }
      if (next < 0) break;
      g = static_cast<int>(std::clamp<std::int64_t>(next, g + 1, widest - 1));
    }

    // The nearest plant's stage by distance; it counts from there when it
    // lies nearer than the radius by a margin, else the exact comparisons
    // decide.
    LaneInt most_lanes{};
    for (int v = 0; v < kVectors; ++v) {
      LaneInt stage;
      LaneStages(
          distance, nearest[v], cap[v],
          [&](int l, int lane_cap) { return search.ExactFirstStage(static_cast<int>(tile.id[v][l]), sp, lane_cap); },
          stage);
      // Written where found; lanes without a centre have no stage open.
      LaneShort known;
      std::memcpy(&known, first + v * kLanes, sizeof known);
      const LaneInt found = stage < cap[v];
      known = __builtin_convertvector((stage & found) | (__builtin_convertvector(known, LaneInt) & ~found), LaneShort);
      std::memcpy(first + v * kLanes, &known, sizeof known);
      // The farthest stage a lane needed: its stage, or its last open one.
      const LaneInt open_last = cap[v] - 1;
      LaneInt needed = stage < open_last ? stage : open_last;
      needed &= cap[v] > 0;
      most_lanes = needed > most_lanes ? needed : most_lanes;
    }
    // Where the next tile starts: a little beyond the farthest stage found
    // here, since a wider first search costs less than another round.
    const int farthest = static_cast<int>(Largest(most_lanes));
    guess[k] = std::max(farthest, std::min(search.index().Guess(radii[farthest] * 1.15), stages - 1));
  }
}

void PresenceSearch::Run(std::span<const std::int32_t> centres) const {
  const int nsp = m_.nsp;
  std::vector<std::uint16_t> spare(static_cast<std::size_t>(nsp) * kBlock, kNeverPresent);
  std::vector<std::uint16_t> first(static_cast<std::size_t>(nsp) * kTileLanes);
  // Where to start the search of each species: the plots of near centres
  // tend to meet a species at about the radius the tile before needed.
  std::vector<int> guess(static_cast<std::size_t>(nsp) + 1, 0);
  for (std::size_t o = 0; o < centres.size();) {
    Tile tile;
    for (int v = 0; v < kVectors; ++v) tile.id[v] = tile.own[v] = LaneInt{} - 1;
    tile.entry.fill(spare.data());
    tile.first = first.data();
    for (; tile.lanes < kTileLanes && o < centres.size(); ++o, ++tile.lanes) {
      const int i = centres[o];
      const int l = tile.lanes, v = l / kLanes, lane = l % kLanes;
      tile.entry[l] = table_.first.data() + StageTable::Place(i, 1, nsp);
      tile.id[v][lane] = i;
      tile.last[v][lane] = table_.centre_stages[i];
      tile.own[v][lane] = m_.isp[i];
      const float x = m_.x[i], y = m_.y[i];
      if (l == 0) tile.x0 = tile.x1 = x, tile.y0 = tile.y1 = y;
      tile.x0 = std::min(tile.x0, x), tile.x1 = std::max(tile.x1, x);
      tile.y0 = std::min(tile.y0, y), tile.y1 = std::max(tile.y1, y);
      if (!others_.empty()) SearchOthers(i, table_.centre_stages[i], tile.entry[l]);
    }
    // Lanes without a centre stand at the first centre (and need no stage).
    for (int l = 0; l < kTileLanes; ++l) {
      const int i = static_cast<int>(tile.id[0][0]);
      const int c = l < tile.lanes ? static_cast<int>(tile.id[l / kLanes][l % kLanes]) : i;
      tile.x[l / kLanes][l % kLanes] = m_.x[c];
      tile.y[l / kLanes][l % kLanes] = m_.y[c];
    }
    // The entries as the search starts: those the irregular plants set.
    if (others_.empty()) {
      std::fill(first.begin(), first.end(), kNeverPresent);
    } else {
      for (int l = 0; l < kTileLanes; ++l)
        for (int k = 0; k < nsp; ++k) first[static_cast<std::size_t>(k) * kTileLanes + l] = tile.entry[l][k * kBlock];
    }
    SearchTile(*this, tile, guess.data());
    for (int l = 0; l < tile.lanes; ++l)
      for (int k = 0; k < nsp; ++k) tile.entry[l][k * kBlock] = first[static_cast<std::size_t>(k) * kTileLanes + l];
  }
}

void PresenceSearch::SearchOthers(int i, int last, std::uint16_t* entry) const {
  const float xi = m_.x[i], yi = m_.y[i];
  const Square largest(xi, yi, radii_[last - 1]);
  others_.ForEachNear(largest, [&](const GridPlant& p) {
    // Outside the largest square means outside every smaller one.
    if (!largest.Holds(p)) return true;
    if (!counts_itself_ && p.plant == i) return true;
    std::uint16_t& f = entry[(p.species - 1) * kBlock];
    // Only a stage before the one already known can change anything.
    const int top = std::min<int>(last, f) - 1;
    if (top < 0) return true;
    const Ext dy = static_cast<Ext>(yi) - p.y, dx = static_cast<Ext>(xi) - p.x;
    const int stage = FirstStage(xi, yi, p, dy * dy + dx * dx, top).stage;
    if (stage >= 0) f = static_cast<std::uint16_t>(stage);
    return true;
  });
}

int PresenceSearch::ExactFirstStage(int i, const SpeciesCells::Species& sp, int cap) const {
  const float xi = m_.x[i], yi = m_.y[i];
  // Every plant that counts by stage cap - 1 lies in the cells of its square.
  const Square largest(xi, yi, radii_[cap - 1]);
  if (sp.Misses(largest)) return cap;
  int best = cap;
  cells_.ForEachRun(sp, sp.Cover(largest), Block{}, [&](std::int32_t begin, std::int32_t end) {
    for (std::int32_t at = begin; at < end && best > 0; ++at) {
      if (!counts_itself_ && cells_.plant()[at] == i) continue;
      const GridPlant p = CellPlant(at);
      const Ext dy = static_cast<Ext>(yi) - p.y, dx = static_cast<Ext>(xi) - p.x;
      const Ext d2 = dy * dy + dx * dx;
      if (!(d2 <= limit_[best - 1])) continue;
      const int stage = FirstStage(xi, yi, p, d2, best - 1).stage;
      if (stage >= 0) best = stage;
    }
  });
  return best;
}

// The plot centres in rows of cells (cells of about eight centres), each
// row by column, so the centres near a point lie in a few runs of
// consecutive places: the search from the other side, for a species so
// sparse that comparing each of its plants with the centres around it
// costs less than looking for the species around every centre. Positions in
// places padded to whole vectors of lanes, the padding far away.
class CentreRows {
 public:
  CentreRows(const model::PointMap& m, const std::vector<std::uint16_t>& centre_stages) {
    const std::int32_t count = CentreAxes(m, centre_stages, 8, x_axis_, y_axis_);
    start_.assign(static_cast<std::size_t>(x_axis_.cells) * y_axis_.cells + 1, 0);
    for (int i = 0; i < m.n; ++i)
      if (centre_stages[i] != 0) ++start_[CellOf(m.x[i], m.y[i]) + 1];
    for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    // below_[(cy) * (columns + 1) + cx]: the centres in rows before cy and
    // columns before cx.
    const std::size_t columns = static_cast<std::size_t>(x_axis_.cells) + 1;
    below_.assign(columns * (static_cast<std::size_t>(y_axis_.cells) + 1), 0);
    for (int cy = 0; cy < y_axis_.cells; ++cy) {
      const std::size_t row = static_cast<std::size_t>(cy) * x_axis_.cells;
      for (int cx = 0; cx < x_axis_.cells; ++cx)
        below_[(cy + 1) * columns + cx + 1] = below_[cy * columns + cx + 1] +
                                              (start_[row + cx + 1] - start_[row]);
    }
    const std::size_t padded = (static_cast<std::size_t>(count) + kLanes - 1) / kLanes * kLanes + kLanes;
    x_.assign(padded, std::numeric_limits<Ext>::infinity());
    y_.assign(padded, std::numeric_limits<Ext>::infinity());
    plant_.resize(static_cast<std::size_t>(count));
    place_.assign(padded, 0);
    last_.assign(padded, 0);
    own_.assign(padded, 0);
    slot_.assign(static_cast<std::size_t>(m.n), -1);
    std::vector<std::int32_t> fill(start_.begin(), start_.end() - 1);
    for (int i = 0; i < m.n; ++i) {
      if (centre_stages[i] == 0) continue;
      const std::int32_t at = fill[CellOf(m.x[i], m.y[i])]++;
      x_[at] = m.x[i], y_[at] = m.y[i], plant_[at] = i, slot_[i] = at;
      place_[at] = static_cast<std::int32_t>(StageTable::Place(i, 1, m.nsp));
      last_[at] = centre_stages[i];
      own_[at] = m.isp[i];
    }
  }

  std::int32_t count() const { return static_cast<std::int32_t>(plant_.size()); }
  std::size_t padded() const { return x_.size(); }
  const Ext* x() const { return x_.data(); }
  const Ext* y() const { return y_.data(); }
  // The centre at a place, and the place of a plant (-1: not a centre).
  std::int32_t plant(std::int32_t at) const { return plant_[static_cast<std::size_t>(at)]; }
  std::int32_t slot(std::int32_t i) const { return slot_[static_cast<std::size_t>(i)]; }
  // By place, padded: the centre's first entry in the table, its stages as
  // a centre (0 in the padding) and its species.
  const std::int32_t* place() const { return place_.data(); }
  const std::int32_t* last() const { return last_.data(); }
  const std::int32_t* own() const { return own_.data(); }

  // Calls visit(begin, end) for the runs of centres, one a row, in the
  // cells that cover [x0, x1] x [y0, y1] (every centre inside lies in them).
  template <typename Visit>
  void ForEachRun(double x0, double x1, double y0, double y1, Visit&& visit) const {
    const int cx0 = x_axis_.Of(x0), cx1 = x_axis_.Of(x1);
    const int cy0 = y_axis_.Of(y0), cy1 = y_axis_.Of(y1);
    for (int cy = cy0; cy <= cy1; ++cy) {
      const std::size_t row = static_cast<std::size_t>(cy) * x_axis_.cells;
      visit(start_[row + cx0], start_[row + cx1 + 1]);
    }
  }

  // About the vectors of lanes ForEachRunNear compares around a point: the
  // centres in the cells that cover [x0, x1] x [y0, y1], over the lanes,
  // and two vectors for every row of cells.
  std::int64_t VectorsNear(double x0, double x1, double y0, double y1) const {
    const std::size_t cx0 = x_axis_.Of(x0), cx1 = x_axis_.Of(x1) + 1;
    const std::size_t cy0 = y_axis_.Of(y0), cy1 = y_axis_.Of(y1) + 1;
    const std::size_t columns = static_cast<std::size_t>(x_axis_.cells) + 1;
    const std::int64_t centres =
        below_[cy1 * columns + cx1] - below_[cy0 * columns + cx1] - below_[cy1 * columns + cx0] + below_[cy0 * columns + cx0];
    return centres / kLanes + 2 * static_cast<std::int64_t>(cy1 - cy0);
  }

  // Bytes the rows hold at most for n plants.
  static std::size_t BytesFor(std::size_t n) {
    // The cells (at most n + 16) with their sums (a row and a column more).
    return (n + 2 * kLanes) * (2 * sizeof(Ext) + 3 * sizeof(std::int32_t)) + n * 2 * sizeof(std::int32_t) +
           (2 * n + 4 * 4096 + 64) * sizeof(std::int32_t);
  }

 private:
  std::size_t CellOf(float x, float y) const {
    return static_cast<std::size_t>(y_axis_.Of(y)) * x_axis_.cells + x_axis_.Of(x);
  }

  Axis x_axis_, y_axis_;
  std::vector<std::int32_t> start_;  // first place of every cell, row by row
  std::vector<std::int32_t> below_;  // centres before a cell, both ways
  std::vector<Ext> x_, y_;           // by place, padded
  std::vector<std::int32_t> plant_;  // by place
  std::vector<std::int32_t> place_, last_, own_;
  std::vector<std::int32_t> slot_;  // by plant
};

// The runs of centres compared with a plant: every centre within `reach` of
// it, and the rest of the vectors of lanes those runs begin and end in.
// Comparing a plant with more centres than needed changes nothing: each
// keeps the nearest plant it has met, and a plant beyond the reach of every
// stage never counts.
template <typename Visit>
void ForEachRunNear(const CentreRows& rows, float px, float py, double reach, Visit&& visit) {
  rows.ForEachRun(px - reach, px + reach, py - reach, py + reach, [&](std::int32_t begin, std::int32_t end) {
    if (begin < end) visit(begin / kLanes * kLanes, end);
  });
}

// For every centre, the squared distance of the nearest of the plants at
// places begin..end-1 of the species cells (the centre itself left out
// unless it counts), in nearest[place], among those within `reach`.
KALVOR_LANE_CLONES void NearestOfPlants(const CentreRows& rows, const SpeciesCells& cells, std::int32_t begin,
                                        std::int32_t end, double reach, bool counts_itself, Ext* nearest) {
  const Ext* cx = rows.x();
  const Ext* cy = rows.y();
  for (std::int32_t at = begin; at < end; ++at) {
    const float px = cells.x()[at], py = cells.y()[at];
    const LaneReal x = LaneReal{} + static_cast<Ext>(px), y = LaneReal{} + static_cast<Ext>(py);
    const std::int32_t self = counts_itself ? -1 : rows.slot(cells.plant()[at]);
    const Ext kept = self >= 0 ? nearest[self] : 0;
    ForEachRunNear(rows, px, py, reach, [&](std::int32_t from, std::int32_t to) {
      for (std::int32_t c = from; c < to; c += kLanes) {
        LaneReal lx, ly, near;
        std::memcpy(&lx, cx + c, sizeof lx);
        std::memcpy(&ly, cy + c, sizeof ly);
        std::memcpy(&near, nearest + c, sizeof near);
        const LaneReal dy = ly - y, dx = lx - x;
        const LaneReal d2 = dy * dy + dx * dx;
        near = d2 < near ? d2 : near;
        std::memcpy(nearest + c, &near, sizeof near);
      }
    });
    if (self >= 0) nearest[self] = kept;
  }
}

// The vectors of lanes NearestOfPlants compares for a species, counted up
// to `limit` (it stops there).
std::int64_t VectorsOfPlants(const CentreRows& rows, const SpeciesCells& cells, std::int32_t begin, std::int32_t end,
                             double reach, std::int64_t limit) {
  std::int64_t vectors = 0;
  for (std::int32_t at = begin; at < end && vectors <= limit; ++at) {
    const double x = cells.x()[at], y = cells.y()[at];
    vectors += rows.VectorsNear(x - reach, x + reach, y - reach, y + reach);
  }
  return vectors;
}

// The entries of species k for every centre from the squared distance of
// its nearest plant, as the search around a tile settles them, eight
// centres side by side; the few near a radius one by one.
KALVOR_LANE_CLONES void SettleByPlants(const PresenceSearch& search, const CentreRows& rows, int k, const Ext* nearest) {
  const DistanceStages& distance = search.distance();
  const SpeciesCells::Species& sp = search.cells().species(k);
  std::uint16_t* first = search.table().first.data() + static_cast<std::size_t>(k - 1) * kBlock;
  for (std::int32_t c = 0; c < rows.count(); c += kLanes) {
    LaneReal near;
    std::memcpy(&near, nearest + c, sizeof near);
    const std::int32_t* place = rows.place() + c;
    LaneInt32 last32, own32;
    std::memcpy(&last32, rows.last() + c, sizeof last32);
    std::memcpy(&own32, rows.own() + c, sizeof own32);
    // cap: the stages still open, 0 for the centre's own species in SUB
    // mode and in the places after the last centre.
    LaneInt cap = __builtin_convertvector(last32, LaneInt);
    if (search.sub()) cap &= ~(__builtin_convertvector(own32, LaneInt) == k);
    LaneInt known = LaneInt{} + kNeverPresent;
    if (search.has_others()) {
      for (int l = 0; l < kLanes; ++l) known[l] = first[place[l]];
      cap = known < cap ? known : cap;
    }
    LaneInt stage;
    LaneStages(
        distance, near, cap, [&](int l, int lane_cap) { return search.ExactFirstStage(rows.plant(c + l), sp, lane_cap); },
        stage);
    const LaneInt found = stage < cap;
    const LaneShort entry = __builtin_convertvector((stage & found) | (known & ~found), LaneShort);
    std::uint16_t entries[kLanes];
    std::memcpy(entries, &entry, sizeof entries);
    const int lanes = std::min(kLanes, rows.count() - c);
    for (int l = 0; l < lanes; ++l) first[place[l]] = entries[l];
  }
}

// How far from a centre a plant can count at any stage up to widest - 1:
// every plant at a squared distance up to the bound of that stage lies
// within it, with a margin far above the rounding of the box formed around
// a plant. Negative when no plant can count at all, or when no finite reach
// holds them all.
double ReachOfStages(const model::PointMap& m, const DistanceStages& distance, int widest) {
  const double bound = distance.Bound(widest - 1);
  if (!(bound >= 0) || !std::isfinite(bound)) return -1;
  double largest = 0;
  for (int i = 0; i < m.n; ++i)
    if (std::isfinite(m.x[i]) && std::isfinite(m.y[i]))
      largest = std::max({largest, std::fabs(static_cast<double>(m.x[i])), std::fabs(static_cast<double>(m.y[i]))});
  return std::sqrt(bound) * (1 + 0x1p-20) + largest * 0x1p-30;
}

// The jobs that search species from their plants, at most.
constexpr int kJobsByPlants = 4;

// Species searched from their plants: at most this many vectors of lanes
// compared for each centre (a search around tiles costs about as much as
// this for each centre and species).
constexpr std::int64_t kVectorsByPlants = 2;

}  // namespace

void RunEach(Workers* workers, int count, const std::function<void(int)>& body) {
  if (workers != nullptr) {
    workers->ForEach(count, body);
  } else {
    for (int t = 0; t < count; ++t) body(t);
  }
}

ScanReach ReachOfScan(const PassInput& in) {
  const model::PointMap& m = *in.map;
  ScanReach scan;
  // Where the scan of the rank order gets to: it visits the plants in that
  // order and stops at the first one beyond the right edge of the square,
  // so it reaches a plant exactly when no plant up to it lies beyond the
  // edge. A plant listed twice is reached first at its first place; one the
  // order leaves out is never reached.
  scan.reach.assign(static_cast<std::size_t>(m.n), 0.0f);
  scan.listed.assign(static_cast<std::size_t>(m.n), 0);
  float rightmost = -std::numeric_limits<float>::infinity();
  for (int p = 0; p < m.n; ++p) {
    const int j = in.idx[p] - 1;
    if (j < 0 || j >= m.n) continue;
    if (m.x[j] > rightmost) rightmost = m.x[j];
    if (!scan.listed[j]) {
      scan.listed[j] = 1;
      scan.reach[j] = rightmost;
    }
  }
  return scan;
}

void BuildStageTable(const PassInput& in, const ScanReach& scan, std::span<const double> radii, Workers* workers,
                     StageTable& table, PresenceSearchWay way) {
  const model::PointMap& m = *in.map;
  const int n = m.n, nsp = m.nsp;
  const int stages = static_cast<int>(radii.size());
  table.stages = stages;
  table.nsp = nsp;
  table.blocks = (n + StageTable::kBlock - 1) / StageTable::kBlock;
  const std::size_t slots = static_cast<std::size_t>(table.blocks) * StageTable::kBlock;
  table.centre_stages.assign(slots, 0);
  table.block_stages.assign(static_cast<std::size_t>(table.blocks), 0);
  table.first.assign(slots * nsp, kNeverPresent);
  table.own.assign(slots, 0);
  for (int i = 0; i < n; ++i) table.own[i] = m.isp[i];
  if (stages == 0 || n == 0) return;

  // A plant is a plot centre from the first stage up to the last one whose
  // circle still fits into the rectangle: about the stage of the plant's
  // distance to the nearest edge, settled by the exact comparisons.
  const RadiusIndex radius_index(radii);
  const int jobs = (n + kCentresPerJob - 1) / kCentresPerJob;
  RunEach(workers, jobs, [&](int job) {
    const int end = std::min(n, (job + 1) * kCentresPerJob);
    for (int i = job * kCentresPerJob; i < end; ++i) {
      const double x = m.x[i], y = m.y[i];
      const double room = std::min(std::min(m.xmax - x, x - m.xmin), std::min(m.ymax - y, y - m.ymin));
      int last = radius_index.Guess(room);
      while (last > 0 && !IsCentre(m, i, radii[last - 1])) --last;
      while (last < stages && IsCentre(m, i, radii[last])) ++last;
      table.centre_stages[i] = static_cast<std::uint16_t>(last);
    }
  });
  for (int i = 0; i < n; ++i) {
    std::uint16_t& most = table.block_stages[i / StageTable::kBlock];
    most = std::max(most, table.centre_stages[i]);
  }
  const int widest = *std::max_element(table.centre_stages.begin(), table.centre_stages.end());
  if (widest == 0 || nsp == 0) return;

  // Neighbours that can ever count: listed in the rank order, of a species
  // 1..nsp, and with coordinates that give a distance (never NaN). Most
  // count wherever their position puts them: the scan gets to a plant
  // whenever it lies inside the square, as no plant before it in the rank
  // order lies further right. Those are searched by species. The others
  // (an order out of sequence, infinite coordinates) are checked one by one
  // for every centre, as the plain scan would.
  std::vector<GridPlant> regular, irregular;
  regular.reserve(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    const int k = m.isp[j];
    if (!scan.listed[j] || k < 1 || k > nsp || std::isnan(m.x[j]) || std::isnan(m.y[j])) continue;
    const GridPlant p{m.x[j], m.y[j], scan.reach[j], j, k};
    const bool plain = std::isfinite(p.x) && std::isfinite(p.y) && !(p.reach > p.x);
    (plain ? regular : irregular).push_back(p);
  }
  const SpeciesCells cells(regular, nsp);
  const Grid others(std::move(irregular), radii[widest - 1] / 4);
  PresenceSearch search(m, radii, radius_index, in.ifsub, cells, others, table);

  // Species so sparse that few centres lie near any of their plants are
  // searched from the plants, each compared with the centres within the
  // largest distance that can count.
  std::optional<CentreRows> rows;
  std::vector<int> by_plants;
  const double reach = ReachOfStages(m, search.distance(), widest);
  Bounds around;
  const std::int64_t centres = CentreBounds(m, table.centre_stages, around);
  const double area = (around.x1 - around.x0) * (around.y1 - around.y0);  // 0 for centres on a line
  for (int k = 1; k <= nsp; ++k) {
    const SpeciesCells::Species& sp = cells.species(k);
    if (sp.count == 0 || !(reach >= 0) || way == PresenceSearchWay::kAroundCentres) continue;
    const bool cheapest = way == PresenceSearchWay::kCheapest;
    // Lanes compared were the centres spread evenly: too many, or no use
    // looking closer.
    if (cheapest && static_cast<double>(sp.count) * centres * std::min(1.0, 4 * reach * reach / area) >
                        static_cast<double>(kVectorsByPlants * kLanes * centres))
      continue;
    if (!rows) rows.emplace(m, table.centre_stages);
    const auto [begin, end] = cells.PlantsOf(sp);
    if (cheapest &&
        VectorsOfPlants(*rows, cells, begin, end, reach, kVectorsByPlants * centres) > kVectorsByPlants * centres)
      continue;
    search.SetByPlants(k);
    by_plants.push_back(k);
  }

  // The tiles first: the irregular plants they look at set entries that the
  // search from the plants then starts from.
  const std::int64_t present = std::count_if(cells.species().begin(), cells.species().end(),
                                             [](const SpeciesCells::Species& sp) { return sp.count != 0; });
  if (static_cast<std::int64_t>(by_plants.size()) < present || !others.empty()) {
    const std::vector<std::int32_t> order = SpatialOrder(m, table.centre_stages);
    const int search_jobs = (static_cast<int>(order.size()) + kCentresPerSearch - 1) / kCentresPerSearch;
    RunEach(workers, search_jobs, [&](int job) {
      const std::size_t begin = static_cast<std::size_t>(job) * kCentresPerSearch;
      const std::size_t end = std::min(order.size(), begin + kCentresPerSearch);
      search.Run(std::span<const std::int32_t>(order.data() + begin, end - begin));
    });
  }
  // A few jobs, each with one buffer for its species in turn, so the
  // buffers held at once stay few on any number of threads.
  const int species_jobs = std::min<int>(kJobsByPlants, static_cast<int>(by_plants.size()));
  RunEach(workers, species_jobs, [&](int job) {
    std::vector<Ext> nearest(rows->padded());
    for (std::size_t at = static_cast<std::size_t>(job); at < by_plants.size(); at += species_jobs) {
      const int k = by_plants[at];
      std::fill(nearest.begin(), nearest.end(), std::numeric_limits<Ext>::infinity());
      const auto [begin, end] = cells.PlantsOf(cells.species(k));
      NearestOfPlants(*rows, cells, begin, end, reach, search.counts_itself(), nearest.data());
      SettleByPlants(search, *rows, k, nearest.data());
    }
  });
}

std::size_t StageTableMemory(const model::PointMap& map) {
  const std::size_t n = static_cast<std::size_t>(std::max(map.n, 0));
  const std::size_t nsp = static_cast<std::size_t>(std::max(map.nsp, 0));
  // The table itself, the scan's reach, the neighbours sorted out (twice,
  // while the grids take them in), their grids, the centres in their order
  // with their keys, the centres in rows with the buffers of the search from
  // the plants.
  return n * (nsp + 1) * sizeof(std::uint16_t) + n * (sizeof(float) + 1) + 2 * n * sizeof(GridPlant) +
         SpeciesCells::BytesFor(n, nsp) + (3 * n + 17) * sizeof(std::int32_t) + n * 4 * sizeof(std::int32_t) +
         CentreRows::BytesFor(n) + kJobsByPlants * (n + 2 * kLanes) * sizeof(Ext);
}

}  // namespace kalvor::stats
