#include "inference/forest_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>

#include "analysis/stats/cell_grid.h"
#include "analysis/stats/lanes.h"
#include "analysis/stats/plant_cells.h"
#include "analysis/stats/radius_index.h"

namespace kalvor::forest {

namespace {

using stats::kLanes;
using stats::LaneInt;
using stats::LaneReal;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kCentresPerJob = 4096;
// The species' cells: up to one a plant for the first million plants, a
// quarter a plant beyond.
constexpr std::size_t kFullCells = std::size_t{1} << 20;

// A tile: a few vectors of lanes of near centres, searched side by side.
constexpr int kVectors = 8;
constexpr int kTileLanes = kLanes * kVectors;

bool SelfNeighbour(PlotMode mode) { return mode != 0 && mode != 1; }

using SpeciesGrid = ForestCounter::SpeciesGrid;

// What every job of one count shares: the thresholds of the stages and the
// choices of the mode.
constexpr int kBuckets = 4096;
struct StagePlan {
  int stages = 0;
  int species = 0;
  std::size_t width = 0;    // species, as a size
  std::size_t tracked = 0;  // centre species whose contributions are counted
  std::size_t table = 0;    // (stages + 1) x species
  bool sub = false, skip_self = false;
  // The largest squared distance whose square root is within each radius:
  // comparing squared distances with these decides sqrt(d2) <= r exactly.
  std::vector<double> within;
  // How far from a centre, along either axis, a plant within each radius
  // can lie: the cells out to this around a tile hold every such plant.
  std::vector<double> reach;
  // First stage of a squared distance from equal buckets over [0, the last
  // threshold]: most buckets (with both neighbours) hold no threshold, and
  // their stage is certain (bucket_stage, the others -1); else a guess a
  // bucket early to be safe from rounding (bucket_first), corrected by
  // exact comparisons.
  double bucket_scale = 1.0;
  std::array<std::uint16_t, kBuckets + 1> bucket_first{};
  std::array<std::int16_t, kBuckets + 1> bucket_stage{};

  // The first stage whose threshold is not below d2 (>= 0, or infinite),
  // or `stages` when none is.
  int FirstStage(double d2) const {
    const double scaled = d2 * bucket_scale;
    const int bucket = scaled < kBuckets ? static_cast<int>(scaled) : kBuckets;
    const int certain = bucket_stage[static_cast<std::size_t>(bucket)];
    if (certain >= 0) return certain;
    return FirstStageFrom(bucket_first[static_cast<std::size_t>(bucket > 0 ? bucket - 1 : 0)], d2);
  }
  int FirstStageFrom(int f, double d2) const {
    while (f < stages && d2 > within[static_cast<std::size_t>(f)]) ++f;
    return f;
  }
};

StagePlan PlanStages(std::span<const double> within, int species, std::size_t tracked, PlotMode mode,
                     double margin) {
  StagePlan plan;
  plan.stages = static_cast<int>(within.size());
  plan.species = species;
  plan.width = static_cast<std::size_t>(species);
  plan.tracked = tracked;
  plan.table = static_cast<std::size_t>(plan.stages + 1) * plan.width;
  plan.sub = SubMode(mode);
  plan.skip_self = !plan.sub && !SelfNeighbour(mode);
  plan.within.assign(within.begin(), within.end());
  // A squared difference is at most the squared distance it is part of
  // (both rounded), so |dx| and |dy| are within the root of the threshold;
  // the margin covers the rounding of that root and of the tile's bounds
  // plus or minus it.
  for (const double t : plan.within) plan.reach.push_back(std::sqrt(std::max(t, 0.0)) * (1 + 1e-12) + margin);
  plan.bucket_scale = plan.within.back() > 0 ? kBuckets / plan.within.back() : 1.0;
  for (int b = 0, f = 0; b <= kBuckets; ++b) {
    while (f < plan.stages - 1 && plan.within[static_cast<std::size_t>(f)] < b / plan.bucket_scale) ++f;
    plan.bucket_first[static_cast<std::size_t>(b)] = static_cast<std::uint16_t>(f);
  }
  // A squared distance whose bucket is b lies in [(b - 1) / scale, (b + 2) /
  // scale], whatever the rounding of d2 * scale: the bucket's stage is
  // certain when both ends of that span have one first stage.
  for (int b = 0; b <= kBuckets; ++b) {
    const int low = plan.FirstStageFrom(0, std::max(b - 1, 0) / plan.bucket_scale);
    const int high = plan.FirstStageFrom(0, (b + 2) / plan.bucket_scale);
    plan.bucket_stage[static_cast<std::size_t>(b)] =
        static_cast<std::int16_t>(b < kBuckets && low == high && low < 0x7FFF ? low : -1);
  }
  return plan;
}

// The plants sorted by species, then by the cells of their species' grid,
// as the jobs read them.
struct SortedPlants {
  std::span<const double> x, y;
  std::span<const std::int32_t> species;
  std::span<const std::uint16_t> stages;  // leading stages as a plot centre
  std::span<const SpeciesGrid> grids;
  std::span<const std::int32_t> cell_start;
  std::span<const std::int32_t> order;  // the plot centres, near ones one after another
  std::span<const int> slot_of;         // species -> index among the tracked, or -1
};

// The counts of a job as differences between consecutive stages (each at
// most the number of plants in size), and the sums of m and m * m. The
// plots holding each species present are kept species by species
// ([k * (stages + 1) + s]), the other tables stage by stage.
struct StageDifferences {
  std::vector<std::int32_t> plots, centres, present, by_centre;
  std::vector<std::int64_t> m1, m2;

