// Benchmark of kalvor-test on forest-plot maps, far beyond kalvor's limits:
// a synthetic forest generated here (1000 m x 500 m, 250,000 stems of 300
// species with log-series abundances, each species a Thomas process),
// radii 1 to 20 m by 1, SUB mode, csr. Goals:
//   - on one thread, the observed curve within 0.12 s and a simulation
//     within 0.10 s; 60 stages (radii 0.5 to 30 by 0.5) within 1.3 times
//     the 20-stage time;
//   - twice the stems on twice the area (500,000 stems, 1000 m x 1000 m,
//     the same density) at most 2.2 times the time, for the observed curve
//     and for a simulation. (The same 500,000 stems on the first plot, twice
//     as dense, are shown too: a plot then holds twice the neighbours.)
// With --kalvor-test, the program itself on the forest written as a CSV
// table:
//   - 999 csr simulations on 15 threads (fewer when the machine has fewer
//     cores) within 8 s, the process's peak memory within 128 MiB;
//   - 999 simulations under hpp:10, focal:1 and focal:1,hpp:10 within 1.5
//     times the csr time, with their peak memory;
//   - species:all (every species' contribution, 300 curves) from 999
//     simulations within twice the time of the Delta MCI test; the local
//     file of every centre at 5 radii within seconds; with the labels null
//     envelope of every centre's information (39 simulated maps analysed
//     again), its time a simulated map and its peak memory;
//   - species:all under focal and focal,hpp:10: each species in turn placed
//     anew 999 times (300 x 999 maps) within 1.5 times the Delta MCI test;
//   - hpp:auto: the bandwidth choice alone and with 999 simulations;
//   - a run of 199 simulations split into four shards of 3 threads each:
//     the merged parts give the bytes of the run in one process, and the
//     four shards run side by side take at most 1/0.9 of the time of one
//     shard alone (N shards on N workers within 10% of N times one shard).
// The library's measurements run in child processes of their own.
//
//   forest_bench [--quick] [--simulations N] [--kalvor-test PROGRAM] [--landscape]
//
// --quick: a small forest and few simulations (a smoke test of the harness);
// --simulations: N instead of 999; --landscape: only the landscape of
// 10,000,000 trees on every core (several minutes and GiB; with --quick a
// small one).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <malloc.h>

#include "bench/synthetic_forest.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"
#include "inference/forest_curves.h"
#include "inference/forest_run.h"
#include "inference/plant_table.h"
#include "tools/import/csv_table.h"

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

std::vector<double> Radii() {
  std::vector<double> radii;
  for (int r = 1; r <= 20; ++r) radii.push_back(r);
  return radii;
}

// 60 stages: the radii 0.5 to 30 by 0.5.
std::vector<double> SixtyRadii() {
  std::vector<double> radii;
  for (int r = 1; r <= 60; ++r) radii.push_back(0.5 * r);
  return radii;
}

struct Times {
  double observed = 0;    // best of a few, one thread
  double simulation = 0;  // best of a few, one thread
};

Times TimeMap(const bench::SyntheticForest& layout, int repeat, const std::vector<double>& radii = Radii()) {
  const forest::ForestMap map = bench::MakeSyntheticForest(layout);
  const forest::ForestCurves curves(map, radii, 1, {forest::ForestStatistic{}}, forest::ForestNullModel{});
  std::vector<double> out(radii.size());
  Times t{1e300, 1e300};
  forest::ForestCurves::Workspace w = curves.NewWorkspace();
  for (int r = 0; r < repeat; ++r) {
    t.observed = std::min(t.observed, Seconds([&] { curves.Observed(out); }));
    ktest::StreamSource stream(1, static_cast<std::uint64_t>(r + 1));
    t.simulation = std::min(t.simulation, Seconds([&] { curves.Simulated(stream, w, out); }));
  }
  return t;
}

const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

std::string ForestCsv(const forest::ForestMap& map) {
  std::string t = "x,y,species\n";
  char line[64];
  for (std::size_t i = 0; i < map.plants(); ++i) {
    std::snprintf(line, sizeof line, "%.2f,%.2f,", map.x[i], map.y[i]);
    t += line + map.names[static_cast<std::size_t>(map.species[i])] + "\n";
  }
  return t;
}

