#include "inference/simulate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/run/load.h"
#include "analysis/stats/workers.h"

namespace kalvor::ktest {
namespace {

// The working space of one thread: a map, its rank order, the results of
// its stages.
struct Worker {
  explicit Worker(std::size_t stages) : stages(stages) {}
  std::unique_ptr<model::PointMap> map = std::make_unique<model::PointMap>();
  std::vector<std::int16_t> idx = std::vector<std::int16_t>(model::kMaxPlants);
  std::vector<stats::StageResult> stages;
};

int CurveOf(const SimulationPlan& plan, const model::PointMap& map, const std::int16_t* idx,
            std::vector<stats::StageResult>& stages, std::span<double> out) {
  const stats::PassInput input{&map, plan.dens, idx, plan.ifsub};
  return ComputeCurve(input, plan.radii, CurveParts(plan.statistic, plan.observed->nsp), stages, out);
}

}  // namespace

int SimulationPlan::points() const {
  return static_cast<int>(CurveParts(statistic, observed->nsp).size() * radii.size());
}

int ObservedCurve(const SimulationPlan& plan, std::span<double> out) {
  Worker w(plan.radii.size());
  run::ComputeRankOrder(*plan.observed, std::span<std::int16_t>(w.idx.data(), plan.observed->n));
  return CurveOf(plan, *plan.observed, w.idx.data(), w.stages, out);
}

bool HasPlotCentre(const SimulationPlan& plan, std::uint64_t simulation, double radius) {
  Worker w(1);
  *w.map = *plan.observed;
  if (simulation > 0) {
    SimulationStream stream(plan.seed, plan.stream_base + simulation);
    SimulateMap(plan.null_model, *plan.observed, stream, *w.map);
  }
  run::ComputeRankOrder(*w.map, std::span<std::int16_t>(w.idx.data(), w.map->n));
  const stats::PassInput input{w.map.get(), plan.dens, w.idx.data(), plan.ifsub};
  const double radii[] = {radius};
  ComputeStages(input, radii, w.stages);
  return w.stages[0].plots > 0;
}

SimulationFailure SimulateCurves(const SimulationPlan& plan, CurveSet& set, const ProgressHook* progress) {
  const model::PointMap& observed = *plan.observed;
  // The labels model keeps the positions, hence the observed rank order.
  std::vector<std::int16_t> observed_idx(model::kMaxPlants);
  run::ComputeRankOrder(observed, std::span<std::int16_t>(observed_idx.data(), observed.n));

  const SimulationRun run{plan.threads, plan.first_simulation, plan.stop, plan.stop_at_undefined};
  return RunSimulations(
      run, set,
      [&]() -> Simulator {
        auto w = std::make_shared<Worker>(plan.radii.size());
        *w->map = observed;
        return [&plan, &observed, &observed_idx, w](std::uint64_t sim, std::span<double> out) {
          SimulationStream stream(plan.seed, plan.stream_base + sim);
          SimulateMap(plan.null_model, observed, stream, *w->map, plan.kernels);
          const std::int16_t* idx = observed_idx.data();
          if (MovesPlants(plan.null_model)) {
            run::ComputeRankOrder(*w->map, std::span<std::int16_t>(w->idx.data(), observed.n));
            idx = w->idx.data();
          }
          return CurveOf(plan, *w->map, idx, w->stages, out);
        };
      },
      progress);
}

SimulationFailure RunSimulations(const SimulationRun& plan, CurveSet& set, const std::function<Simulator()>& make_simulator,
                                 const ProgressHook* progress) {
  const int total = set.simulations();

  std::atomic<int> next{0};
  std::atomic<int> done{0};
  // Lowest undefined simulation so far (1-based), total + 1 when none. When
  // they stop the run, later simulations are skipped and earlier ones still
  // run, so the one reported does not depend on timing.
  std::atomic<int> first_failure{total + 1};
  std::atomic<int> failures{0};
  std::mutex failure_mutex;
  int failed_stage = -1;
  std::mutex wake_mutex;
  std::condition_variable wake;

  // A failure inside a job (out of memory) ends the simulations; it is
  // rethrown on the calling thread once every job has returned.
  std::mutex error_mutex;
  std::exception_ptr error;
  std::atomic<bool> failed{false};

  auto simulate = [&](const Simulator& simulator, int sim) {
    const int stage = simulator(static_cast<std::uint64_t>(plan.first) + static_cast<std::uint64_t>(sim - 1), set.curve(sim));
    if (stage >= 0) {
      failures.fetch_add(1);
      std::lock_guard lock(failure_mutex);
      if (sim < first_failure.load()) {
        first_failure.store(sim);
        failed_stage = stage;
      }
    }
  };

  auto work = [&]() {
    Simulator simulator;
    try {
      simulator = make_simulator();
    } catch (...) {
      std::lock_guard lock(error_mutex);
      if (!error) error = std::current_exception();
      failed.store(true);
    }
    for (;;) {
      const int sim = next.fetch_add(1) + 1;
      if (sim > total) break;
      const bool stopped = failed.load() || (plan.stop != nullptr && plan.stop->load()) ||
                           (plan.stop_at_undefined && sim >= first_failure.load());
      if (!stopped) {
        try {
          simulate(simulator, sim);
        } catch (...) {
          std::lock_guard lock(error_mutex);
          if (!error) error = std::current_exception();
          failed.store(true);
        }
      }
      if (done.fetch_add(1) + 1 == total) {
        std::lock_guard lock(wake_mutex);
        wake.notify_all();
      }
    }
  };

  const int threads = std::clamp(plan.threads, 1, std::max(1, total));
  {
    // `threads` helpers simulate while this thread waits and reports the
    // progress. When the system grants fewer threads, the ones it grants
    // take the work of the others; with none at all, Post runs it here.
    stats::Workers pool(threads + 1);
    for (int t = 0; t < threads; ++t) pool.Post(work);
    const bool reporting = progress != nullptr && progress->report;
    const auto interval = std::chrono::duration<double>(reporting ? progress->interval_seconds : 1.0);
    std::unique_lock lock(wake_mutex);
    int reported = -1;
    while (done.load() < total) {
      wake.wait_for(lock, interval, [&] { return done.load() >= total; });
      if (reporting) progress->report(reported = done.load());
    }
    // The end is always shown, however fast it came.
    if (reporting && reported != total) progress->report(total);
  }  // the jobs that found no simulation left are dropped or have ended

  if (error) std::rethrow_exception(error);
  SimulationFailure failure;
  if (first_failure.load() <= total) {
    failure.simulation = first_failure.load();
    failure.stage = failed_stage;
    failure.count = plan.stop_at_undefined ? 1 : failures.load();
  }
  return failure;
}

}  // namespace kalvor::ktest
