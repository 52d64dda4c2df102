#include "inference/composite.h"

#include <algorithm>
#include <memory>

#include "analysis/stats/workers.h"
#include "inference/forest_run.h"
#include "inference/thomas_fits.h"

namespace kalvor::ktest {
namespace {

constexpr std::size_t kTests = std::size(kAllTests);

// The p-values of curve 0 of `set` against the others, in kAllTests order.
void PValuesInto(const TestRequest& q, const TestOutcome& o, std::span<const int> part_of, const CurveSet& set,
                 std::span<double> out) {
  const TestResults r = TestCurves(set, o.wanted, q.alpha, q.alternative, part_of, q.combination);
  for (std::size_t t = 0; t < kTests; ++t) out[t] = r.tests.empty() || r.no_information() ? 1.0 : r.tests[t].p;
}

// The second-stage curves of map `c` into curves 1.. of `set`: a kalvor map.
void KalvorSecondStage(const TestRequest& q, const TestOutcome& o, const NullModel& first, std::uint64_t c,
                       CurveSet& set) {
  const TestMap& tm = o.tested();
  const model::PointMap& observed = *tm.kalvor.map;
  TestMap simulated;
  simulated.kalvor.map = std::make_unique<model::PointMap>(observed);
  simulated.kalvor.dens = tm.kalvor.dens;
  SimulationStream stream(q.seed, c);
  SimulateMap(first, observed, stream, *simulated.kalvor.map, o.kernels);
  NullModel refitted = first;
  const std::vector<forest::SpeciesKernel> kernels = MapKernels(refitted, *simulated.kalvor.map);
  refitted.fits =
      std::make_shared<const std::vector<forest::ThomasFit>>(FitSpecies(simulated, refitted, kernels, q.thomas_fit, 1));
  SimulationPlan plan = KalvorPlan(q, o, simulated.kalvor, refitted, SecondStageSeed(q.seed, c));
  plan.kernels = kernels;
  SimulateCurves(plan, set, nullptr);
}

// The same on a map of any size.
void ForestSecondStage(const TestRequest& q, const TestOutcome& o, const NullModel& first, std::uint64_t c,
                       CurveSet& set) {
  const forest::ForestMap& observed = *o.tested().forest;
  TestMap simulated;
  simulated.forest = std::make_unique<forest::ForestMap>(observed);
  forest::ForestMap& map = *simulated.forest;
  const forest::PlotEligibility eligibility(observed.window, o.radii);
  // The map of the first stage again: from its stream, on the grid its curve was computed on.
  const std::optional<forest::Lattice> lattice = forest::MapLattice(observed, o.radii);
  StreamSource random(q.seed, c);
  forest::SimulateForest(ForestNull(first), observed, eligibility, lattice ? &*lattice : nullptr, random, map.x, map.y,
                         map.species, o.kernels);
  NullModel refitted = first;
  const std::vector<forest::SpeciesKernel> kernels = forest::ForestKernels(ForestNull(refitted), map);
  refitted.fits =
      std::make_shared<const std::vector<forest::ThomasFit>>(FitSpecies(simulated, refitted, kernels, q.thomas_fit, 1));
  const forest::ForestCurves curves(map, o.radii, q.ifsub, ForestParts(o.parts), ForestNull(refitted), kernels);
  SimulateForestCurves({&curves, SecondStageSeed(q.seed, c), {1, 1, nullptr, false}}, set, nullptr);
}

}  // namespace

std::uint64_t SecondStageSeed(std::uint64_t seed, std::uint64_t simulation) {
  std::uint64_t z = seed ^ (simulation * 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

namespace {

// The first-stage null model (its focal species by number) with the run's fits.
NullModel FirstStage(const TestOutcome& o) {
  NullModel first = o.null_model;
  if (!first.fits) first.fits = std::make_shared<const std::vector<forest::ThomasFit>>(o.fits);
  return first;
}

void SecondStage(const TestRequest& q, const TestOutcome& o, const NullModel& first, std::span<const int> part_of,
                 int simulation, std::span<const double> curve, std::span<double> out) {
  CurveSet set(o.curves.points(), q.composite);
  std::copy_n(curve.begin(), o.curves.points(), set.curve(0).begin());
  const std::uint64_t c = static_cast<std::uint64_t>(simulation);
  if (o.tested().forest) ForestSecondStage(q, o, first, c, set);
  else KalvorSecondStage(q, o, first, c, set);
  PValuesInto(q, o, part_of, set, out);
}

}  // namespace

std::vector<double> SecondStagePValues(const TestRequest& q, const TestOutcome& o, std::span<const int> part_of) {
  const int count = o.last - o.first + 1;
  std::vector<double> p(static_cast<std::size_t>(std::max(count, 0)) * kTests, 1.0);
  if (count <= 0) return p;
  const NullModel first = FirstStage(o);
  auto one = [&](int k) {
    if (q.stop != nullptr && q.stop->load()) return;
    SecondStage(q, o, first, part_of, o.first + k, o.curves.curve(k + 1),
                std::span<double>(p).subspan(static_cast<std::size_t>(k) * kTests, kTests));
  };
  stats::Workers workers(std::max(1, q.threads));
  workers.ForEach(count, one);
  return p;
}

void SecondStageOf(const TestRequest& q, const TestOutcome& o, std::span<const int> part_of, int simulation,
                   std::span<const double> curve, std::span<double> out) {
  SecondStage(q, o, FirstStage(o), part_of, simulation, curve, out);
}

std::vector<double> CompositePValues(const TestResults& results, std::span<const double> second, int simulations) {
  std::vector<double> corrected(kTests, 1.0);
  if (results.tests.empty()) return corrected;
  for (std::size_t t = 0; t < kTests; ++t) {
    int at_most = 0;
    for (int c = 0; c < simulations; ++c)
      at_most += second[static_cast<std::size_t>(c) * kTests + t] <= results.tests[t].p ? 1 : 0;
    corrected[t] = static_cast<double>(1 + at_most) / static_cast<double>(simulations + 1);
  }
  return corrected;
}

}  // namespace kalvor::ktest