// Reading the forest's table from a file (in the page cache): the rows
// alone, then the whole table into a map of the large-map path.
void TableBench(const bench::SyntheticForest& layout, int repeat) {
  suite::support::ScratchFolder folder("forest-bench-table");
  folder.Write("forest.csv", ForestCsv(bench::MakeSyntheticForest(layout)));
  const std::string path = folder.Path("forest.csv");
  double rows_time = 1e300, table_time = 1e300;
  std::size_t rows = 0;
  for (int r = 0; r < repeat; ++r) {
    rows_time = std::min(rows_time, Seconds([&] {
      std::ifstream in(path, std::ios::binary);
      importer::CsvReader reader(in, ',');
      importer::CsvRow row;
      for (rows = 0; reader.Next(row);) ++rows;
    }));
    table_time = std::min(table_time, Seconds([&] {
      std::ifstream in(path, std::ios::binary);
      forest::PlantTableOptions options;
      options.import.duplicates = importer::Duplicates::kKeep;
      (void)forest::ReadPlantTable(in, options);
    }));
  }
  std::printf("reading the table of %zu rows (%.1f MB): rows and fields %.3f s (goal <= 0.05 s: %s), "
              "the whole table into a map %.3f s\n",
              rows - 1, static_cast<double>(std::filesystem::file_size(path)) / 1e6, rows_time,
              Verdict(rows_time <= 0.05), table_time);
  std::fflush(stdout);
}

suite::support::ProgramResult Run(const std::string& program, const suite::support::ScratchFolder& folder,
                                  std::vector<std::string> args) {
  return suite::support::RunProgram({program, std::move(args), folder.path()});
}