  explicit StageDifferences(const StagePlan& plan)
      : plots(static_cast<std::size_t>(plan.stages + 1), 0), centres(plan.table, 0), present(plan.table, 0),
        by_centre(plan.table * plan.tracked, 0), m1(static_cast<std::size_t>(plan.stages), 0),
        m2(static_cast<std::size_t>(plan.stages), 0) {}

  void Add(const StageDifferences& o) {
    for (std::size_t t = 0; t < plots.size(); ++t) plots[t] += o.plots[t];
    for (std::size_t t = 0; t < centres.size(); ++t) centres[t] += o.centres[t], present[t] += o.present[t];
    for (std::size_t t = 0; t < by_centre.size(); ++t) by_centre[t] += o.by_centre[t];
    for (std::size_t s = 0; s < m1.size(); ++s) m1[s] += o.m1[s], m2[s] += o.m2[s];
  }

  // Running sums over the stages turn the differences into counts.
  void RunningSums(const StagePlan& plan, StageCounts& out) const {
    const std::size_t width = plan.width, T = plan.tracked;
    std::int64_t plot_sum = 0;
    std::vector<std::int64_t> centre_sum(width, 0), present_sum(width, 0), by_centre_sum(T * width, 0);
    for (int s = 0; s < plan.stages; ++s) {
      const std::size_t row = static_cast<std::size_t>(s) * width;
      plot_sum += plots[static_cast<std::size_t>(s)];
      out.plots[static_cast<std::size_t>(s)] = plot_sum;
      for (std::size_t k = 0; k < width; ++k) {
        centre_sum[k] += centres[row + k];
        present_sum[k] += present[k * static_cast<std::size_t>(plan.stages + 1) + static_cast<std::size_t>(s)];
        out.centres[row + k] = centre_sum[k];
        out.present[row + k] = present_sum[k];
      }
      for (std::size_t t = 0; t < T * width; ++t) {
        by_centre_sum[t] += by_centre[row * T + t];
        out.present_by_centre[row * T + t] = by_centre_sum[t];
      }
      out.m1[static_cast<std::size_t>(s)] = m1[static_cast<std::size_t>(s)];
      out.m2[static_cast<std::size_t>(s)] = m2[static_cast<std::size_t>(s)];
    }
  }
};

// The centres of a tile, side by side.
struct Tile {
  int lanes = 0;
  LaneReal x[kVectors]{}, y[kVectors]{};  // positions
  LaneInt id[kVectors]{};                 // places in the sorted plants, -1 in lanes without a centre
  LaneInt last[kVectors]{};               // stages as a centre, 0 in lanes without one
  LaneInt own[kVectors]{};                // species, -1 in lanes without a centre
  int widest = 0;                         // the most stages of its centres
  // Per lane, as plain numbers: the stages as a centre and the index of the
  // centre's species among the tracked (-1: not tracked).
  std::int32_t lane_last[kTileLanes]{};
  std::int32_t lane_slot[kTileLanes]{};
  bool tracked = false;  // some centre's species is tracked
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // bounds of the centres
};

// For the lanes of a tile, the squared distance of the nearest plant of
// places begin..end-1 if nearer than `nearest` so far, leaving out the
// centre itself unless it counts. The squared distance is formed as the
// plain scan forms it, bit for bit.
template <bool kSkipSelf>
KALVOR_LANE_HELPER void NearestInRun(const double* px, const double* py, std::int32_t begin, std::int32_t end,
                                     const Tile& tile, LaneReal* nearest) {
  LaneReal near[kVectors];
  for (int v = 0; v < kVectors; ++v) near[v] = nearest[v];
  const LaneReal infinity = LaneReal{} + kInfinity;
  for (std::int32_t at = begin; at < end; ++at) {
    const double x = px[at], y = py[at];
    for (int v = 0; v < kVectors; ++v) {
      const LaneReal dx = x - tile.x[v], dy = y - tile.y[v];
      LaneReal d2 = dx * dx + dy * dy;
      if constexpr (kSkipSelf) {
        // A choice by bits (GCC 12 fails on the conditional form for AVX-512).
        const LaneInt self = tile.id[v] == at;
        d2 = __builtin_bit_cast(LaneReal, (__builtin_bit_cast(LaneInt, infinity) & self) |
                                              (__builtin_bit_cast(LaneInt, d2) & ~self));
      }
      near[v] = d2 < near[v] ? d2 : near[v];
    }
  }
  for (int v = 0; v < kVectors; ++v) nearest[v] = near[v];
}

// Masks (every bit set where true) by integer arithmetic: GCC 12 forms a
// combination of AVX-512 comparisons lane by lane, but keeps these side by
// side. Below: a < b for |a - b| < 2^62. NotAbove: d <= t for doubles that
// are not negative and not NaN (their bits order as they do).
KALVOR_LANE_HELPER void Below(const LaneInt& a, const LaneInt& b, LaneInt& mask) { mask = (a - b) >> 63; }
KALVOR_LANE_HELPER void NotAbove(const LaneReal& d, const LaneReal& t, LaneInt& mask) {
  mask = ~((__builtin_bit_cast(LaneInt, t) - __builtin_bit_cast(LaneInt, d)) >> 63);
}

// The first stages (StagePlan::FirstStage) of the squared distances of the
// lanes in `lanes`, side by side; `stages` in the other lanes.
KALVOR_LANE_HELPER void LaneFirstStages(const StagePlan& plan, const LaneReal& d2, const LaneInt& lanes,
                                        LaneInt& first) {
  const LaneReal top = LaneReal{} + static_cast<double>(kBuckets);
  LaneReal scaled = d2 * plan.bucket_scale;
  scaled = scaled < top ? scaled : top;
  // (To 32 bits: AVX-512F converts doubles to those side by side.)
  const stats::LaneInt32 bucket = __builtin_convertvector(scaled, stats::LaneInt32);
  // The lookups one by one from plain arrays: the compiler keeps the rest
  // side by side.
  std::int32_t keys[kLanes];
  std::int64_t wanted[kLanes];
  std::memcpy(keys, &bucket, sizeof keys);
  std::memcpy(wanted, &lanes, sizeof wanted);
  std::int32_t looked_up[kLanes];
  for (int l = 0; l < kLanes; ++l) looked_up[l] = plan.bucket_stage[static_cast<std::size_t>(keys[l])];
  bool unsure = false;
  for (int l = 0; l < kLanes; ++l) unsure |= (looked_up[l] < 0) & (wanted[l] != 0);
  if (unsure) {
    double lane_d2[kLanes];
    std::memcpy(lane_d2, &d2, sizeof lane_d2);
    for (int l = 0; l < kLanes; ++l) {
      if (looked_up[l] >= 0 || wanted[l] == 0) continue;
      const auto b = static_cast<std::size_t>(keys[l] > 0 ? keys[l] - 1 : 0);
      looked_up[l] = plan.FirstStageFrom(plan.bucket_first[b], lane_d2[l]);
    }
  }
  stats::LaneInt32 first32;
  std::memcpy(&first32, looked_up, sizeof first32);
  first = (__builtin_convertvector(first32, LaneInt) & lanes) | ((LaneInt{} + plan.stages) & ~lanes);
}

// The nearest plant of every species for the centres of a tile, and each
// centre's first stage of each species added to the differences. For a
// species, the plants in the cells around the tile out to the reach of a
// stage (the one the tile before needed) are compared with every centre
// side by side; the cells widen while some centre's first stage may still
// lie beyond the stages they settle. A centre's first stage is that of its
// nearest plant by the exact thresholds. Everything it calls is inlined
// into each clone, so the lanes are compared in the clone's instruction set.
KALVOR_LANE_CLONES KALVOR_LANE_FLATTEN void SearchTile(const StagePlan& plan, const SortedPlants& at, const stats::RadiusIndex& index,
                                   std::span<const double> radii, const Tile& tile, int* guess,
                                   std::int32_t* first_count, std::int32_t* spread, StageDifferences& d) {
  const int stages = plan.stages;
  const std::size_t width = plan.width, T = plan.tracked;
  const double* px = at.x.data();
  const double* py = at.y.data();
  const std::int32_t* start = at.cell_start.data();
  const int widest = tile.widest;
  const LaneReal within_widest = LaneReal{} + plan.within[static_cast<std::size_t>(widest - 1)];
  for (int k = 0; k < plan.species; ++k) {
    const SpeciesGrid& sp = at.grids[static_cast<std::size_t>(k)];
    if (sp.count == 0) continue;
    LaneReal nearest[kVectors];
    for (int v = 0; v < kVectors; ++v) nearest[v] = LaneReal{} + kInfinity;
    // cap: the lane's stages open for the species; 0 where the species is
    // the centre's own in sub mode (present anyway, and not in the
    // combination) and in lanes without a centre. Formed once a plant of
    // the species has been met.
    LaneInt cap[kVectors];
    bool met = false, capped = false;
    stats::Block done;
    for (int g = std::min(guess[k], widest - 1);;) {
      const double reach = plan.reach[static_cast<std::size_t>(g)];
      const double bx0 = tile.x0 - reach, bx1 = tile.x1 + reach, by0 = tile.y0 - reach, by1 = tile.y1 + reach;
      if (bx1 >= sp.xlo && bx0 <= sp.xhi && by1 >= sp.ylo && by0 <= sp.yhi) {
        const stats::Block b{sp.grid.x.Of(bx0), sp.grid.x.Of(bx1), sp.grid.y.Of(by0), sp.grid.y.Of(by1)};
        stats::ForEachRunOutside(start + sp.cells, sp.grid.x.cells, b, done, [&](std::int32_t from, std::int32_t to) {
          if (from == to) return;
          met = true;
          if (plan.skip_self) {
            NearestInRun<true>(px, py, from, to, tile, nearest);
          } else {
            NearestInRun<false>(px, py, from, to, tile, nearest);
          }
        });
        done = b;
      }
      if (met && !capped) {
        capped = true;
        for (int v = 0; v < kVectors; ++v) {
          cap[v] = tile.last[v];
          if (plan.sub) cap[v] &= ~(tile.own[v] == k);
        }
      }
      if (g >= widest - 1) break;
      // Every plant within stage g of a centre lies in the cells searched,
      // so no plant left can come before stage g + 1: a lane whose nearest
      // plant is within stage g + 1 is settled, and so is one that needs no
      // stage beyond g. The others go on out to the stage of their nearest
      // plant, or twice as far while there is none.
      int next = 2 * g + 1;
      if (met) {
        const LaneReal settled_within = LaneReal{} + plan.within[static_cast<std::size_t>(g + 1)];
        LaneInt wanted = LaneInt{} - 1;
        for (int v = 0; v < kVectors; ++v) {
          LaneInt open, settled;
          Below(LaneInt{} + (g + 1), cap[v], open);
          NotAbove(nearest[v], settled_within, settled);
          open &= ~settled;
          if (!stats::Any(open)) continue;
          LaneInt reaching;
          LaneFirstStages(plan, nearest[v], open, reaching);
          // Out to the stage of the nearest plant, or twice as far.
          LaneInt want = reaching < cap[v] ? reaching : LaneInt{} + (2 * g + 1);
          want = (want & open) | ~open;  // -1 in the lanes settled
          wanted = want > wanted ? want : wanted;
        }
        next = static_cast<int>(stats::Largest(wanted));
        if (next < 0) break;
      }
      g = std::clamp(next, g + 1, widest - 1);
    }
    if (!met) {
      // No plant of the species near the tile: none found, every lane
      // needed its last stage.
      guess[k] = widest - 1;
      continue;
    }

    // The first stages found, added to the differences; the farthest stage
    // a lane needed sets where the next tile starts. Every lane of a vector
    // with a plant within the widest stage is taken, without a branch a
    // lane (whose outcome would be hard to predict): a lane without such a
    // plant, or whose first stage lies beyond its last, adds nothing.
    LaneInt most{};  // per lane, the farthest stage it needed
    // The species' column of the table of centres by species.
    std::int32_t* const by_centre = d.by_centre.data() + k;
    const auto row = static_cast<std::size_t>(stages + 1);
    for (int v = 0; v < kVectors; ++v) {
      // A lane needed its first stage, or its last open one when the first
      // lies beyond (or it has none).
      LaneInt open, near, counted;
      Below(LaneInt{}, cap[v], open);
      NotAbove(nearest[v], within_widest, near);
      near &= open;
      const LaneInt open_last = cap[v] - 1;
      if (!stats::Any(near)) {
        const LaneInt needed = open_last & open;
        most = needed > most ? needed : most;
        continue;
      }
      LaneInt first;
      LaneFirstStages(plan, nearest[v], near, first);
      const LaneInt needed = (first < open_last ? first : open_last) & open;
      most = needed > most ? needed : most;
      Below(first, tile.last[v], counted);
      if (!stats::Any(counted)) continue;
      std::int64_t lane_first[kLanes], lane_last[kLanes], lane_counted[kLanes];
      std::memcpy(lane_first, &first, sizeof lane_first);
      std::memcpy(lane_last, &tile.last[v], sizeof lane_last);
      std::memcpy(lane_counted, &counted, sizeof lane_counted);
      // Each lane into tables of its own (the lanes' stages are often the
      // same): its centre's species at each stage, and the species' plots
      // by the lane's place in a vector, added up below.
      std::int32_t* const lane_counts = first_count + static_cast<std::size_t>(v * kLanes) * row;
      for (int lane = 0; lane < kLanes; ++lane) {
        const auto f = static_cast<std::size_t>(lane_first[lane]), last = static_cast<std::size_t>(lane_last[lane]);
        const auto c = static_cast<std::int32_t>(lane_counted[lane] & 1);
        lane_counts[static_cast<std::size_t>(lane) * row + f] += c;
        spread[static_cast<std::size_t>(lane) * row + f] += c;
        spread[static_cast<std::size_t>(lane) * row + last] -= c;
      }
      if (!tile.tracked) continue;
      for (int lane = 0; lane < kLanes; ++lane) {
        const int slot = tile.lane_slot[v * kLanes + lane];
        if (slot < 0 || lane_counted[lane] == 0) continue;
        const auto f = static_cast<std::size_t>(lane_first[lane]), last = static_cast<std::size_t>(lane_last[lane]);
        const std::size_t t = static_cast<std::size_t>(slot);
        by_centre[(f * T + t) * width] += 1;
        by_centre[(last * T + t) * width] -= 1;
      }
    }
    // The species' plots present, by stage: the lanes' tables added up and
    // cleared (every stage a lane of the tile can reach, or end at).
    std::int32_t* const present = d.present.data() + static_cast<std::size_t>(k) * row;
    const auto reached = static_cast<std::size_t>(widest);
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      std::int32_t* const own = spread + lane * row;
      for (std::size_t f = 0; f <= reached; ++f) present[f] += own[f], own[f] = 0;
    }
    const int farthest = static_cast<int>(stats::Largest(most));
    // A little beyond the farthest stage found here, since a wider first
    // search costs less than another round.
    guess[k] = std::max(farthest, std::min(index.Guess(radii[static_cast<std::size_t>(farthest)] * 1.15), stages - 1));
  }
}

// One job: the centres order[begin..end) counted into `d`, a tile at a time.
void CountCentres(const StagePlan& plan, const SortedPlants& at, std::span<const double> radii, std::size_t begin,
                  std::size_t end, StageDifferences& d) {
  const std::size_t width = plan.width;
  const int stages = plan.stages;
  const stats::RadiusIndex index(radii);
  std::vector<int> guess(width, 0);
  // Per lane of a tile: the species first present at each stage.
  std::vector<std::int32_t> first_count(static_cast<std::size_t>(kTileLanes) * static_cast<std::size_t>(stages + 1), 0);
  // Per place of a lane in a vector: one species' plots present at each stage.
  std::vector<std::int32_t> spread(static_cast<std::size_t>(kLanes) * static_cast<std::size_t>(stages + 1), 0);
  for (std::size_t o = begin; o < end;) {
    Tile tile;
    for (int v = 0; v < kVectors; ++v) tile.id[v] = tile.own[v] = LaneInt{} - 1;
    const std::size_t first = o;
    for (; tile.lanes < kTileLanes && o < end; ++o, ++tile.lanes) {
      const std::int32_t p = at.order[o];
      const int l = tile.lanes, v = l / kLanes, lane = l % kLanes;
      const double x = at.x[static_cast<std::size_t>(p)], y = at.y[static_cast<std::size_t>(p)];
      tile.x[v][lane] = x, tile.y[v][lane] = y;
      tile.id[v][lane] = p;
      tile.last[v][lane] = at.stages[static_cast<std::size_t>(p)];
      tile.own[v][lane] = at.species[static_cast<std::size_t>(p)];
      tile.lane_last[l] = at.stages[static_cast<std::size_t>(p)];
      tile.widest = std::max(tile.widest, tile.lane_last[l]);
      tile.lane_slot[l] = at.slot_of[static_cast<std::size_t>(at.species[static_cast<std::size_t>(p)])];
      tile.tracked |= tile.lane_slot[l] >= 0;
      if (l == 0) tile.x0 = tile.x1 = x, tile.y0 = tile.y1 = y;
      tile.x0 = std::min(tile.x0, x), tile.x1 = std::max(tile.x1, x);
      tile.y0 = std::min(tile.y0, y), tile.y1 = std::max(tile.y1, y);
    }
    // Lanes without a centre stand at the first centre (and need no stage).
    for (int l = tile.lanes; l < kTileLanes; ++l) {
      tile.x[l / kLanes][l % kLanes] = tile.x[0][0];
      tile.y[l / kLanes][l % kLanes] = tile.y[0][0];
    }
    SearchTile(plan, at, index, radii, tile, guess.data(), first_count.data(), spread.data(), d);

    // Each centre's plot, and its species number at every stage.
    for (int l = 0; l < tile.lanes; ++l) {
      const std::int32_t p = at.order[first + static_cast<std::size_t>(l)];
      const int L = at.stages[static_cast<std::size_t>(p)];
      const std::size_t own = static_cast<std::size_t>(at.species[static_cast<std::size_t>(p)]);
      const bool ends = L < stages;
      const std::size_t last = static_cast<std::size_t>(L);
      ++d.plots[0];
      if (ends) --d.plots[last];
      d.centres[own] += 1;
      if (ends) d.centres[last * width + own] -= 1;
      std::int32_t* counts = first_count.data() + static_cast<std::size_t>(l) * static_cast<std::size_t>(stages + 1);
      std::int64_t m = 0;
      for (int s = 0; s < L; ++s) {
        m += counts[s];
        counts[s] = 0;
        d.m1[static_cast<std::size_t>(s)] += m;
        d.m2[static_cast<std::size_t>(s)] += m * m;
      }
    }
  }
}

}  // namespace

