#include "inference/local_information.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "analysis/stats/workers.h"
#include "inference/window.h"

namespace kalvor::forest {
namespace {

// The plants sorted by square cells of side `side`: the plants of cell c
// are order[start[c] .. start[c + 1]).
struct Cells {
  double x0 = 0, y0 = 0, side = 1;
  int nx = 1, ny = 1;
  std::vector<std::uint32_t> start, order;

  Cells(const ForestMap& map, double cell_side) {
    const Box& b = map.window.bounds();
    x0 = b.xmin;
    y0 = b.ymin;
    side = cell_side > 0 ? cell_side : 1.0;
    // At most about as many cells as plants, so the table stays small.
    const double plants = std::max<double>(1.0, static_cast<double>(map.plants()));
    while ((b.xmax - b.xmin) / side * ((b.ymax - b.ymin) / side) > 4.0 * plants + 16.0) side *= 2.0;
    nx = std::max(1, static_cast<int>(std::ceil((b.xmax - b.xmin) / side)));
    ny = std::max(1, static_cast<int>(std::ceil((b.ymax - b.ymin) / side)));
    std::vector<std::uint32_t> cell(map.plants());
    start.assign(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) + 1, 0);
    for (std::size_t i = 0; i < map.plants(); ++i) {
      cell[i] = static_cast<std::uint32_t>(Row(map.y[i]) * nx + Column(map.x[i]));
      ++start[cell[i] + 1];
    }
    for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
    order.resize(map.plants());
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < map.plants(); ++i) order[fill[cell[i]]++] = static_cast<std::uint32_t>(i);
  }
  int Column(double x) const { return std::clamp(static_cast<int>(std::floor((x - x0) / side)), 0, nx - 1); }
  int Row(double y) const { return std::clamp(static_cast<int>(std::floor((y - y0) / side)), 0, ny - 1); }
};

}  // namespace

