// The curves of a test on a map beyond kalvor's limits or in a polygon
// window: the same simulation numbers and streams as for kalvor's maps,
// the statistics of the large-map path.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "inference/forest_curves.h"
#include "inference/curve.h"
#include "inference/null_model.h"
#include "inference/simulate.h"
#include "inference/stream.h"

namespace kalvor::ktest {

// A simulation's own stream (seed, simulation number), as the large-map
// null models draw from it.
class StreamSource final : public forest::RandomSource {
 public:
  StreamSource(std::uint64_t seed, std::uint64_t simulation) : stream_(seed, simulation) {}
  double Uniform() override { return stream_.NextUniform(); }
  std::uint32_t Below(std::uint32_t bound) override { return stream_.NextBelow(bound); }

 private:
  SimulationStream stream_;
};

// The test's statistics and null model in the large-map path's terms
// (species numbers from 1 become indices from 0).
std::vector<forest::ForestStatistic> ForestParts(std::span<const Statistic> parts);
forest::ForestNullModel ForestNull(const NullModel& model);

// The observed curve on `threads` threads (the values do not depend on
// them). Returns the first stage without a plot, or -1.
int ForestObservedCurve(const forest::ForestCurves& curves, int threads, std::span<double> out);

struct ForestSimulation {
  const forest::ForestCurves* curves = nullptr;
  std::uint64_t seed = 1;
  SimulationRun run;
};

// Curves 1..N of `set`, as SimulateCurves makes them for kalvor's maps.
SimulationFailure SimulateForestCurves(const ForestSimulation& simulation, CurveSet& set, const ProgressHook* progress);

}  // namespace kalvor::ktest