ForestCounter::ForestCounter(std::span<const double> radii, int species, PlotMode mode, std::vector<int> tracked,
                             std::optional<Lattice> lattice)
    : radii_(radii.begin(), radii.end()), lattice_(lattice), species_(species), mode_(mode), tracked_(std::move(tracked)) {
  slot_of_.assign(static_cast<std::size_t>(std::max(species_, 0)), -1);
  for (std::size_t t = 0; t < tracked_.size(); ++t) slot_of_[static_cast<std::size_t>(tracked_[t])] = static_cast<int>(t);
  within_ = WithinSquared(radii_, lattice_);
  if (lattice_)
    for (double& r : radii_) r = lattice_->Scaled(r);
}

std::vector<double> WithinSquared(std::span<const double> radii, const std::optional<Lattice>& lattice) {
  std::vector<double> within(radii.size());
  for (std::size_t s = 0; s < radii.size(); ++s) {
    const double r = radii[s];
    if (lattice) {
      // Whole squared steps: the squared distances of the grid are exact.
      within[s] = lattice->WithinSquared(r);
      continue;
    }
    // The largest squared distance whose square root is within the radius:
    // comparing squared distances with it decides sqrt(d2) <= r exactly.
    double t = r * r;
    while (t > 0.0 && !(std::sqrt(t) <= r)) t = std::nextafter(t, 0.0);
    while (std::sqrt(std::nextafter(t, kInfinity)) <= r) t = std::nextafter(t, kInfinity);
    within[s] = t;
  }
  return within;
}

