#include "analysis/stats/search_from_plants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kalvor::stats {
namespace {

constexpr int kBlock = StageTable::kBlock;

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

}  // namespace

KALVOR_LANE_CLONES KALVOR_LANE_FLATTEN void NearestOfPlants(const CentreRows& rows, const SpeciesCells& cells, std::int32_t begin,
                                        std::int32_t end, double reach, bool counts_itself, double* nearest) {
  const double* cx = rows.x();
  const double* cy = rows.y();
  for (std::int32_t at = begin; at < end; ++at) {
    const float px = cells.x()[at], py = cells.y()[at];
    const LaneReal x = LaneReal{} + static_cast<double>(px), y = LaneReal{} + static_cast<double>(py);
    const std::int32_t self = counts_itself ? -1 : rows.slot(cells.plant()[at]);
    const double kept = self >= 0 ? nearest[self] : 0;
    ForEachRunNear(rows, px, py, reach, [&](std::int32_t from, std::int32_t to) {
      for (std::int32_t c = from; c < to; c += kLanes) {
        LaneReal lx, ly, near;
        std::memcpy(&lx, cx + c, sizeof lx);
        std::memcpy(&ly, cy + c, sizeof ly);
        std::memcpy(&near, nearest + c, sizeof near);
        const LaneReal dy = ly - y, dx = lx - x;
        const LaneReal d2 = dy * dy + dx * dx;
        KeepNearer(near, d2);
        std::memcpy(nearest + c, &near, sizeof near);
      }
    });
    if (self >= 0) nearest[self] = kept;
  }
}

std::int64_t VectorsOfPlants(const CentreRows& rows, const SpeciesCells& cells, std::int32_t begin, std::int32_t end,
                             double reach, std::int64_t limit) {
  std::int64_t vectors = 0;
  for (std::int32_t at = begin; at < end && vectors <= limit; ++at) {
    const double x = cells.x()[at], y = cells.y()[at];
    vectors += rows.VectorsNear(x - reach, x + reach, y - reach, y + reach);
  }
  return vectors;
}

KALVOR_LANE_CLONES void SettleByPlants(const PresenceSearch& search, const CentreRows& rows, int k, const double* nearest) {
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

double ReachOfStages(const model::PointMap& m, const DistanceStages& distance, int widest) {
  const double bound = distance.Bound(widest - 1);
  if (!(bound >= 0) || !std::isfinite(bound)) return -1;
  double largest = 0;
  for (int i = 0; i < m.n; ++i)
    if (std::isfinite(m.x[i]) && std::isfinite(m.y[i]))
      largest = std::max({largest, std::fabs(static_cast<double>(m.x[i])), std::fabs(static_cast<double>(m.y[i]))});
  return std::sqrt(bound) * (1 + 0x1p-20) + largest * 0x1p-30;
}

}  // namespace kalvor::stats