LocalInformation LocalTerms(const ForestMap& map, std::span<const double> radii, PlotMode mode,
                            const ParallelFor& parallel) {
  LocalInformation out;
  out.radii.assign(radii.begin(), radii.end());
  out.species = map.names;
  const std::size_t stages = radii.size();
  const std::size_t plants = map.plants();
  const int species = map.species_count();
  const bool sub = SubMode(mode);
  const bool self = mode != 0 && mode != 1;
  if (stages == 0 || plants == 0) return out;
  const double largest = radii.back();
  const PlotEligibility eligibility(map.window, radii);
  std::vector<std::uint16_t> centre_stages(plants);
  for (std::size_t i = 0; i < plants; ++i)
    centre_stages[i] = static_cast<std::uint16_t>(eligibility.Stages({map.x[i], map.y[i]}));

  // Per plant and stage (stage-major), NaN where the plant is no centre.
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> information(stages * plants, kNone);
  std::vector<SpeciesInformation> at(stages);
  const std::vector<double> densities = map.Densities();
  for (std::size_t s = 0; s < stages; ++s) at[s] = InformationAt(densities, ForestPlotSize(radii[s]), sub);

  const Cells cells(map, largest);
  const int reach = static_cast<int>(std::ceil(largest / cells.side));
  constexpr std::size_t kChunk = 4096;
  const int jobs = static_cast<int>((plants + kChunk - 1) / kChunk);
  auto job = [&](int j) {
    std::vector<double> nearest(static_cast<std::size_t>(species), std::numeric_limits<double>::infinity());
    std::vector<int> met;
    const std::size_t first = static_cast<std::size_t>(j) * kChunk, last = std::min(plants, first + kChunk);
    for (std::size_t i = first; i < last; ++i) {
      if (centre_stages[i] == 0) continue;
      const double cx = map.x[i], cy = map.y[i];
      const int col = cells.Column(cx), row = cells.Row(cy);
      for (int r = std::max(0, row - reach); r <= std::min(cells.ny - 1, row + reach); ++r)
        for (int c = std::max(0, col - reach); c <= std::min(cells.nx - 1, col + reach); ++c) {
          const std::size_t cell = static_cast<std::size_t>(r) * static_cast<std::size_t>(cells.nx) + static_cast<std::size_t>(c);
          for (std::uint32_t q = cells.start[cell]; q < cells.start[cell + 1]; ++q) {
            const std::size_t other = cells.order[q];
            if (other == i) continue;
            const double dx = map.x[other] - cx, dy = map.y[other] - cy;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d > largest) continue;
            const std::size_t k = static_cast<std::size_t>(map.species[other]);
            if (nearest[k] == std::numeric_limits<double>::infinity()) met.push_back(static_cast<int>(k));
            nearest[k] = std::min(nearest[k], d);
          }
        }
      const std::size_t own = static_cast<std::size_t>(map.species[i]);
      if (self && nearest[own] == std::numeric_limits<double>::infinity()) met.push_back(static_cast<int>(own));
      if (self) nearest[own] = 0.0;
      for (std::size_t s = 0; s < centre_stages[i]; ++s) {
        const SpeciesInformation& info = at[s];
        // Every species absent, then the present ones corrected, in
        // species order so that the sum is the same on every run.
        double sum = 0.0;
        for (std::size_t k = 0; k < static_cast<std::size_t>(species); ++k) {
          if (sub && k == own) continue;
          sum += nearest[k] <= radii[s] ? info.present[k] : info.absent[k];
        }
        information[s * plants + i] = sum;
      }
      for (int k : met) nearest[static_cast<std::size_t>(k)] = std::numeric_limits<double>::infinity();
      met.clear();
    }
  };
  if (parallel) parallel(jobs, job);
  else
    for (int j = 0; j < jobs; ++j) job(j);

  out.plots.assign(stages, 0);
  for (std::size_t i = 0; i < plants; ++i)
    for (std::size_t s = 0; s < centre_stages[i]; ++s) ++out.plots[s];
  for (std::size_t s = 0; s < stages; ++s) {
    const double n = static_cast<double>(out.plots[s]);
    for (std::size_t i = 0; i < plants; ++i) {
      const double value = information[s * plants + i];
      if (std::isnan(value)) continue;
      const double h = at[s].others[static_cast<std::size_t>(map.species[i])];
      out.terms.push_back({static_cast<std::int64_t>(i), static_cast<int>(s), map.x[i], map.y[i], map.species[i], value,
                           (value - h) / n});
    }
  }
  return out;
}

}  // namespace kalvor::forest

namespace kalvor::ktest {

forest::LocalInformation LocalTermsOf(const TestMap& map, std::span<const double> radii, std::int32_t ifsub,
                                      int threads) {
  forest::ForestMap converted;
  const forest::ForestMap* forest = map.forest.get();
  if (forest == nullptr) {
    const model::PointMap& m = *map.kalvor.map;
    converted.window = forest::Window::Rectangle(m.xmin, m.xmax, m.ymin, m.ymax);
    // The identifiers that occur, in order, named by their numbers.
    std::array<int, model::kMaxSpecies + 1> index{};
    for (int id = 1; id <= model::kMaxSpecies; ++id) {
      if (m.nf[static_cast<std::size_t>(id)] == 0) continue;
      index[static_cast<std::size_t>(id)] = static_cast<int>(converted.names.size());
      converted.names.push_back(std::to_string(id));
      converted.counts.push_back(m.nf[static_cast<std::size_t>(id)]);
    }
    for (int i = 0; i < m.n; ++i) {
      converted.x.push_back(m.x[static_cast<std::size_t>(i)]);
      converted.y.push_back(m.y[static_cast<std::size_t>(i)]);
      converted.species.push_back(index[static_cast<std::size_t>(m.isp[static_cast<std::size_t>(i)])]);
    }
    forest = &converted;
  }
  if (threads <= 1) return forest::LocalTerms(*forest, radii, ifsub);
  stats::Workers workers(threads);
  return forest::LocalTerms(*forest, radii, ifsub,
                            [&](int count, const std::function<void(int)>& body) { workers.ForEach(count, body); });
}

}  // namespace kalvor::ktest