std::size_t ForestCounter::MemoryFor(std::size_t plants, int species, int stages, int tracked) {
  // The cell starts and the sort's cursors (those of one species' cells at
  // a time): at most one cell a plant (a quarter beyond a million) and 17
  // a species each; the order of a band of centres.
  const std::size_t full = std::min(plants, kFullCells);
  const std::size_t cells = full + (plants - full) / 4 + 17 * static_cast<std::size_t>(species) + 1;
  const std::size_t per_map = (2 * cells + std::min(plants, kBandCentres)) * sizeof(std::int32_t) +
                              static_cast<std::size_t>(species) * sizeof(SpeciesGrid);
  const std::size_t tables = static_cast<std::size_t>(stages + 1) * static_cast<std::size_t>(species) *
                             (2 + static_cast<std::size_t>(tracked)) * sizeof(std::int64_t);
  return per_map + tables;
}

void ForestCounter::Count(std::span<const double> x, std::span<const double> y, std::span<const std::int32_t> sp,
                          std::span<const std::uint16_t> centre_stages, StageCounts& out,
                          const ParallelFor& parallel) {
  if (!Prepare(x, y, sp, centre_stages, out)) return;
  // The stable counting sort by species and cell, into the counter's own copy.
  const std::size_t n = x.size();
  gx_.resize(n), gy_.resize(n), gsp_.resize(n), gstages_.resize(n);
  cell_start_ = stats::SortByCell(
      n, cell_start_.size() - 1,
      [&](std::size_t i) { return grids_[static_cast<std::size_t>(sp[i])].CellOf(x[i], y[i]); },
      [&](std::size_t i, std::int32_t p) {
        gx_[p] = x[i], gy_[p] = y[i], gsp_[p] = sp[i], gstages_[p] = centre_stages[i];
      });
  CountSorted(gx_, gy_, gsp_, gstages_, out, parallel);
}

