#include "inference/local_information.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "analysis/stats/workers.h"
#include "inference/extreme_values.h"
#include "inference/forest_curves.h"
#include "inference/forest_run.h"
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

namespace {

// kalvor's point map as a map of any size in its rectangle, its
// single-precision coordinates exactly; the identifiers that occur, in
// order, named by their numbers.
forest::ForestMap AsForestMap(const model::PointMap& m) {
  forest::ForestMap converted;
  converted.window = forest::Window::Rectangle(m.xmin, m.xmax, m.ymin, m.ymax);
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
  return converted;
}

// A parallel loop over `workers`, or none for one thread.
forest::ParallelFor LoopOver(stats::Workers* workers) {
  if (workers == nullptr) return {};
  return [workers](int count, const std::function<void(int)>& body) { workers->ForEach(count, body); };
}

// The simulated maps of the test, one after the other, as maps of any size.
class SimulatedMaps {
 public:
  explicit SimulatedMaps(const LocalNullRequest& q)
      : q_(q), window_(q.map->forest ? q.map->forest->window : WindowOf(*q.map->kalvor.map)),
        eligibility_(window_, q.stage_radii) {
    if (q.map->forest) {
      lattice_ = forest::MapLattice(*q.map->forest, q.stage_radii);
      simulated_ = *q.map->forest;
    } else {
      copy_ = *q.map->kalvor.map;
    }
  }
  // Simulation `simulation` (from 1).
  const forest::ForestMap& Map(int simulation) {
    if (!q_.map->forest) {
      SimulationStream stream(q_.seed, static_cast<std::uint64_t>(simulation));
      SimulateMap(q_.null_model, *q_.map->kalvor.map, stream, copy_, q_.kernels);
      simulated_ = AsForestMap(copy_);
      return simulated_;
    }
    StreamSource random(q_.seed, static_cast<std::uint64_t>(simulation));
    forest::SimulateForest(ForestNull(q_.null_model), *q_.map->forest, eligibility_, lattice_ ? &*lattice_ : nullptr,
                           random, simulated_.x, simulated_.y, simulated_.species, q_.kernels);
    return simulated_;
  }

 private:
  const LocalNullRequest& q_;
  forest::Window window_;                // held here: the eligibility refers to it
  forest::PlotEligibility eligibility_;  // where the large-map models place plants
  std::optional<forest::Lattice> lattice_;
  model::PointMap copy_;
  forest::ForestMap simulated_;
};

}  // namespace

forest::LocalInformation LocalTermsOf(const TestMap& map, std::span<const double> radii, std::int32_t ifsub,
                                      int threads) {
  forest::ForestMap converted;
  const forest::ForestMap* forest = map.forest.get();
  if (forest == nullptr) {
    converted = AsForestMap(*map.kalvor.map);
    forest = &converted;
  }
  if (threads <= 1) return forest::LocalTerms(*forest, radii, ifsub);
  stats::Workers workers(threads);
  return forest::LocalTerms(*forest, radii, ifsub, LoopOver(&workers));
}

bool KeepsPlantsOf(const NullModel& model, int number) {
  switch (model.kind) {
    case NullModel::kLabels: return true;
    case NullModel::kTorus: return model.species != 0 && number != model.species;
    // Each species in turn as the focal one has no one simulated map whose
    // kept plants' plots could be compared: no envelope.
    case NullModel::kFocal: return !EachFocal(model) && number != model.species;
    case NullModel::kCsr:
    case NullModel::kThomas:
    case NullModel::kHpp: break;
  }
  return false;
}

LocalExtremes LocalNullExtremes(const LocalNullRequest& q, const forest::LocalInformation& observed, int first,
                                int last) {
  LocalExtremes out;
  const std::size_t terms = observed.terms.size();
  const TestMap& tm = *q.map;
  const std::size_t plants = tm.forest ? tm.forest->plants() : static_cast<std::size_t>(tm.kalvor.map->n);
  std::vector<char> kept(plants);
  bool any = false;
  for (std::size_t i = 0; i < plants; ++i) {
    const int number = tm.forest ? tm.forest->species[i] + 1 : tm.kalvor.map->isp[i];
    kept[i] = KeepsPlantsOf(q.null_model, number) ? 1 : 0;
    any = any || kept[i];
  }
  out.kept.resize(terms);
  for (std::size_t t = 0; t < terms; ++t) out.kept[t] = kept[static_cast<std::size_t>(observed.terms[t].plant)];
  const bool two_sided = q.alternative == Alternative::kTwoSided;
  out.k = std::min(TailCount(two_sided ? q.alpha / 2.0 : q.alpha, q.nsim + 1), q.nsim);
  out.level = (two_sided ? 2.0 * out.k : static_cast<double>(out.k)) / (q.nsim + 1);
  if (!any || q.nsim < 1 || out.k < 1) return out;
  out.defined = true;
  out.values = ExtremeValues(terms, out.k);

  // The row of each kept centre at each radius: its term's index.
  const std::size_t stages = observed.radii.size();
  std::vector<std::int64_t> cell_of(stages * plants, -1);
  for (std::size_t t = 0; t < terms; ++t) {
    const forest::LocalTerm& term = observed.terms[t];
    if (out.kept[t])
      cell_of[static_cast<std::size_t>(term.stage) * plants + static_cast<std::size_t>(term.plant)] =
          static_cast<std::int64_t>(t);
  }
  std::unique_ptr<stats::Workers> workers;
  if (q.threads > 1) workers = std::make_unique<stats::Workers>(q.threads);
  const forest::ParallelFor parallel = LoopOver(workers.get());
  SimulatedMaps maps(q);
  for (int sim = first; sim <= last; ++sim) {
    const forest::LocalInformation s = forest::LocalTerms(maps.Map(sim), observed.radii, q.ifsub, parallel);
    for (const forest::LocalTerm& term : s.terms) {
      const std::int64_t cell =
          cell_of[static_cast<std::size_t>(term.stage) * plants + static_cast<std::size_t>(term.plant)];
      if (cell >= 0) out.values.Add(static_cast<std::size_t>(cell), term.information);
    }
  }
  return out;
}

LocalEnvelope EnvelopeOf(const LocalExtremes& extremes, Alternative alternative) {
  LocalEnvelope out;
  const std::size_t terms = extremes.kept.size();
  out.low.assign(terms, std::numeric_limits<double>::quiet_NaN());
  out.high = out.low;
  out.k = extremes.k;
  out.level = extremes.level;
  out.defined = extremes.defined;
  if (!out.defined) return out;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (std::size_t t = 0; t < terms; ++t) {
    if (!extremes.kept[t]) continue;
    out.low[t] = alternative == Alternative::kGreater ? -kInf : extremes.values.Low(t);
    out.high[t] = alternative == Alternative::kLess ? kInf : extremes.values.High(t);
  }
  return out;
}

LocalEnvelope LocalNullEnvelope(const LocalNullRequest& q, const forest::LocalInformation& observed) {
  return EnvelopeOf(LocalNullExtremes(q, observed, 1, q.nsim), q.alternative);
}

}  // namespace kalvor::ktest
