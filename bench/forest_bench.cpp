// Benchmark of kalvor-test on forest-plot maps, far beyond kalvor's limits:
// a synthetic forest generated here (1000 m x 500 m, 250,000 stems of 300
// species with log-series abundances, each species a Thomas process),
// radii 1 to 20 m by 1, SUB mode, csr. Goals:
//   - the observed curve on one thread within 2 s;
//   - 999 csr simulations on 15 threads (fewer when the machine has fewer
//     cores) within 3 minutes, the process's peak memory within 2 GiB;
//   - twice the stems on twice the area (500,000 stems, 1000 m x 1000 m,
//     the same density) at most 2.2 times the time, for the observed curve
//     and for a simulation. (The same 500,000 stems on the first plot, twice
//     as dense, are shown too: a plot then holds twice the neighbours.)
// Each measurement runs in a child process of its own, so its peak memory
// is its own.
//
//   forest_bench [--quick] [--simulations N]
//
// --quick: a small forest and few simulations (a smoke test of the harness);
// --simulations: N instead of 999.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "bench/synthetic_forest.h"
#include "tools/forest/forest_curves.h"
#include "tools/ktest/stream.h"

namespace {

using namespace kalvor;

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `work` in a child process; returns what it returns (a time) and the
// child's peak resident memory in MiB.
std::pair<double, double> InChild(const std::function<double()>& work) {
  std::fflush(stdout);
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {-1, -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_ends[0]);
    const double value = work();
    if (::write(pipe_ends[1], &value, sizeof value) != sizeof value) _exit(1);
    _exit(0);
  }
  ::close(pipe_ends[1]);
  double value = -1;
  if (::read(pipe_ends[0], &value, sizeof value) != sizeof value) value = -1;
  ::close(pipe_ends[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return {value, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

class Stream final : public forest::RandomSource {
 public:
  Stream(std::uint64_t seed, std::uint64_t simulation) : s_(seed, simulation) {}
  double Uniform() override { return s_.NextUniform(); }
  std::uint32_t Below(std::uint32_t bound) override { return s_.NextBelow(bound); }

 private:
  ktest::SimulationStream s_;
};

std::vector<double> Radii() {
  std::vector<double> radii;
  for (int r = 1; r <= 20; ++r) radii.push_back(r);
  return radii;
}

// `count` csr simulations on `threads` threads, as kalvor-test runs them.
double Simulations(const forest::ForestCurves& curves, int count, int threads) {
  std::vector<double> values(static_cast<std::size_t>(count) * static_cast<std::size_t>(curves.points()));
  std::atomic<int> next{1};
  return Seconds([&] {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&] {
        forest::ForestCurves::Workspace w = curves.NewWorkspace();
        for (int sim; (sim = next.fetch_add(1)) <= count;) {
          Stream stream(1, static_cast<std::uint64_t>(sim));
          curves.Simulated(stream, w,
                           std::span<double>(values).subspan(static_cast<std::size_t>(sim - 1) * curves.points(),
                                                             static_cast<std::size_t>(curves.points())));
        }
      });
    for (std::thread& t : pool) t.join();
  });
}

struct Times {
  double observed = 0;    // best of a few, one thread
  double simulation = 0;  // best of a few, one thread
};

Times TimeMap(const bench::SyntheticForest& spec, int repeat) {
  const forest::ForestMap map = bench::MakeSyntheticForest(spec);
  const std::vector<double> radii = Radii();
  const forest::ForestCurves curves(map, radii, 1, {forest::ForestStatistic{}}, forest::ForestNullModel{});
  std::vector<double> out(radii.size());
  Times t{1e300, 1e300};
  forest::ForestCurves::Workspace w = curves.NewWorkspace();
  for (int r = 0; r < repeat; ++r) {
    t.observed = std::min(t.observed, Seconds([&] { curves.Observed(out); }));
    Stream stream(1, static_cast<std::uint64_t>(r + 1));
    t.simulation = std::min(t.simulation, Seconds([&] { curves.Simulated(stream, w, out); }));
  }
  return t;
}

const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  int simulations = 999;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[a], "--simulations") == 0 && a + 1 < argc) {
      simulations = std::max(1, std::atoi(argv[++a]));
    } else {
      std::fprintf(stderr, "usage: forest_bench [--quick] [--simulations N]\n");
      return 2;
    }
  }
  bench::SyntheticForest spec;
  if (quick) {
    spec.width = 300, spec.height = 150, spec.stems = 22500, spec.species = 60;
    simulations = 30;
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int threads = static_cast<int>(std::min(15u, cores));
  const int repeat = quick ? 1 : 3;

  std::printf("kalvor-test on a synthetic forest: %g m x %g m, %d stems of %d species (log-series, Thomas),\n"
              "radii 1 to 20 m by 1, SUB mode, csr%s\n\n",
              spec.width, spec.height, spec.stems, spec.species, quick ? " (--quick: a smoke run, not a measurement)" : "");

  const auto [base_time, base_peak] = InChild([&] {
    const Times t = TimeMap(spec, repeat);
    std::printf("observed curve, one thread:      %7.2f s   (goal <= 2 s: %s)\n", t.observed,
                Verdict(t.observed <= 2.0));
    std::printf("one csr simulation, one thread:  %7.2f s\n", t.simulation);
    std::fflush(stdout);
    return t.observed + t.simulation;
  });
  (void)base_peak;

  const auto [sim_time, sim_peak] = InChild([&] {
    const forest::ForestMap map = bench::MakeSyntheticForest(spec);
    const std::vector<double> radii = Radii();
    const forest::ForestCurves curves(map, radii, 1, {forest::ForestStatistic{}}, forest::ForestNullModel{});
    return Simulations(curves, simulations, threads);
  });
  std::printf("%d csr simulations, %d threads: %7.1f s   (goal <= 180 s: %s); %.1f simulations per second\n",
              simulations, threads, sim_time, Verdict(sim_time <= 180.0), simulations / sim_time);
  std::printf("peak memory of that process:     %7.0f MiB (goal <= 2048 MiB: %s)\n", sim_peak,
              Verdict(sim_peak <= 2048.0));
  std::fflush(stdout);

  // Twice the stems: on twice the area (the same density), and on the same
  // area (twice the density).
  for (const bool same_density : {true, false}) {
    bench::SyntheticForest twice = spec;
    twice.stems *= 2;
    if (same_density) twice.height *= 2;
    const auto [times, peak] = InChild([&] {
      const Times small = TimeMap(spec, repeat), large = TimeMap(twice, repeat);
      const double observed = large.observed / small.observed, simulated = large.simulation / small.simulation;
      std::printf("%d stems on %g m x %g m (%s): observed curve %.2fx, a simulation %.2fx the time of %d stems",
                  twice.stems, twice.width, twice.height, same_density ? "the same density" : "twice the density",
                  observed, simulated, spec.stems);
      if (same_density)
        std::printf(" (goal <= 2.2x: %s)", Verdict(observed <= 2.2 && simulated <= 2.2));
      std::printf("\n");
      std::fflush(stdout);
      return std::max(observed, simulated);
    });
    (void)times, (void)peak;
  }
  return 0;
}
