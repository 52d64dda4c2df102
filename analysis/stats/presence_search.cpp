#include "analysis/stats/presence_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kalvor::stats {
namespace {

constexpr int kBlock = StageTable::kBlock;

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

// Half a vector of lanes, which may stand for a part of a whole one.
using HalfLanes = double __attribute__((vector_size(kLanes / 2 * sizeof(double)), may_alias));
using HalfLaneInts = std::int64_t __attribute__((vector_size(kLanes / 2 * sizeof(std::int64_t)), may_alias));

// For the lanes of a tile, the squared distance of the nearest plant of
// places begin..end-1 if nearer than `nearest` so far, leaving out the
// centre itself unless it counts; the lanes' positions x, y and plant
// numbers id in `parts` vectors of type Real.
template <typename Real, int parts, bool kCountsItself, typename Int = decltype(Real{} < Real{})>
KALVOR_LANE_HELPER void NearestInRun(const float* px, const float* py, const std::int32_t* plant, std::int32_t begin,
                                     std::int32_t end, const Real* x, const Real* y, const Int* id, Real* nearest) {
  Real near[parts];
  for (int v = 0; v < parts; ++v) near[v] = nearest[v];
  const Real infinity = Real{} + std::numeric_limits<double>::infinity();
  for (std::int32_t at = begin; at < end; ++at) {
    const double plant_x = px[at], plant_y = py[at];
    for (int v = 0; v < parts; ++v) {
      const Real dy = y[v] - plant_y, dx = x[v] - plant_x;
      Real d2 = dy * dy + dx * dx;
      if (!kCountsItself) {
        // A choice by bits: GCC 12 fails on the conditional form for
        // AVX-512, and no function returning a vector is called, since a
        // clone without AVX-512 could not take its result.
        const Int self = id[v] == plant[at];
        d2 = __builtin_bit_cast(Real, (__builtin_bit_cast(Int, infinity) & self) | (__builtin_bit_cast(Int, d2) & ~self));
      }
      KeepNearer(near[v], d2);
    }
  }
  for (int v = 0; v < parts; ++v) nearest[v] = near[v];
}

// In whole vectors of lanes in the AVX-512 copy (`whole`), else in halves,
// the same values side by side: GCC keeps halves in registers in the copies
// without AVX-512, where it builds every whole vector of a plant's
// coordinate in memory.
template <bool kCountsItself>
KALVOR_LANE_HELPER void NearestInRun(bool whole, const float* px, const float* py, const std::int32_t* plant,
                                     std::int32_t begin, std::int32_t end, const PresenceSearch::Tile& tile,
                                     LaneReal* nearest) {
  if (whole) {
    NearestInRun<LaneReal, kVectors, kCountsItself>(px, py, plant, begin, end, tile.x, tile.y, tile.id, nearest);
  } else {
    NearestInRun<HalfLanes, 2 * kVectors, kCountsItself>(
        px, py, plant, begin, end, reinterpret_cast<const HalfLanes*>(tile.x), reinterpret_cast<const HalfLanes*>(tile.y),
        reinterpret_cast<const HalfLaneInts*>(tile.id), reinterpret_cast<HalfLanes*>(nearest));
  }
}

// Every species for the centres of a tile: the plants of the species in the
// cells around the tile, out to the radius of a stage, are compared with
// every centre of the tile side by side, starting at the stage found in the
// tile before and widening while some centre's first stage is still open.
// The nearest plant of a centre decides its first stage, unless it lies so
// close to the radius that the exact comparisons must settle it.
KALVOR_LANE_CLONES KALVOR_LANE_FLATTEN void SearchTile(const PresenceSearch& search, const PresenceSearch::Tile& tile, int* guess) {
  const model::PointMap& m = search.map();
  const std::span<const double> radii = search.radii();
  const DistanceStages& distance = search.distance();
  const SpeciesCells& cells = search.cells();
  const int stages = static_cast<int>(radii.size());
  const float* px = cells.x();
  const float* py = cells.y();
  const std::int32_t* plant = cells.plant();
  const bool whole = search.whole_vectors();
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
        LaneInt before;
        Widen(known, before);
        cap[v] = before < cap[v] ? before : cap[v];
      }
      const LaneInt wider = cap[v] > widest_lanes;
      widest_lanes = (cap[v] & wider) | (widest_lanes & ~wider);
    }
    const std::int64_t widest = Largest(widest_lanes);
    if (widest == 0) continue;

    LaneReal nearest[kVectors];
    for (int v = 0; v < kVectors; ++v) nearest[v] = LaneReal{} + std::numeric_limits<double>::infinity();
    Block done;
    for (int g = static_cast<int>(std::min<std::int64_t>(guess[k], widest - 1));;) {
      const Square sq(tile.x0, tile.x1, tile.y0, tile.y1, radii[g]);
      if (!sp.Misses(sq)) {
        const Block b = sp.Cover(sq);
        cells.ForEachRun(sp, b, done, [&](std::int32_t begin, std::int32_t end) {
          if (search.counts_itself()) {
            NearestInRun<true>(whole, px, py, plant, begin, end, tile, nearest);
          } else {
            NearestInRun<false>(whole, px, py, plant, begin, end, tile, nearest);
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
      // Of the open lanes, those whose nearest plant reaches a stage still
      // open go on to the stage before it: the stage of the farthest such
      // plant decides (the stages grow with the distance).
      // The masks from integer arithmetic: the stages are small, so the
      // sign of g + 1 - cap tells cap > g + 1.
      const LaneReal beyond = LaneReal{} + distance.Bound(g + 1);
      const LaneReal none = LaneReal{} - 1.0;
      LaneReal farthest = none;
      LaneInt unreached{};
      for (int v = 0; v < kVectors; ++v) {
        LaneInt settled;
        WithinByBits(nearest[v], beyond, settled);
        const LaneInt open = (((LaneInt{} + (g + 1)) - cap[v]) >> 63) & ~settled;
        if (!Any(open)) continue;
        // (Lanes not open may have no stage at all: any bound serves them.)
        LaneReal open_bound;
        for (int l = 0; l < kLanes; ++l) open_bound[l] = distance.Bound(std::max<std::int64_t>(cap[v][l] - 1, 0));
        LaneInt within;
        WithinByBits(nearest[v], open_bound, within);
        const LaneInt reached = open & within;
        unreached |= open & ~reached;
        const LaneReal d2 = __builtin_bit_cast(LaneReal, (__builtin_bit_cast(LaneInt, nearest[v]) & reached) |
                                                             (__builtin_bit_cast(LaneInt, none) & ~reached));
        farthest = d2 > farthest ? d2 : farthest;
      }
      double most = -1.0;
      for (int l = 0; l < kLanes; ++l) most = std::max(most, farthest[l]);
      std::int64_t next = Any(unreached) ? 2 * g + 1 : -1;
      if (most >= 0) next = std::max<std::int64_t>(next, distance.FirstReaching(most) - 1);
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
      LaneInt before;
      Widen(known, before);
      known = __builtin_convertvector((stage & found) | (before & ~found), LaneShort);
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

}  // namespace

int PresenceSearch::FirstStage(float xi, float yi, const GridPlant& p, double d2, int top) const {
  const float d = static_cast<float>(std::sqrt(d2));
  if (!(d <= radii_[top])) return -1;
  // Present from the first stage whose radius reaches the distance, unless
  // the square of that stage still leaves the plant out (the rounded bounds
  // can, right at an edge).
  const int stage = index_.FirstReaching(d, top);
  // Offsets below the radius by a margin far above their rounding put the
  // plant inside the square, however its bounds are rounded.
  const double inside = radii_[stage] * (1 - 0x1p-40);
  if (std::fabs(static_cast<double>(xi) - p.x) <= inside && std::fabs(static_cast<double>(yi) - p.y) <= inside &&
      !(p.reach > p.x))
    return stage;
  auto in_square = [&](int t) { return Square(xi, yi, radii_[t]).Holds(p); };
  if (in_square(stage)) return stage;
  return in_square(top) ? FirstHolding(stage + 1, top, in_square) : -1;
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
    const double dy = static_cast<double>(yi) - p.y, dx = static_cast<double>(xi) - p.x;
    const int stage = FirstStage(xi, yi, p, dy * dy + dx * dx, top);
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
      const double dy = static_cast<double>(yi) - p.y, dx = static_cast<double>(xi) - p.x;
      const double d2 = dy * dy + dx * dx;
      if (!(d2 <= limit_[best - 1])) continue;
      const int stage = FirstStage(xi, yi, p, d2, best - 1);
      if (stage >= 0) best = stage;
    }
  });
  return best;
}

}  // namespace kalvor::stats