// Puts the plants at places bound(0)..bound(groups) - 1 into groups where
// they are, group g at places bound(g)..bound(g + 1) - 1 (group_of(p) of
// every plant there below `groups`): each group's cursor takes the plants
// of that group, swapping a plant of another group to that group's cursor
// (every swap puts one plant in its group). The order within a group is of
// no account: every count is a sum over the centres of the first presences
// around each.
template <typename Bound, typename GroupOf, typename Swap>
void ForestCounter::PlaceInGroups(std::size_t groups, Bound&& bound, GroupOf&& group_of, Swap&& swap) {
  cursor_.resize(groups);
  for (std::size_t g = 0; g < groups; ++g) cursor_[g] = bound(g);
  for (std::size_t g = 0; g < groups; ++g) {
    const auto end = static_cast<std::size_t>(bound(g + 1));
    for (auto p = static_cast<std::size_t>(cursor_[g]); p < end; p = static_cast<std::size_t>(cursor_[g])) {
      const std::size_t home = group_of(p);
      if (home == g) {
        ++cursor_[g];
        continue;
      }
      swap(p, static_cast<std::size_t>(cursor_[home]++));
    }
  }
}

void ForestCounter::CountInPlace(std::span<double> x, std::span<double> y, std::span<std::int32_t> sp,
                                 std::span<std::uint16_t> centre_stages, StageCounts& out,
                                 const ParallelFor& parallel) {
  if (!Prepare(x, y, sp, centre_stages, out)) return;
  // The plants sorted by species and cell where they are, first by species,
  // then each species' plants by its cells, so the cursors are those of one
  // species' cells at a time.
  const std::size_t n = x.size(), cells = cell_start_.size() - 1;
  std::fill(cell_start_.begin(), cell_start_.end(), 0);
  for (std::size_t i = 0; i < n; ++i) ++cell_start_[grids_[static_cast<std::size_t>(sp[i])].CellOf(x[i], y[i]) + 1];
  for (std::size_t c = 1; c <= cells; ++c) cell_start_[c] += cell_start_[c - 1];
  auto swap = [&](std::size_t p, std::size_t q) {
    std::swap(x[p], x[q]), std::swap(y[p], y[q]);
    std::swap(sp[p], sp[q]), std::swap(centre_stages[p], centre_stages[q]);
  };
  const std::size_t species = grids_.size();
  PlaceInGroups(
      species,
      [&](std::size_t k) { return cell_start_[k < species ? static_cast<std::size_t>(grids_[k].cells) : cells]; },
      [&](std::size_t p) { return static_cast<std::size_t>(sp[p]); }, swap);
  for (const SpeciesGrid& g : grids_) {
    const auto first = static_cast<std::size_t>(g.cells);
    PlaceInGroups(
        g.grid.cells(), [&](std::size_t c) { return cell_start_[first + c]; },
        [&](std::size_t p) { return g.CellOf(x[p], y[p]) - first; }, swap);
  }
  CountSorted(x, y, sp, centre_stages, out, parallel);
}

