#include "inference/forest_run.h"

#include <memory>

#include "analysis/stats/workers.h"

namespace kalvor::ktest {
std::vector<forest::ForestStatistic> ForestParts(std::span<const Statistic> parts) {
  std::vector<forest::ForestStatistic> out;
  for (const Statistic& p : parts) {
    switch (p.kind) {
      case Statistic::Kind::kMci: out.push_back({forest::ForestStatistic::Kind::kMci, 0}); break;
      case Statistic::Kind::kSpecies: out.push_back({forest::ForestStatistic::Kind::kSpecies, p.species - 1}); break;
      default: out.push_back({forest::ForestStatistic::Kind::kDelta, 0}); break;
    }
  }
  return out;
}

forest::ForestNullModel ForestNull(const NullModel& model) {
  forest::ForestNull kind = forest::ForestNull::kCsr;
  switch (model.kind) {
    case NullModel::kCsr: break;
    case NullModel::kLabels: kind = forest::ForestNull::kLabels; break;
    case NullModel::kTorus: kind = forest::ForestNull::kTorus; break;
    case NullModel::kHpp: kind = forest::ForestNull::kHpp; break;
    case NullModel::kFocal: kind = forest::ForestNull::kFocal; break;
    case NullModel::kThomas: kind = forest::ForestNull::kThomas; break;
  }
  return {kind, model.species - 1, model.partner - 1, model.kernel, model.sigma, model.fits, model.clustered};
}

int ForestObservedCurve(const forest::ForestCurves& curves, int threads, std::span<double> out) {
  if (threads <= 1) return curves.Observed(out);
  stats::Workers workers(threads);
  return curves.Observed(out, [&](int count, const std::function<void(int)>& body) { workers.ForEach(count, body); });
}

SimulationFailure SimulateForestCurves(const ForestSimulation& simulation, CurveSet& set, const ProgressHook* progress) {
  const forest::ForestCurves& curves = *simulation.curves;
  const std::uint64_t seed = simulation.seed;
  return RunSimulations(
      simulation.run, set,
      [&]() -> Simulator {
        auto workspace = std::make_shared<forest::ForestCurves::Workspace>(curves.NewWorkspace());
        return [&curves, seed, workspace](std::uint64_t sim, std::span<double> out) {
          StreamSource random(seed, sim);
          return curves.Simulated(random, *workspace, out);
        };
      },
      progress);
}

}  // namespace kalvor::ktest
