// Benchmark of kalvor-test: simulations per second on T threads (all cores,
// at most 8) against single-map analyses per second on one thread, on
// generated maps at 20 stages. The target: the ratio
//   simulations per second / (T x analyses per second)
// is at least 0.7, i.e. a simulation costs no more than one analysis and the
// threads scale. The column "1 thread" is the same ratio with the
// simulations on one thread: the cost of a simulation against an analysis,
// apart from how the machine's cores scale. (A null model can change the
// work itself: csr maps of a clustered map are uniform, and a uniform map
// takes longer to analyse.) Plain timers, best of a few repetitions.
//
//   kalvor_test_bench [--quick]
//
// --quick: small maps and few simulations (a smoke test of the harness).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "analysis/run/load.h"
#include "tools/ktest/options.h"
#include "inference/simulate.h"

namespace {

using namespace kalvor;
using namespace kalvor::ktest;

double Best(int repeat, const std::function<void()>& work) {
  double best = 1e300;
  for (int r = 0; r < repeat; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// `plants` plants of `species` species on 0..100 x 0..100; clustered maps
// put groups of 30 plants, mostly of one species, around random parents.
std::unique_ptr<model::PointMap> MakeMap(int plants, int species, bool clustered) {
  auto m = std::make_unique<model::PointMap>();
  m->xmax = m->ymax = 100.0f;
  m->width = m->height = 100.0f;
  m->area = 10000.0f;
  SimulationStream s(static_cast<std::uint64_t>(plants), 0);
  double px = 0, py = 0;
  int main_species = 1;
  for (int i = 0; i < plants; ++i) {
    double x = 100 * s.NextUniform(), y = 100 * s.NextUniform();
    int k = 1 + static_cast<int>(s.NextBelow(static_cast<std::uint32_t>(species)));
    if (clustered) {
      if (i % 30 == 0) px = 100 * s.NextUniform(), py = 100 * s.NextUniform(), main_species = k;
      x = std::clamp(px + 6 * (s.NextUniform() - 0.5), 0.0, 100.0);
      y = std::clamp(py + 6 * (s.NextUniform() - 0.5), 0.0, 100.0);
      if (s.NextBelow(10) < 7) k = main_species;
    }
    m->x[i] = static_cast<float>(x);
    m->y[i] = static_cast<float>(y);
    m->isp[i] = static_cast<std::int8_t>(k);
    if (m->nf[k]++ == 0) ++m->nsp, m->ipr[k] = 1;
  }
  m->n = plants;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int threads = std::min(AvailableCores(), 8);
  struct Case {
    int plants;
    int species;
    bool clustered;
  };
  const std::vector<Case> cases = quick ? std::vector<Case>{{300, 3, false}}
                                        : std::vector<Case>{{2000, 6, false}, {2000, 6, true}, {14999, 10, true}};
  std::printf("kalvor-test bench: %d threads, 20 stages, target ratio >= 0.70\n", threads);
  std::printf("%-22s %-7s %12s %14s %9s %7s\n", "map", "null", "analyses/s", "simulations/s", "1 thread", "ratio");
  bool all_met = true;
  for (const Case& c : cases) {
    const auto map = MakeMap(c.plants, c.species, c.clustered);
    std::array<double, model::kMaxSpecies + 1> dens{};
    run::ComputeDensities(*map, dens);
    std::vector<double> radii;
    for (int s = 0; s < 20; ++s) radii.push_back(0.5 + 0.5 * s);
    SimulationPlan plan;
    plan.observed = map.get();
    plan.dens = dens.data();
    plan.radii = radii;
    std::vector<double> curve(radii.size());
    const int repeat = c.plants > 5000 ? 1 : 3;
    // One analysis of the map itself, as kalvor runs it: rank order and stages.
    // Small maps take a few milliseconds: timed over a run of analyses.
    const int analyses = c.plants > 5000 ? 1 : 30;
    const double analysis = Best(repeat, [&] {
      for (int a = 0; a < analyses; ++a) ObservedCurve(plan, curve);
    }) / analyses;
    for (NullModel model : {NullModel::kCsr, NullModel::kLabels, NullModel::kTorus}) {
      plan.null_model = model;
      plan.threads = threads;
      // Enough simulations for about half a second of work on every
      // thread: with only a couple per thread, the thread that finishes
      // last (or is put aside by the system for a moment) decides the time.
      const int nsim = quick ? threads : std::max(2 * threads, static_cast<int>(std::ceil(0.5 * threads / analysis)));
      CurveSet set(static_cast<int>(radii.size()), nsim);
      const double seconds = Best(repeat, [&] { SimulateCurves(plan, set, nullptr); });
      plan.threads = 1;
      const int nsim1 = quick ? 1 : std::max(2, static_cast<int>(std::ceil(0.25 / analysis)));
      CurveSet set1(static_cast<int>(radii.size()), nsim1);
      const double seconds1 = Best(repeat, [&] { SimulateCurves(plan, set1, nullptr); });
      const double single_rate = 1.0 / analysis, rate = nsim / seconds;
      const double ratio = rate / (threads * single_rate);
      const double cost_ratio = nsim1 / seconds1 / single_rate;
      all_met = all_met && ratio >= 0.7;
      char name[32];
      std::snprintf(name, sizeof name, "%d plants%s", c.plants, c.clustered ? ", clustered" : "");
      std::printf("%-22s %-7s %12.2f %14.2f %9.2f %7.2f\n", name, std::string(NullModelName(model)).c_str(),
                  single_rate, rate, cost_ratio, ratio);
    }
  }
  std::printf(all_met ? "target met\n" : "target NOT met on some maps\n");
  return 0;
}