bool ForestCounter::Prepare(std::span<const double> x, std::span<const double> y, std::span<const std::int32_t> sp,
                            std::span<const std::uint16_t> centre_stages, StageCounts& out) {
  const std::size_t n = x.size();
  const int stages = static_cast<int>(radii_.size());
  const int S = species_;
  const std::size_t T = tracked_.size();
  const std::size_t width = static_cast<std::size_t>(S);

  out = StageCounts{};
  out.stages = stages;
  out.species = S;
  out.tracked = tracked_;
  out.plots.assign(static_cast<std::size_t>(stages), 0);
  out.centres.assign(static_cast<std::size_t>(stages) * width, 0);
  out.present.assign(static_cast<std::size_t>(stages) * width, 0);
  out.m1.assign(static_cast<std::size_t>(stages), 0);
  out.m2.assign(static_cast<std::size_t>(stages), 0);
  out.present_by_centre.assign(static_cast<std::size_t>(stages) * T * width, 0);
  if (n == 0 || stages == 0 || S == 0) return false;
  if (std::none_of(centre_stages.begin(), centre_stages.end(), [](std::uint16_t s) { return s != 0; })) return false;

  // Every species in a grid of its own over the bounds of its plants, about
  // one plant a cell where it is spread evenly, but no wider than about
  // half the widest radius where the cells allow: a sparse species' cells
  // would otherwise reach far beyond the radius around a tile. At most one
  // cell a plant (a quarter beyond a million plants) and 16 a species in
  // all: the side is widened until they fit.
  grids_.assign(width, SpeciesGrid{});
  double farthest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    SpeciesGrid& g = grids_[static_cast<std::size_t>(sp[i])];
    if (g.count++ == 0) {
      g.xlo = g.xhi = x[i], g.ylo = g.yhi = y[i];
    } else {
      g.xlo = std::min(g.xlo, x[i]), g.xhi = std::max(g.xhi, x[i]);
      g.ylo = std::min(g.ylo, y[i]), g.yhi = std::max(g.yhi, y[i]);
    }
  }
  for (const SpeciesGrid& g : grids_)
    farthest = std::max({farthest, std::fabs(g.xlo), std::fabs(g.xhi), std::fabs(g.ylo), std::fabs(g.yhi)});
  const std::size_t budget = std::min(n, kFullCells) + (n - std::min(n, kFullCells)) / 4 + 16 * width;
  std::size_t cells = 0;
  // The last round takes the even sizes alone (four plants a cell beyond a
  // million plants), which always fit; a side beyond every even size would
  // change nothing.
  const double per_cell = n > kFullCells ? 4.0 : 1.0;
  double widest_even = 0;
  for (const SpeciesGrid& g : grids_)
    widest_even = std::max(widest_even, stats::EvenCellSize({g.xlo, g.xhi, g.ylo, g.yhi, g.count > 0}, g.count, 1));
  for (double side = radii_.back() / 2;; side *= 1.5) {
    const bool even = !(side < widest_even);
    cells = 0;
    for (SpeciesGrid& g : grids_) {
      const stats::Bounds b{g.xlo, g.xhi, g.ylo, g.yhi, g.count > 0};
      if (even) {
        g.grid.Fit(b, stats::EvenCellSize(b, g.count, per_cell), static_cast<long>(g.count) + 16);
      } else {
        g.grid.Fit(b, std::min(stats::EvenCellSize(b, g.count, 1), side), static_cast<long>(budget));
      }
      g.cells = static_cast<std::int32_t>(cells);
      cells += g.grid.cells();
    }
    if (even || cells <= budget) break;
  }
  // Held at their bound, so that maps of other sizes reuse them whole.
  cell_start_.reserve(budget + width + 1);
  scratch_.reserve(std::min(n, band_centres_));
  cell_start_.resize(cells + 1);
  // The rounding allowance of the reach around a tile.
  margin_ = 1e-12 * (farthest + radii_.back());
  return true;
}

