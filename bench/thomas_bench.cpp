// The thomas null model: its calibration and its cost.
//
// Calibration: maps of two species drawn from Thomas processes by a
// generator of this file (the standard library's Poisson, normal and
// uniform distributions; no code shared with the sampler), 200 maps on the
// unit square, radii 0.02 to 0.2 by 0.02, Delta MCI, ERL test at 0.05 with
// N = 39 and N2 = 39: the plain p's rejection rate (conservative: below
// 0.05) and the corrected p's (within its binomial interval), then the
// same with species 2 attracted to species 1 (power). The same under
// thomas,hpp:0.2 for two inhomogeneous Thomas species (each a Thomas map
// thinned by its own habitat), and under focal:1,thomas for a Thomas
// species 1 placed independently of species 2 (on its own habitat), and
// drawn to it (power).
// Cost: the fits of every species of the 250,000-stem, 300-species forest;
// simulations under thomas against csr on every core; a composite run's
// cost (N x N2 curves more, with N2 refits) from the time per curve.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "analysis/stats/workers.h"
#include "bench/synthetic_forest.h"
#include "inference/forest_run.h"
#include "inference/global_test.h"
#include "inference/thomas_fits.h"

namespace {

using namespace kalvor;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Offspring of Poisson parents (kappa per unit area, in the square widened
// by 5 sigma) around each, inside the unit square; with `around`, the
// parents are the given points instead.
void AddThomas(forest::ForestMap& m, int species, double kappa, double sigma, double mu, std::mt19937_64& g,
               const std::vector<forest::Point>* around = nullptr) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> step(0.0, sigma);
  std::vector<forest::Point> parents;
  if (around != nullptr) {
    parents = *around;
  } else {
    const double reach = 5 * sigma, side = 1 + 2 * reach;
    const int count = std::poisson_distribution<int>(kappa * side * side)(g);
    for (int c = 0; c < count; ++c) parents.push_back({-reach + side * u(g), -reach + side * u(g)});
  }
  for (const forest::Point& p : parents) {
    const int n = std::poisson_distribution<int>(mu)(g);
    for (int o = 0; o < n; ++o) {
      const double x = p.x + step(g), y = p.y + step(g);
      if (x < 0 || x > 1 || y < 0 || y > 1) continue;
      m.x.push_back(x), m.y.push_back(y), m.species.push_back(species);
      ++m.counts[static_cast<std::size_t>(species)];
    }
  }
}

// The plants of `species` from `from` on kept with probability
// habitat(x, y) (at most 1): a Thomas map thinned to an inhomogeneous one.
template <class Habitat>
void Thin(forest::ForestMap& m, std::size_t from, int species, Habitat habitat, std::mt19937_64& g) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::size_t to = from;
  for (std::size_t i = from; i < m.x.size(); ++i) {
    if (u(g) >= habitat(m.x[i], m.y[i])) {
      --m.counts[static_cast<std::size_t>(species)];
      continue;
    }
    m.x[to] = m.x[i], m.y[to] = m.y[i], m.species[to] = m.species[i], ++to;
  }
  m.x.resize(to), m.y.resize(to), m.species.resize(to);
}

double Ridge(double x, double y) { return std::exp(-1.5 * x) * (0.7 + 0.3 * std::sin(2 * std::numbers::pi * y)); }
double Valley(double x, double y) { return std::exp(-1.5 * (1 - x)) * (0.7 + 0.3 * std::cos(2 * std::numbers::pi * y)); }

enum class Scene {
  kIndependent,       // two Thomas species
  kAttracted,         // species 2's clusters centred on plants of species 1
  kHabitats,          // two inhomogeneous Thomas species, each on its own habitat
  kFocalIndependent,  // Thomas species 1 placed independently of species 2 on its habitat
  kFocalAttracted,    // Thomas species 1 with its parents at plants of species 2
};

