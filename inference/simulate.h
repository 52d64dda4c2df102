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
#include "inference/curve.h"
#include "inference/global_envelope.h"
#include "inference/null_model.h"

namespace kalvor::ktest {

struct SimulationPlan {
  const model::PointMap* observed = nullptr;
  const double* dens = nullptr;  // densities of the observed map; the null models keep them
  std::int32_t ifsub = 1;
  std::span<const double> radii;
  // The statistic; a curve holds the values of its CurveParts at every
  // radius, part after part.
  Statistic statistic;
  NullModel null_model = NullModel::kCsr;
  // The kernel models' estimates (MapKernels), per species identifier.
  std::span<const forest::SpeciesKernel> kernels;
  std::uint64_t seed = 1;
  // Added to every simulation's number to give its stream (FocalStream: a
  // species' own streams).
  std::uint64_t stream_base = 0;
  int threads = 1;
  // When set and true (say, by the progress hook after an interrupt), the
  // simulations not yet started are skipped and their curves left
  // incomplete; SimulateCurves then returns soon.
  const std::atomic<bool>* stop = nullptr;
  // What a simulated map with an undefined stage does: false, its curve is
  // kept with NaN at the undefined stages and the others go on; true, no
  // later simulation is started (the earlier ones all finish).
  bool stop_at_undefined = false;
  // The number of the simulation whose curve is curve 1 of the set (a run
  // split over processes computes a slice of its simulations).
  int first_simulation = 1;

  // Values per curve.
  int points() const;
};

// Called from the calling thread about every `interval` while the
// simulations run, with the number done so far.
struct ProgressHook {
  std::function<void(int done)> report;
  double interval_seconds = 0.2;
};

// The simulated maps whose statistic is undefined at some stage: no plot
// there has a nonzero probability (no plant lies far enough from the edges
// to be a plot centre, or every plot's combination has probability 0).
struct SimulationFailure {
  int simulation = 0;  // 1-based number of the lowest one; 0 none
  int stage = -1;      // its first undefined stage (0-based)
  int count = 0;       // how many (with stop_at_undefined: 1 at most)
};

// The observed curve: `plan.observed` at `plan.radii`, with the rank order
// computed as kalvor computes it. Returns the first undefined stage or -1;
// the undefined values are NaN.
int ObservedCurve(const SimulationPlan& plan, std::span<double> out);

// Whether map `simulation` of the plan (0: the observed map, else the
// simulated map of that number) has a plot centre at `radius`: where its
// statistic is undefined, this tells why.
bool HasPlotCentre(const SimulationPlan& plan, std::uint64_t simulation, double radius);

// How simulations are run: on `threads` threads, curve c of the set from
// simulation first + c - 1, skipping those not yet started once `stop`
// turns true or (with stop_at_undefined) after an undefined one.
struct SimulationRun {
  int threads = 1;
  int first = 1;
  const std::atomic<bool>* stop = nullptr;
  bool stop_at_undefined = false;
};

// The working simulator of one thread: fills `out` with the curve of the
// simulation numbered `simulation` and returns its first undefined stage,
// or -1.
using Simulator = std::function<int(std::uint64_t simulation, std::span<double> out)>;

// Fills curves 1..N of `set`, each thread with a simulator of its own from
// `make_simulator`, as SimulateCurves does for kalvor's maps. The failure's
// simulation is a curve number of the set.
SimulationFailure RunSimulations(const SimulationRun& run, CurveSet& set, const std::function<Simulator()>& make_simulator,
                                 const ProgressHook* progress);

// Fills curves 1..N of `set`. The simulations with an undefined stage are
// counted and the lowest-numbered one is named, the same at any thread
// count. With `plan.stop_at_undefined` the curves after that one are left
// incomplete. An exception inside a simulation (out of memory) ends them
// all and is rethrown here.
SimulationFailure SimulateCurves(const SimulationPlan& plan, CurveSet& set, const ProgressHook* progress);

}  // namespace kalvor::ktest