void ForestCounter::CountSorted(std::span<const double> x, std::span<const double> y,
                                std::span<const std::int32_t> sp, std::span<const std::uint16_t> centre_stages,
                                StageCounts& out, const ParallelFor& parallel) {
  const std::size_t n = x.size();
  const int S = species_;
  const std::size_t T = tracked_.size();
  const StagePlan plan = PlanStages(within_, S, T, mode_, margin_);

  // The plot centres in an order that keeps near ones together: by the
  // cells of a grid of about half a tile each, row by row, a band of rows
  // at a time (at most band_centres_ centres, or one row).
  stats::Bounds around;
  std::size_t centres = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (centre_stages[i] == 0) continue;
    if (centres++ == 0) around.x0 = around.x1 = x[i], around.y0 = around.y1 = y[i];
    around.x0 = std::min(around.x0, x[i]), around.x1 = std::max(around.x1, x[i]);
    around.y0 = std::min(around.y0, y[i]), around.y1 = std::max(around.y1, y[i]);
  }
  around.any = true;
  stats::CellGrid near;
  near.Fit(around, stats::EvenCellSize(around, static_cast<double>(centres), kTileLanes / 2),
           static_cast<long>(centres / 8) + 16);
  const int rows = near.y.cells;
  const auto columns = static_cast<std::size_t>(near.x.cells);
  std::vector<std::size_t> row_centres(static_cast<std::size_t>(rows), 0);
  for (std::size_t i = 0; i < n; ++i)
    if (centre_stages[i] != 0) ++row_centres[static_cast<std::size_t>(near.y.Of(y[i]))];

  StageDifferences total(plan);
  std::mutex merge;
  for (int r0 = 0, r1 = 0; r0 < rows; r0 = r1) {
    std::size_t band = 0;
    while (r1 < rows && (r1 == r0 || band + row_centres[static_cast<std::size_t>(r1)] <= band_centres_))
      band += row_centres[static_cast<std::size_t>(r1++)];
    // The band's centres by their cells, row by row: found in the rows of
    // each species' cells that the band's rows reach (their edges widened
    // by the rounding allowance, far above the rounding of a row number),
    // counted, then placed.
    scratch_.resize(band);
    const std::size_t band_cells = static_cast<std::size_t>(r1 - r0) * columns;
    band_start_.assign(band_cells + 1, 0);
    const double low = r0 == 0 ? -kInfinity : near.y.origin + r0 / near.y.scale - margin_;
    const double high = r1 == rows ? kInfinity : near.y.origin + r1 / near.y.scale + margin_;
    auto each_in_band = [&](auto&& take) {
      for (const SpeciesGrid& g : grids_) {
        if (g.count == 0) continue;
        const int first_row = g.grid.y.Of(low), last_row = g.grid.y.Of(high);
        const auto row_width = static_cast<std::size_t>(g.grid.x.cells);
        const auto from = static_cast<std::size_t>(
            cell_start_[static_cast<std::size_t>(g.cells) + static_cast<std::size_t>(first_row) * row_width]);
        const auto to = static_cast<std::size_t>(
            cell_start_[static_cast<std::size_t>(g.cells) + static_cast<std::size_t>(last_row + 1) * row_width]);
        for (std::size_t i = from; i < to; ++i) {
          if (centre_stages[i] == 0) continue;
          const int row = near.y.Of(y[i]);
          if (row < r0 || row >= r1) continue;
          take(i, static_cast<std::size_t>(row - r0) * columns + static_cast<std::size_t>(near.x.Of(x[i])));
        }
      }
    };
    each_in_band([&](std::size_t, std::size_t cell) { ++band_start_[cell + 1]; });
    for (std::size_t c = 1; c <= band_cells; ++c) band_start_[c] += band_start_[c - 1];
    each_in_band([&](std::size_t i, std::size_t cell) {
      scratch_[static_cast<std::size_t>(band_start_[cell]++)] = static_cast<std::int32_t>(i);
    });
    const SortedPlants sorted{x, y, sp, centre_stages, grids_, cell_start_, scratch_, slot_of_};

    // Tiles of centres in that order, in jobs whose integer tables are
    // added up at the end in any order.
    const std::size_t tiles = (band + kTileLanes - 1) / kTileLanes;
    const int jobs =
        parallel ? static_cast<int>(std::clamp<std::size_t>(band / kCentresPerJob, 1, std::max<std::size_t>(1, std::min<std::size_t>(tiles, 256))))
                 : 1;
    auto job = [&](int index) {
      const std::size_t begin = tiles * static_cast<std::size_t>(index) / static_cast<std::size_t>(jobs) * kTileLanes;
      const std::size_t end =
          std::min(band, tiles * static_cast<std::size_t>(index + 1) / static_cast<std::size_t>(jobs) * kTileLanes);
      if (jobs == 1) {
        CountCentres(plan, sorted, radii_, begin, end, total);
        return;
      }
      StageDifferences own(plan);
      CountCentres(plan, sorted, radii_, begin, end, own);
      std::lock_guard lock(merge);
      total.Add(own);
    };
    if (parallel && jobs > 1) {
      parallel(jobs, job);
    } else {
      job(0);
    }
  }
  total.RunningSums(plan, out);
}