std::unique_ptr<ktest::TestMap> TwoSpecies(Scene scene, std::mt19937_64& g) {
  auto tm = std::make_unique<ktest::TestMap>();
  tm->forest = std::make_unique<forest::ForestMap>();
  forest::ForestMap& m = *tm->forest;
  m.window = forest::Window::Rectangle(0, 1, 0, 1);
  m.names = {"a", "b"};
  m.counts = {0, 0};
  auto first_plants = [&](std::size_t share) {
    std::vector<forest::Point> first;
    for (std::size_t i = 0; i < m.x.size(); ++i) first.push_back({m.x[i], m.y[i]});
    std::shuffle(first.begin(), first.end(), g);
    first.resize(first.size() / share);
    return first;
  };
  switch (scene) {
    case Scene::kIndependent:
    case Scene::kAttracted:
      AddThomas(m, 0, 25, 0.03, 6, g);
      if (scene == Scene::kAttracted) {
        const std::vector<forest::Point> first = first_plants(4);
        AddThomas(m, 1, 0, 0.02, 4, g, &first);
      } else {
        AddThomas(m, 1, 25, 0.03, 6, g);
      }
      break;
    case Scene::kHabitats:
      AddThomas(m, 0, 40, 0.025, 9, g);
      Thin(m, 0, 0, Ridge, g);
      AddThomas(m, 1, 40, 0.025, 9, g);
      Thin(m, m.counts[0], 1, Valley, g);
      break;
    case Scene::kFocalIndependent:
    case Scene::kFocalAttracted: {
      // Species 2 (index 1) first, on its habitat; species 1 then.
      forest::ForestMap second = m;
      std::uniform_real_distribution<double> u(0.0, 1.0);
      while (second.x.size() < 150) {
        const double x = u(g), y = u(g);
        if (u(g) < Valley(x, y)) second.x.push_back(x), second.y.push_back(y), second.species.push_back(1), ++second.counts[1];
      }
      if (scene == Scene::kFocalAttracted) {
        std::vector<forest::Point> at;
        for (std::size_t i = 0; i < second.x.size(); i += 4) at.push_back({second.x[i], second.y[i]});
        AddThomas(m, 0, 0, 0.02, 5, g, &at);
      } else {
        AddThomas(m, 0, 25, 0.03, 6, g);
      }
      for (std::size_t i = 0; i < second.x.size(); ++i)
        m.x.push_back(second.x[i]), m.y.push_back(second.y[i]), m.species.push_back(1), ++m.counts[1];
      break;
    }
  }
  return tm;
}

struct Rates {
  int plain = 0, corrected = 0, maps = 0;
};

ktest::NullModel SceneNull(Scene scene) {
  switch (scene) {
    case Scene::kHabitats: return *ktest::ParseNullModel("thomas,hpp:0.2");
    case Scene::kFocalIndependent:
    case Scene::kFocalAttracted: return *ktest::ParseNullModel("focal:1,thomas");
    default: return ktest::NullModel::kThomas;
  }
}

const char* SceneName(Scene scene) {
  switch (scene) {
    case Scene::kIndependent: return "thomas, two independent Thomas species";
    case Scene::kAttracted: return "thomas, species 2 attracted to species 1";
    case Scene::kHabitats: return "thomas,hpp:0.2, two inhomogeneous Thomas species";
    case Scene::kFocalIndependent: return "focal:1,thomas, Thomas species 1 independent of species 2";
    case Scene::kFocalAttracted: return "focal:1,thomas, Thomas species 1 drawn to species 2";
  }
  return "";
}

Rates Calibrate(Scene scene, int maps, int threads) {
  std::vector<double> plain(static_cast<std::size_t>(maps), 1.0), corrected(plain);
  std::vector<std::unique_ptr<ktest::TestMap>> drawn;
  std::mt19937_64 g(static_cast<std::uint64_t>(scene) + 1);
  for (int m = 0; m < maps; ++m) drawn.push_back(TwoSpecies(scene, g));
  stats::Workers workers(threads);
  workers.ForEach(maps, [&](int m) {
    ktest::TestRequest q;
    q.map = drawn[static_cast<std::size_t>(m)].get();
    q.handed_over = true;
    for (int k = 1; k <= 10; ++k) q.radii.push_back(0.02 * k);
    q.null_model = SceneNull(scene);
    q.nsim = 39;
    q.composite = 39;
    q.seed = static_cast<std::uint64_t>(m) + 1;
    ktest::TestObserver quiet;
    const ktest::TestOutcome o = ktest::RunGlobalTest(q, quiet);
    if (o.end != ktest::TestEnd::kDone) return;
    plain[static_cast<std::size_t>(m)] = o.results.test(ktest::TestKind::kErl).p;
    corrected[static_cast<std::size_t>(m)] = o.composite[static_cast<std::size_t>(ktest::TestKind::kErl)];
  });
  Rates r;
  r.maps = maps;
  for (int m = 0; m < maps; ++m) {
    r.plain += plain[static_cast<std::size_t>(m)] <= 0.05 ? 1 : 0;
    r.corrected += corrected[static_cast<std::size_t>(m)] <= 0.05 ? 1 : 0;
  }
  return r;
}

