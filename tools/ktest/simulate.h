// The simulated curves: N maps under the null model, each analysed at the
// same radii as the observed map, spread over threads. Each simulation's
// random numbers come from its own stream (seed, simulation number), so the
// curves are the same at any number of threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "analysis/model/run_state.h"
#include "tools/ktest/curve.h"
#include "tools/ktest/global_envelope.h"
#include "tools/ktest/null_model.h"

namespace kalvor::ktest {

struct SimulationPlan {
  const model::PointMap* observed = nullptr;
  const double* dens = nullptr;  // densities of the observed map; the null models keep them
  std::int32_t ifsub = 1;
  std::span<const double> radii;
  Statistic statistic;
  NullModel null_model = NullModel::kCsr;
  std::uint64_t seed = 1;
  int threads = 1;
  // When set and true (say, by the progress hook after an interrupt), the
  // simulations not yet started are skipped and their curves left
  // incomplete; SimulateCurves then returns soon.
  const std::atomic<bool>* stop = nullptr;
};

// Called from the calling thread about every `interval` while the
// simulations run, with the number done so far.
struct ProgressHook {
  std::function<void(int done)> report;
  double interval_seconds = 0.2;
};

struct SimulationFailure {
  int simulation = 0;  // 1-based number of the first simulation whose curve is undefined; 0 none
  int stage = -1;      // its first undefined stage (0-based)
};

// The observed curve: `plan.observed` at `plan.radii`, with the rank order
// computed as kalvor computes it. Returns the first undefined stage or -1.
int ObservedCurve(const SimulationPlan& plan, std::span<double> out);

// Fills curves 1..N of `set`. When some simulated curve is undefined, the
// lowest-numbered such simulation is reported (the same one at any thread
// count) and the other curves are left incomplete.
SimulationFailure SimulateCurves(const SimulationPlan& plan, CurveSet& set, const ProgressHook* progress);

}  // namespace kalvor::ktest