// kalvor-test itself on the forest as a table.
void ProgramBench(const std::string& program, const bench::SyntheticForest& layout, int simulations, int threads,
                  bool quick) {
  suite::support::ScratchFolder folder("forest-bench");
  {
    const forest::ForestMap map = bench::MakeSyntheticForest(layout);
    folder.Write("forest.csv", ForestCsv(map));
  }
  ::malloc_trim(0);
  char window[96];
  std::snprintf(window, sizeof window, "0,%g,0,%g", layout.width, layout.height);
  // Stems written to the centimetre: in the clusters a few share a position.
  const std::vector<std::string> test = {"forest.csv", "--window", window, "--radius", "1", "--max", "20",
                                         "--step", "1", "--null", "csr", "--seed", "1", "--duplicates", "keep"};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> args = test;
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };

  const auto whole = Run(program, folder, with({"--nsim", std::to_string(simulations), "--threads", std::to_string(threads)}));
  if (whole.status != 0) {
    std::printf("kalvor-test failed: %s\n", whole.err.c_str());
    return;
  }
  std::printf("kalvor-test, %d csr simulations on %d threads: %6.1f s   (goal <= 8 s: %s), peak memory %.0f MiB "
              "(goal <= 128 MiB: %s)\n",
              simulations, threads, whole.seconds, Verdict(whole.seconds <= 8.0), whole.peak_kib / 1024.0,
              Verdict(whole.peak_kib <= 128L * 1024));
  std::fflush(stdout);

  // The kernel and focal null models against csr: the same simulations
  // within 1.5 times its time. The bandwidth is 10 m; the focal species is
  // the table's first.
  for (const char* null_model : {"hpp:10", "focal:1", "focal:1,hpp:10"}) {
    std::vector<std::string> args = with({"--nsim", std::to_string(simulations), "--threads", std::to_string(threads)});
    args[std::find(args.begin(), args.end(), "csr") - args.begin()] = null_model;
    const auto r = Run(program, folder, args);
    if (r.status != 0) {
      std::printf("kalvor-test --null %s failed: %s\n", null_model, r.err.c_str());
      continue;
    }
    std::printf("kalvor-test, %d %s simulations on %d threads: %6.1f s, %.2fx csr (goal <= 1.5x: %s), peak memory "
                "%.0f MiB\n",
                simulations, null_model, threads, r.seconds, r.seconds / whole.seconds,
                Verdict(r.seconds <= 1.5 * whole.seconds), r.peak_kib / 1024.0);
    std::fflush(stdout);
  }
  // Every species at once from the same simulations, and the local file.
  const auto species = Run(program, folder, with({"--nsim", std::to_string(simulations), "--threads",
                                                  std::to_string(threads), "--statistic", "species:all",
                                                  "--species-table", "species.csv"}));
  if (species.status == 0)
    std::printf("species:all, %d simulations on %d threads: %6.1f s, %.2f x the Delta MCI test (goal <= 2: %s), peak "
                "memory %.0f MiB\n",
                simulations, threads, species.seconds, species.seconds / whole.seconds,
                Verdict(species.seconds <= 2.0 * whole.seconds), species.peak_kib / 1024.0);
  else
    std::printf("kalvor-test species:all failed: %s\n", species.err.c_str());
  // Each species in turn as the focal one: 300 species' own simulations
  // (every species' plants placed anew N times, the rest kept), against the
  // Delta MCI test of N csr simulations; uniform and by a 10 m kernel.
  for (const char* null_model : {"focal", "focal,hpp:10"}) {
    std::vector<std::string> args = with({"--nsim", std::to_string(simulations), "--threads", std::to_string(threads),
                                          "--statistic", "species:all", "--species-table", "species.csv"});
    args[std::find(args.begin(), args.end(), "csr") - args.begin()] = null_model;
    const auto r = Run(program, folder, args);
    if (r.status == 0)
      std::printf("species:all under %s, %d simulations of each species on %d threads: %6.1f s, %.2f x the Delta MCI "
                  "test (goal <= 1.5x: %s), peak memory %.0f MiB\n",
                  null_model, simulations, threads, r.seconds, r.seconds / whole.seconds,
                  Verdict(r.seconds <= 1.5 * whole.seconds), r.peak_kib / 1024.0);
    else
      std::printf("kalvor-test --null %s species:all failed: %s\n", null_model, r.err.c_str());
    std::fflush(stdout);
  }
  // hpp:auto: the bandwidth of each species by likelihood cross-validation,
  // alone (the observed curve without a simulation, less the same run
  // under csr) and with the simulations.
  {
    std::vector<std::string> curve_only = with({"--nsim", "0", "--threads", std::to_string(threads)});
    const auto plain = Run(program, folder, curve_only);
    curve_only[std::find(curve_only.begin(), curve_only.end(), "csr") - curve_only.begin()] = "hpp:auto";
    const auto chosen = Run(program, folder, curve_only);
    std::vector<std::string> args = with({"--nsim", std::to_string(simulations), "--threads", std::to_string(threads)});
    args[std::find(args.begin(), args.end(), "csr") - args.begin()] = "hpp:auto";
    const auto full = Run(program, folder, args);
    if (plain.status == 0 && chosen.status == 0 && full.status == 0)
      std::printf("hpp:auto on %d threads: the bandwidths of every species %.1f s (%.1f s against %.1f s without "
                  "them), with %d simulations %.1f s, %.2fx csr, peak memory %.0f MiB\n",
                  threads, chosen.seconds - plain.seconds, chosen.seconds, plain.seconds, simulations, full.seconds,
                  full.seconds / whole.seconds, full.peak_kib / 1024.0);
    else
      std::printf("kalvor-test --null hpp:auto failed: %s%s\n", chosen.err.c_str(), full.err.c_str());
    std::fflush(stdout);
  }
  const std::vector<std::string> few = {"--nsim", "39", "--threads", std::to_string(threads)};
  std::vector<std::string> local_args = few;
  for (const char* a : {"--local", "local.csv", "--local-radii", "4,8,12,16,20"}) local_args.push_back(a);
  const auto without = Run(program, folder, with(few));
  const auto local = Run(program, folder, with(local_args));
  std::printf("local file of every centre at 5 radii: %.1f s more than the run without it (%.1f s against %.1f s, "
              "goal: seconds: %s)\n",
              local.seconds - without.seconds, local.seconds, without.seconds,
              Verdict(local.status == 0 && local.seconds - without.seconds <= 10.0));
  std::fflush(stdout);
  // The null envelope of every centre's information under labels (every
  // centre kept): each simulated map analysed again at the 5 radii, the
  // envelope streamed in at 16 k + 16 bytes a row (k = 1 at 39 simulations).
  std::vector<std::string> labels_args = with(local_args);
  labels_args[std::find(labels_args.begin(), labels_args.end(), "csr") - labels_args.begin()] = "labels";
  std::vector<std::string> labels_plain = with(few);
  labels_plain[std::find(labels_plain.begin(), labels_plain.end(), "csr") - labels_plain.begin()] = "labels";
  const auto labels_without = Run(program, folder, labels_plain);
  const auto envelope = Run(program, folder, labels_args);
  std::printf("local file with the labels null envelope, 39 simulated maps: %.1f s more than the run without it "
              "(%.2f s a simulated map), peak memory %.0f MiB against %.0f MiB\n",
              envelope.seconds - labels_without.seconds, (envelope.seconds - labels_without.seconds) / 39.0,
              envelope.peak_kib / 1024.0, labels_without.peak_kib / 1024.0);
  std::fflush(stdout);

  // Four shards of 3 threads each against the run in one process.
  const int shards = 4, shard_threads = std::max(1, std::min(3, threads / shards));
  const int split = quick ? 39 : 199;
  const std::vector<std::string> outputs = {"-o", "table.csv", "--curves", "curves.csv", "--nsim", std::to_string(split)};
  const auto one = Run(program, folder, with(outputs));
  // Each shard in a folder of its own (a run reads its folder when it ends),
  // with the same table under the same name; the parts are merged here.
  std::vector<std::unique_ptr<suite::support::ScratchFolder>> places;
  for (int k = 1; k <= shards; ++k) {
    places.push_back(std::make_unique<suite::support::ScratchFolder>("forest-bench-shard"));
    std::filesystem::copy_file(folder.Path("forest.csv"), places.back()->Path("forest.csv"));
  }
  auto shard = [&](int k) {
    std::vector<std::string> tail = outputs;
    for (const std::string& a : {std::string("--threads"), std::to_string(shard_threads), std::string("--shard"),
                                 std::to_string(k) + "/" + std::to_string(shards), std::string("--save"),
                                 "part" + std::to_string(k) + ".ktp"})
      tail.push_back(a);
    const suite::support::ScratchFolder& place = *places[static_cast<std::size_t>(k - 1)];
    const auto r = Run(program, place, with(tail));
    if (r.status == 0) folder.Write("part" + std::to_string(k) + ".ktp", r.files.at("part" + std::to_string(k) + ".ktp"));
    return r;
  };
  const double alone = shard(1).seconds;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> side_by_side;
  for (int k = 1; k <= shards; ++k) side_by_side.emplace_back([&, k] { shard(k); });
  for (std::thread& t : side_by_side) t.join();
  const double together = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto merged = Run(program, folder, {"merge", "part1.ktp", "part2.ktp", "part3.ktp", "part4.ktp"});
  const bool same = merged.status == 0 && merged.out == one.out &&
                    merged.files.at("table.csv") == one.files.at("table.csv") &&
                    merged.files.at("curves.csv") == one.files.at("curves.csv");
  std::printf("%d simulations in %d shards of %d threads, merged: %s the bytes of one process\n", split, shards,
              shard_threads, same ? "exactly" : "NOT");
  std::printf("one shard alone %.1f s, four side by side %.1f s: %.2f of 4 x one shard's speed (goal >= 0.9 x 4: %s)\n",
              alone, together, shards * alone / together, Verdict(alone / together >= 0.9));
  std::fflush(stdout);
}