// The run's simulated curves of `model` on the forest, timed.
double TimeSimulations(const ktest::TestMap& tm, ktest::NullModel model, int simulations, int threads) {
  std::vector<double> radii;
  for (int k = 1; k <= 20; ++k) radii.push_back(k);
  const forest::ForestCurves curves(*tm.forest, radii, 1, {forest::ForestStatistic{}}, ktest::ForestNull(model));
  ktest::CurveSet set(curves.points(), simulations);
  const auto start = Clock::now();
  ktest::SimulateForestCurves({&curves, 1, {threads, 1, nullptr, false}}, set, nullptr);
  return Seconds(start);
}

// A whole test on the forest through the library's one entry point, timed:
// Delta MCI at the radii 1 to 20 m.
double TimeTest(const ktest::TestMap& tm, const char* null_model, int nsim, int composite, int threads,
                ktest::TestOutcome& o, int slices = 0) {
  ktest::TestRequest q;
  q.map = &tm;
  q.handed_over = true;
  for (int k = 1; k <= 20; ++k) q.radii.push_back(k);
  q.null_model = *ktest::ParseNullModel(null_model);
  q.nsim = nsim;
  q.composite = composite;
  q.threads = threads;
  q.slices = slices;  // a shard: the first of `slices` slices of the simulations
  q.slice = slices > 0 ? 1 : 0;
  ktest::TestObserver quiet;
  const auto start = Clock::now();
  o = ktest::RunGlobalTest(q, quiet);
  return Seconds(start);
}

