#include "analysis/stats/stage_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "analysis/stats/centre_cells.h"
#include "analysis/stats/distance_stages.h"
#include "analysis/stats/lanes.h"
#include "analysis/stats/plant_cells.h"
#include "analysis/stats/presence_search.h"
#include "analysis/stats/radius_index.h"
#include "analysis/stats/search_from_plants.h"
#include "analysis/stats/workers.h"

namespace kalvor::stats {
namespace {

constexpr int kCentresPerJob = 64;
constexpr int kCentresPerSearch = 256;

// The circle of radius r around plant i lies inside the rectangle (touching
// is inside).
bool IsCentre(const model::PointMap& m, int i, double radius) {
  // In double precision: the coordinates are widened before the radius is
  // added.
  const double xi = m.x[i], yi = m.y[i];
  return xi + radius <= m.xmax && xi - radius >= m.xmin && yi + radius <= m.ymax && yi - radius >= m.ymin;
}

// The jobs that search species from their plants, at most.
constexpr int kJobsByPlants = 4;

// Species searched from their plants: at most this many vectors of lanes
// compared for each centre (a search around tiles costs about as much as
// this for each centre and species).
constexpr std::int64_t kVectorsByPlants = 2;

// The stages at which every plant is a plot centre, and the most of every
// block: from the first stage up to the last one whose circle still fits
// into the rectangle, about the stage of the plant's distance to the
// nearest edge, settled by the exact comparisons.
void SetCentreStages(const model::PointMap& m, std::span<const double> radii, const RadiusIndex& radius_index,
                     Workers* workers, StageTable& table) {
  const int n = m.n;
  const int stages = static_cast<int>(radii.size());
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
}

// The species to search from their plants (all with `kFromPlants`, none
// with `kAroundCentres`, else those where it costs less), with the centres
// in rows for that search when there are any.
std::vector<int> SpeciesByPlants(const model::PointMap& m, const SpeciesCells& cells,
                                 const std::vector<std::uint16_t>& centre_stages, double reach, PresenceSearchWay way,
                                 std::optional<CentreRows>& rows) {
  std::vector<int> by_plants;
  Bounds around;
  const std::int64_t centres = CentreBounds(m, centre_stages, around);
  const double area = (around.x1 - around.x0) * (around.y1 - around.y0);  // 0 for centres on a line
  for (int k = 1; k <= m.nsp; ++k) {
    const SpeciesCells::Species& sp = cells.species(k);
    if (sp.count == 0 || !(reach >= 0) || way == PresenceSearchWay::kAroundCentres) continue;
    const bool cheapest = way == PresenceSearchWay::kCheapest;
    // Lanes compared were the centres spread evenly: too many, or no use
    // looking closer.
    if (cheapest && static_cast<double>(sp.count) * centres * std::min(1.0, 4 * reach * reach / area) >
                        static_cast<double>(kVectorsByPlants * kLanes * centres))
      continue;
    if (!rows) rows.emplace(m, centre_stages);
    const auto [begin, end] = cells.PlantsOf(sp);
    if (cheapest &&
        VectorsOfPlants(*rows, cells, begin, end, reach, kVectorsByPlants * centres) > kVectorsByPlants * centres)
      continue;
    by_plants.push_back(k);
  }
  return by_plants;
}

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

  const RadiusIndex radius_index(radii);
  SetCentreStages(m, radii, radius_index, workers, table);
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
  const PlantGrid others(irregular, radii[widest - 1] / 4);
  PresenceSearch search(m, radii, radius_index, in.ifsub, cells, others, table);

  // Species so sparse that few centres lie near any of their plants are
  // searched from the plants, each compared with the centres within the
  // largest distance that can count.
  const double reach = ReachOfStages(m, search.distance(), widest);
  std::optional<CentreRows> rows;
  const std::vector<int> by_plants = SpeciesByPlants(m, cells, table.centre_stages, reach, way, rows);
  for (const int k : by_plants) search.SetByPlants(k);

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
    std::vector<double> nearest(rows->padded());
    for (std::size_t at = static_cast<std::size_t>(job); at < by_plants.size(); at += species_jobs) {
      const int k = by_plants[at];
      std::fill(nearest.begin(), nearest.end(), std::numeric_limits<double>::infinity());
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
  // with their keys and the counts of their sort, the centres in rows with the buffers of the search from
  // the plants.
  return n * (nsp + 1) * sizeof(std::uint16_t) + n * (sizeof(float) + 1) + 2 * n * sizeof(GridPlant) +
         SpeciesCells::BytesFor(n, nsp) + (3 * n + 17) * sizeof(std::int32_t) + n * 4 * sizeof(std::int32_t) +
         2 * (Axis::kMostCells + 1) * sizeof(std::int32_t) + CentreRows::BytesFor(n) +
         kJobsByPlants * (n + 2 * kLanes) * sizeof(double);
}

}  // namespace kalvor::stats