double ForestPlotSize(double radius) { return std::numbers::pi * radius * radius; }

bool SubMode(PlotMode mode) { return mode == 1; }

SpeciesInformation InformationAt(std::span<const double> densities, double plot_size, bool sub) {
  const std::size_t width = densities.size();
  SpeciesInformation out;
  out.absent.resize(width);
  out.present.resize(width);
  out.others.resize(width);
  std::vector<double> entropy(width);
  for (std::size_t k = 0; k < width; ++k) {
    const double xk = densities[k] * plot_size;
    const double p = -std::expm1(-xk), q = std::exp(-xk);
    out.absent[k] = xk;
    out.present[k] = -std::log(p);
    entropy[k] = p * out.present[k] + q * xk;
  }
  // Entropies of the combinations.
  if (sub) {
    double before = 0.0;
    for (std::size_t k = 0; k < width; ++k) out.others[k] = before, before += entropy[k];
    double after = 0.0;
    for (std::size_t k = width; k-- > 0;) out.others[k] += after, after += entropy[k];
  } else {
    double h = 0.0;
    for (std::size_t k = 0; k < width; ++k) h += entropy[k];
    std::fill(out.others.begin(), out.others.end(), h);
  }
  return out;
}

std::vector<ForestStage> StageValues(const StageCounts& counts, std::span<const double> radii,
                                     std::span<const double> densities, PlotMode mode) {
  const int S = counts.species;
  const std::size_t width = static_cast<std::size_t>(S);
  const std::size_t T = counts.tracked.size();
  const bool sub = SubMode(mode);
  std::vector<ForestStage> stages(static_cast<std::size_t>(counts.stages));
  for (int s = 0; s < counts.stages; ++s) {
    ForestStage& out = stages[static_cast<std::size_t>(s)];
    const std::size_t row = static_cast<std::size_t>(s) * width;
    out.radius = radii[static_cast<std::size_t>(s)];
    out.plot_size = ForestPlotSize(out.radius);
    const std::int64_t n = counts.plots[static_cast<std::size_t>(s)];
    out.plots = n;
    out.contribution.assign(T, 0.0);
    if (n == 0) continue;
    const SpeciesInformation information = InformationAt(densities, out.plot_size, sub);
    const std::vector<double>& absent_info = information.absent;
    const std::vector<double>& present_info = information.present;
    const std::vector<double>& others = information.others;
    // Information of all plots, species by species.
    double info = 0.0;
    for (std::size_t k = 0; k < width; ++k) {
      const std::int64_t holding = n - (sub ? counts.centres[row + k] : 0);  // plots with k in the combination
      const std::int64_t present = counts.present[row + k];
      info += static_cast<double>(present) * present_info[k] + static_cast<double>(holding - present) * absent_info[k];
    }
    out.mci = info / static_cast<double>(n);
    double expected = 0.0;
    for (std::size_t k = 0; k < width; ++k) expected += static_cast<double>(counts.centres[row + k]) * others[k];
    out.expected = expected / static_cast<double>(n);
    out.delta = out.mci - out.expected;
    const __int128 m1 = counts.m1[static_cast<std::size_t>(s)], m2 = counts.m2[static_cast<std::size_t>(s)];
    const __int128 numerator = static_cast<__int128>(n) * m2 - m1 * m1;
    const double nd = static_cast<double>(n);
    out.variance = static_cast<double>(numerator) / (nd * nd);
    // Contributions of the tracked centre species.
    for (std::size_t t = 0; t < T; ++t) {
      const std::size_t c = static_cast<std::size_t>(counts.tracked[t]);
      const std::span<const std::int64_t> present(
          counts.present_by_centre.data() + (static_cast<std::size_t>(s) * T + t) * width, width);
      out.contribution[t] = SpeciesContribution(present, counts.centres[row + c], information, c, sub);
    }
  }
  return stages;
}

double SpeciesContribution(std::span<const std::int64_t> present, std::int64_t centred,
                           const SpeciesInformation& information, std::size_t c, bool sub) {
  if (centred == 0) return -information.others[c];
  double own = 0.0;
  for (std::size_t k = 0; k < present.size(); ++k) {
    if (sub && k == c) continue;
    own += static_cast<double>(present[k]) * information.present[k] +
           static_cast<double>(centred - present[k]) * information.absent[k];
  }
  return own / static_cast<double>(centred) - information.others[c];
}

std::vector<double> ForestMap::Densities() const {
  std::vector<double> d(counts.size());
  const double area = window.area();
  for (std::size_t k = 0; k < counts.size(); ++k) d[k] = static_cast<double>(counts[k]) / area;
  return d;
}

}  // namespace kalvor::forest