// The composite run N = 199, N2 = 99 under thomas (with `slices`, its
// first slice of the first stage, and the whole run extrapolated), and
// hpp:auto (its bandwidths, then 999 simulations), on the forest.
void ForestRuns(const ktest::TestMap& tm, int threads, bool quick, int slices) {
  const int nsim = quick ? 39 : 199, composite = quick ? 9 : 99;
  ktest::TestOutcome o;
  double t = TimeTest(tm, "thomas", nsim, composite, threads, o, slices);
  const int run = o.last - o.first + 1;
  std::printf("composite run under thomas, N = %d, N2 = %d (%d curves, %d refits) on %d threads: %.0f s", nsim,
              composite, nsim * (composite + 1) + 1, nsim + 1, threads, t);
  if (slices > 0)
    std::printf(" for simulations %d to %d (%d of %d), the whole run about %.0f s", o.first, o.last, run, nsim,
                t * nsim / std::max(run, 1));
  std::printf("\n");
  std::fflush(stdout);
  auto start = Clock::now();
  const std::vector<forest::SpeciesKernel> kernels = forest::ForestKernels(ktest::ForestNull(*ktest::ParseNullModel("hpp:auto")), *tm.forest);
  const double choice = Seconds(start);
  std::vector<double> chosen;
  for (const forest::SpeciesKernel& k : kernels)
    if (!k.plants.empty()) chosen.push_back(k.sigma);
  std::sort(chosen.begin(), chosen.end());
  t = TimeTest(tm, "hpp:auto", quick ? 39 : 999, 0, threads, o);
  std::printf("hpp:auto: the bandwidths of %zu species by cross-validation %.1f s on one thread (%.3g to %.3g m, "
              "median %.3g); a whole run of %d simulations on %d threads, the choice included: %.0f s\n",
              chosen.size(), choice, chosen.front(), chosen.back(), chosen[chosen.size() / 2], quick ? 39 : 999,
              threads, t);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, forest_runs = false;
  int simulations = 999, slices = 0;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--quick") == 0) quick = true;
    else if (std::strcmp(argv[a], "--forest-runs") == 0) forest_runs = true;
    else if (std::strcmp(argv[a], "--slices") == 0 && a + 1 < argc) slices = std::max(0, std::atoi(argv[++a]));
    else if (std::strcmp(argv[a], "--simulations") == 0 && a + 1 < argc) simulations = std::max(1, std::atoi(argv[++a]));
    else {
      std::fprintf(stderr, "usage: thomas_bench [--quick] [--simulations N] [--forest-runs [--slices K]]\n");
      return 2;
    }
  }
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (forest_runs) {  // the long runs alone, not part of make bench
    bench::SyntheticForest layout;
    if (quick) layout.width = 300, layout.height = 150, layout.stems = 22500, layout.species = 60;
    ktest::TestMap tm;
    tm.forest = std::make_unique<forest::ForestMap>(bench::MakeSyntheticForest(layout));
    std::printf("thomas and hpp:auto runs on the %d-stem forest%s\n", layout.stems, quick ? " (--quick)" : "");
    ForestRuns(tm, threads, quick, slices);
    return 0;
  }
  const int maps = quick ? 20 : 200;
  std::printf("thomas null model%s\n", quick ? " (--quick: a smoke run, not a measurement)" : "");
  for (const Scene scene : {Scene::kIndependent, Scene::kAttracted, Scene::kHabitats, Scene::kFocalIndependent,
                            Scene::kFocalAttracted}) {
    const auto start = Clock::now();
    const Rates r = Calibrate(scene, maps, threads);
    std::printf("%s, %d maps, N = 39, N2 = 39, ERL at 0.05: plain p rejects %.3f, corrected p %.3f  (%.1f s)\n",
                SceneName(scene), r.maps, static_cast<double>(r.plain) / r.maps,
                static_cast<double>(r.corrected) / r.maps, Seconds(start));
    std::fflush(stdout);
  }
  if (!quick) std::printf("  (200 maps at a true rate of 0.05: 95%% of rates fall in 0.02-0.08)\n");

  bench::SyntheticForest layout;
  if (quick) layout.width = 300, layout.height = 150, layout.stems = 22500, layout.species = 60, simulations = 15;
  ktest::TestMap tm;
  tm.forest = std::make_unique<forest::ForestMap>(bench::MakeSyntheticForest(layout));
  auto start = Clock::now();
  const std::vector<forest::ThomasFit> one = ktest::FitSpecies(tm, ktest::NullModel::kThomas, {}, {}, 1);
  const double fit_one = Seconds(start);
  start = Clock::now();
  const std::vector<forest::ThomasFit> fits = ktest::FitSpecies(tm, ktest::NullModel::kThomas, {}, {}, threads);
  const double fit_all = Seconds(start);
  int fitted = 0;
  for (const forest::ThomasFit& f : fits) fitted += f.fitted ? 1 : 0;
  std::printf("fits of the %d species of %d stems (%d fitted): %.2f s on one thread, %.2f s on %d\n", layout.species,
              layout.stems, fitted, fit_one, fit_all, threads);

  ktest::NullModel thomas = ktest::NullModel::kThomas;
  thomas.fits = std::make_shared<const std::vector<forest::ThomasFit>>(fits);
  const double csr = TimeSimulations(tm, ktest::NullModel::kCsr, simulations, threads);
  const double th = TimeSimulations(tm, thomas, simulations, threads);
  std::printf("%d simulations on %d threads: csr %.1f s, thomas %.1f s (%.2fx; goal <= 2x)\n", simulations, threads,
              csr, th, th / csr);
  const double per_curve = th / simulations, per_fit = fit_one;
  std::printf("composite N = 199, N2 = 99: 199 x 99 = 19701 curves more and 199 refits: about %.0f s on %d threads\n",
              (199.0 * 99.0 * per_curve) + 199.0 * per_fit / threads, threads);
  return 0;
}