// A landscape: crown maps of 40 km2 (8 km x 5 km), 10,000,000 trees of 200
// species, generated here; the observed curve and 99 csr simulations on
// `threads` threads, in a child process whose peak memory is the figure.
// Goals: observed curve <= 10 s, 99 simulations <= 5 min, <= 4 GiB.
void LandscapeBench(int threads, bool quick) {
  bench::SyntheticForest layout;
  layout.width = quick ? 2000 : 8000, layout.height = quick ? 500 : 5000;
  layout.stems = quick ? 250000 : 10000000, layout.species = 200;
  const int simulations = quick ? 15 : 99;
  std::printf("landscape: %g m x %g m, %d trees of %d species (log-series, Thomas), radii 1 to 20 m by 1, SUB "
              "mode, csr, %d threads%s\n",
              layout.width, layout.height, layout.stems, layout.species, threads,
              quick ? " (--quick: a smoke run, not a measurement)" : "");
  std::fflush(stdout);
  const auto [seconds, peak] = InChild([&] {
    forest::ForestMap map;
    const double made = Seconds([&] { map = bench::MakeSyntheticForest(layout); });
    const std::vector<double> radii = Radii();
    const forest::ForestCurves curves(map, radii, 1, {forest::ForestStatistic{}}, forest::ForestNullModel{});
    std::vector<double> out(radii.size());
    const double observed = Seconds([&] { ktest::ForestObservedCurve(curves, threads, out); });
    std::printf("map generated in %.1f s; observed curve on %d threads: %.2f s (goal <= 10 s: %s)\n", made, threads,
                observed, Verdict(observed <= 10.0));
    std::fflush(stdout);
    std::atomic<int> next{1};
    const double simulated = Seconds([&] {
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
          forest::ForestCurves::Workspace w = curves.NewWorkspace();
          std::vector<double> curve(radii.size());
          for (int sim; (sim = next++) <= simulations;) {
            ktest::StreamSource stream(1, static_cast<std::uint64_t>(sim));
            curves.Simulated(stream, w, curve);
          }
        });
      }
      for (std::thread& t : pool) t.join();
    });
    std::printf("%d csr simulations on %d threads: %.1f s (goal <= 300 s: %s)\n", simulations, threads, simulated,
                Verdict(simulated <= 300.0));
    std::fflush(stdout);
    return observed + simulated;
  });
  (void)seconds;
  std::printf("peak memory %.0f MiB (goal <= 4096 MiB: %s)\n", peak, Verdict(peak <= 4096.0));
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, landscape = false;
  int simulations = 999;
  std::string program;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[a], "--simulations") == 0 && a + 1 < argc) {
      simulations = std::max(1, std::atoi(argv[++a]));
    } else if (std::strcmp(argv[a], "--landscape") == 0) {
      landscape = true;
    } else if (std::strcmp(argv[a], "--kalvor-test") == 0 && a + 1 < argc) {
      program = std::filesystem::absolute(argv[++a]).string();
    } else {
      std::fprintf(stderr, "usage: forest_bench [--quick] [--simulations N] [--kalvor-test PROGRAM] [--landscape]\n");
      return 2;
    }
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  if (landscape) {
    LandscapeBench(static_cast<int>(cores), quick);
    return 0;
  }
  bench::SyntheticForest layout;
  if (quick) {
    layout.width = 300, layout.height = 150, layout.stems = 22500, layout.species = 60;
    simulations = 39;
  }
  const int threads = static_cast<int>(std::min(15u, cores));
  const int repeat = quick ? 1 : 3;

  std::printf("kalvor-test on a synthetic forest: %g m x %g m, %d stems of %d species (log-series, Thomas),\n"
              "radii 1 to 20 m by 1, SUB mode, csr%s\n\n",
              layout.width, layout.height, layout.stems, layout.species,
              quick ? " (--quick: a smoke run, not a measurement)" : "");

  InChild([&] {
    TableBench(layout, repeat);
    return 0.0;
  });
  const auto [base_time, base_peak] = InChild([&] {
    const Times t = TimeMap(layout, repeat);
    std::printf("observed curve, one thread:      %7.3f s   (goal <= 0.12 s: %s)\n", t.observed,
                Verdict(t.observed <= 0.12));
    std::printf("one csr simulation, one thread:  %7.3f s   (goal <= 0.10 s: %s)\n", t.simulation,
                Verdict(t.simulation <= 0.10));
    const Times sixty = TimeMap(layout, repeat, SixtyRadii());
    std::printf("60 stages (radii 0.5 to 30 by 0.5): observed curve %.2f s (%.2fx), a simulation %.2f s (%.2fx) "
                "the 20-stage time (goal <= 1.3x: %s)\n",
                sixty.observed, sixty.observed / t.observed, sixty.simulation, sixty.simulation / t.simulation,
                Verdict(sixty.observed <= 1.3 * t.observed && sixty.simulation <= 1.3 * t.simulation));
    std::fflush(stdout);
    return t.observed + t.simulation;
  });
  (void)base_peak;

  // Twice the stems: on twice the area (the same density), and on the same
  // area (twice the density).
  for (const bool same_density : {true, false}) {
    bench::SyntheticForest twice = layout;
    twice.stems *= 2;
    if (same_density) twice.height *= 2;
    const auto [times, peak] = InChild([&] {
      const Times small = TimeMap(layout, repeat), large = TimeMap(twice, repeat);
      const double observed = large.observed / small.observed, simulated = large.simulation / small.simulation;
      std::printf("%d stems on %g m x %g m (%s): observed curve %.2fx, a simulation %.2fx the time of %d stems",
                  twice.stems, twice.width, twice.height, same_density ? "the same density" : "twice the density",
                  observed, simulated, layout.stems);
      if (same_density)
        std::printf(" (goal <= 2.2x: %s)", Verdict(observed <= 2.2 && simulated <= 2.2));
      std::printf("\n");
      std::fflush(stdout);
      return std::max(observed, simulated);
    });
    (void)times, (void)peak;
  }
  if (!program.empty()) ProgramBench(program, layout, simulations, threads, quick);
  return 0;
}
