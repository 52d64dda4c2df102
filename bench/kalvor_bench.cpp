// Benchmarks of kalvor's analysis: the plain algorithms (exchange sort, a
// scan from the leftmost plant for every plot) against the program's engine
// on generated maps, whole runs of the real program with and without
// stages, envelope runs on 1, 2, 4, ... threads, kalvor-test's simulations,
// and at the end the speed goals of the stage engine, each against the
// plain algorithm and the run with no stage. Plain timers; a figure of the
// engine in process is the best of a few repetitions, a whole run the
// median of a few.
//
//   kalvor_bench --kalvor PATH [--kalvor-test PATH] [--quick]
//   kalvor_bench --write-folders DIR
//
// --quick times fewer reference stages, smaller envelopes and fewer
// simulations (a smoke test of the harness, not a measurement).
// --write-folders writes the run folders of the goals (map and SAMP.ST$)
// into DIR and exits, for timing runs by hand.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/run/load.h"
#include "analysis/stats/engine.h"
#include "analysis/stats/stage.h"
#include "analysis/stats/workers.h"
#include "tests/reference/stage_reference.h"
#include "tests/support/point_map_text.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using kalvor::model::PointMap;
using kalvor::stats::StageResult;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Best of `repeat` timings of `work`.
double Best(int repeat, const std::function<void()>& work) {
  double best = 1e300;
  for (int r = 0; r < repeat; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, Seconds(start));
  }
  return best;
}

// ---- maps -------------------------------------------------------------------

struct MapKind {
  const char* name;
  int plants;
  int species;
  bool clustered;
};

constexpr float kSide = 1000.0f;  // the rectangle: 0..1000 x 0..1000

// The point map file, coordinates with three decimals as measured in the
// field. Clustered maps: groups of about 30 plants (spread 15) around
// random parents, each group mostly of one species.
std::string MapText(const MapKind& kind) {
  std::mt19937 rng(static_cast<unsigned>(kind.plants * 31 + kind.species));
  std::uniform_real_distribution<double> across(0.0, kSide);
  std::normal_distribution<double> spread(0.0, 15.0);
  suite::support::PointMapText text(0, kSide, 0, kSide);
  double px = 0, py = 0;
  int main_species = 1;
  for (int i = 0; i < kind.plants; ++i) {
    double x, y;
    int k;
    if (kind.clustered) {
      if (i % 30 == 0) px = across(rng), py = across(rng), main_species = 1 + static_cast<int>(rng() % kind.species);
      do {
        x = px + spread(rng), y = py + spread(rng);
      } while (x < 0 || x > kSide || y < 0 || y > kSide);
      k = rng() % 10 < 7 ? main_species : 1 + static_cast<int>(rng() % kind.species);
    } else {
      x = across(rng), y = across(rng);
      k = 1 + static_cast<int>(rng() % kind.species);
    }
    text.Add(k, x, y);
  }
  return text.Decimals(3).UnixLines().Text();
}

// The map as the program holds it after reading the file.
struct LoadedMap {
  std::unique_ptr<PointMap> map = std::make_unique<PointMap>();
  std::array<double, kalvor::model::kMaxSpecies + 1> dens{};
};

LoadedMap Load(const std::string& text) {
  LoadedMap l;
  PointMap& m = *l.map;
  std::istringstream in(text);
  in >> m.xmin >> m.xmax >> m.ymin >> m.ymax;
  m.width = static_cast<float>(static_cast<double>(m.xmax) - m.xmin);
  m.height = static_cast<float>(static_cast<double>(m.ymax) - m.ymin);
  m.area = static_cast<float>(static_cast<double>(m.width) * m.height);
  int id;
  while (in >> id && id != 0) {
    std::string x, y;
    in >> x >> y;
    m.isp[m.n] = static_cast<std::int8_t>(id);
    m.x[m.n] = std::strtof(x.c_str(), nullptr);
    m.y[m.n] = std::strtof(y.c_str(), nullptr);
    if (m.ipr[id] == 0) m.ipr[id] = 1, ++m.nsp;
    ++m.nf[id];
    ++m.n;
  }
  kalvor::run::ComputeDensities(m, l.dens);
  return l;
}

// ---- stage series -------------------------------------------------------------

struct StageSeries {
  const char* name;
  double r;
  float sm, cr;
};

const StageSeries kStages20{"20 stages", 5.0, 100.0f, 5.0f};
const StageSeries kStages300{"300 stages", 0.33, 99.0f, 0.33f};
const StageSeries kNoStage{"no stage", 200.0, 100.0f, 5.0f};  // R above SM

std::vector<double> Radii(const StageSeries& s, const PointMap& m) {
  std::array<double, kalvor::model::kMaxStages + 1> r{};
  bool too_large = false;
  const int count = kalvor::stats::StageRadii(s.r, s.sm, s.cr, m, r, &too_large);
  return std::vector<double>(r.begin(), r.begin() + count);
}

bool SameBits(const StageResult& a, const StageResult& b) {
  return a.radius == b.radius && a.plots == b.plots && a.zero_plots == b.zero_plots &&
         std::memcmp(&a.mci, &b.mci, sizeof a.mci) == 0 && std::memcmp(&a.delta, &b.delta, sizeof a.delta) == 0 &&
         std::memcmp(&a.expected, &b.expected, sizeof a.expected) == 0 &&
         std::memcmp(&a.variance, &b.variance, sizeof a.variance) == 0 &&
         std::memcmp(a.presence.data(), b.presence.data(), sizeof a.presence) == 0 &&
         std::memcmp(a.around.data(), b.around.data(), sizeof a.around) == 0 &&
         std::memcmp(a.entropy.data(), b.entropy.data(), sizeof a.entropy) == 0 &&
         std::memcmp(a.contribution.data(), b.contribution.data(), sizeof a.contribution) == 0;
}

// ---- the real program -----------------------------------------------------------

// What the goals are judged on, filled in by the benchmarks. Index [map]
// [series: 0 for 20 stages, 1 for 300] [mode: 0 SUB, 1 FULL].
struct Figures {
  double plain[3][2][2] = {};  // plain rank order and stages, in process
  double run[3][2][2] = {};    // whole run, one thread
  double none[3] = {};         // whole run with no stage, one thread
  double run_all[3][2][2] = {};  // the same on every core
  double none_all[3] = {};
  double envelope = 0;         // envelope of 99 maps of the clustered map, 20 stages, every core
  double envelope_none = 0;    // the same with no stage
  int envelope_maps = 0;
  double ktest = 0;            // kalvor-test, 2,499 simulations of the clustered map, 8 threads
  int ktest_threads = 0;
  int ktest_sims = 0;
  long peak_kib = 0;           // the largest resident size of every program run
};

struct RunFigures {
  double seconds = 0;
  long peak_kib = 0;  // largest resident size of the run
  std::string output;  // console, report and graph data, to compare runs
};

// Runs kalvor in `folder` with KALVOR_THREADS = threads; the median time of
// `repeat` runs and the largest peak memory.
RunFigures TimeKalvorRun(const std::string& kalvor, const fs::path& folder, int threads, int repeat,
                         Figures& figures) {
  RunFigures f;
  std::vector<double> times;
  for (int r = 0; r < repeat; ++r) {
    const suite::support::ProgramResult run =
        suite::support::RunProgram({kalvor, {}, folder, {}, {"KALVOR_THREADS=" + std::to_string(threads)}});
    if (run.status != 0) {
      std::fprintf(stderr, "kalvor failed in %s (status %d, signal %d)\n", folder.c_str(), run.status, run.signal);
      std::exit(1);
    }
    times.push_back(run.seconds);
    f.peak_kib = std::max(f.peak_kib, run.peak_kib);
    f.output = run.out + run.files.at("report.txt") + (run.files.count("graph.dat") ? run.files.at("graph.dat") : "");
  }
  std::sort(times.begin(), times.end());
  f.seconds = times[times.size() / 2];
  figures.peak_kib = std::max(figures.peak_kib, f.peak_kib);
  return f;
}

void WriteRunFolder(const fs::path& folder, const std::string& map_text, const std::string& record1, int ifsub) {
  fs::create_directories(folder);
  suite::support::WriteFiles(
      folder, {{"map.dat", map_text},
               {"SAMP.ST$", record1 + "\n" + std::to_string(ifsub) + "\nbenchmark\nmap.dat\nrank.dat\ngraph.dat\nreport.txt\n"}});
}

std::string Record1(int ia, const StageSeries& s) {
  std::ostringstream r;
  r << ia << (ia == 0 ? " 1" : " 0") << " 7 " << s.r << ' ' << s.sm << ' ' << s.cr;
  return r.str();
}

// ---- the benchmarks --------------------------------------------------------------

struct Options {
  std::string kalvor;
  std::string kalvor_test;
  std::string write_folders;
  bool quick = false;
};

// The map whose tables are the largest kalvor holds (for the peak memory).
constexpr MapKind kLargestTables{"14,999 plants, 100 sp, uniform", 14999, 100, false};

// The folders of the goal runs, the same runs with no stage, and the
// envelope with the largest tables.
void WriteGoalFolders(const fs::path& dir, const std::vector<std::string>& texts) {
  WriteRunFolder(dir / "clustered-20", texts[1], Record1(0, kStages20), 1);
  WriteRunFolder(dir / "clustered-300", texts[1], Record1(0, kStages300), 1);
  WriteRunFolder(dir / "clustered-none", texts[1], Record1(0, kNoStage), 1);
  WriteRunFolder(dir / "uniform50-20", texts[2], Record1(0, kStages20), 1);
  WriteRunFolder(dir / "uniform50-none", texts[2], Record1(0, kNoStage), 1);
  WriteRunFolder(dir / "envelope-20", texts[1], Record1(99, kStages20), 1);
  WriteRunFolder(dir / "envelope-none", texts[1], Record1(99, kNoStage), 1);
  WriteRunFolder(dir / "largest-envelope", MapText(kLargestTables), Record1(30, kStages20), 1);
}



// (a) the plain algorithms against (b) the engine, in this process, one thread.
void CompareWithReference(const Options& o, const std::vector<MapKind>& maps, const std::vector<std::string>& texts,
                          Figures& figures) {
  std::printf("\n(a) plain algorithms against (b) the engine, one thread, in process\n");
  std::printf("    reference = exchange sort + scan from the leftmost plant for every plot\n");
  std::printf("    engine    = stable sort + first stages per centre and species, then one walk per stage\n");
  const int sample = o.quick ? 4 : 20;
  std::printf("    300-stage reference: %d stages spread over the radii timed, scaled by 300/%d\n\n", sample, sample);
  std::printf("%-30s %-10s %-5s %10s %10s %10s %10s %9s %9s\n", "map", "stages", "mode", "ref rank", "ref stages",
              "eng rank", "eng stages", "ratio", "stg ratio");
  for (std::size_t mi = 0; mi < maps.size(); ++mi) {
    const LoadedMap l = Load(texts[mi]);
    const PointMap& m = *l.map;
    std::vector<std::int16_t> idx(static_cast<std::size_t>(m.n));
    const double ref_rank = Best(1, [&] { kalvor::reference::ExchangeSortRankOrder(m, idx); });
    const double eng_rank = Best(3, [&] { kalvor::run::ComputeRankOrder(m, idx); });
    for (const StageSeries* st : {&kStages20, &kStages300}) {
      const std::vector<double> radii = Radii(*st, m);
      for (int ifsub : {1, 0}) {
        const kalvor::stats::PassInput in{&m, l.dens.data(), idx.data(), ifsub};
        std::vector<StageResult> fast(radii.size());
        const double eng = Best(3, [&] { kalvor::stats::ComputeStages(in, radii, fast, nullptr); });
        // The reference on all stages, or on a sample spread over the radii.
        std::vector<int> timed;
        const int count = static_cast<int>(radii.size());
        const int n = std::min(count, count <= 20 ? count : sample);
        for (int t = 0; t < n; ++t) timed.push_back(static_cast<int>((t + 0.5) * count / n));
        StageResult plain;
        bool same = true;
        const auto start = std::chrono::steady_clock::now();
        for (int s : timed) {
          plain = StageResult{};
          kalvor::reference::ComputeStageReference(in, radii[s], plain);
          same = same && SameBits(plain, fast[s]);
        }
        const double ref = Seconds(start) * count / n;
        if (!same) {
          std::fprintf(stderr, "engine and reference differ on %s, %s\n", maps[mi].name, st->name);
          std::exit(1);
        }
        figures.plain[mi][st == &kStages20 ? 0 : 1][ifsub == 1 ? 0 : 1] = ref_rank + ref;
        std::printf("%-30s %-10s %-5s %9.3fs %9.2fs%s %9.4fs %9.4fs %8.0fx %8.0fx\n", maps[mi].name, st->name,
                    ifsub == 1 ? "SUB" : "FULL", ref_rank, ref, n < count ? "*" : " ", eng_rank, eng,
                    (ref_rank + ref) / (eng_rank + eng), ref / eng);
        std::fflush(stdout);
      }
    }
  }
  std::printf("    * scaled from the sample; every timed reference stage equals the engine's bit for bit\n");
  std::printf("    ratio = (ref rank + ref stages) / (eng rank + eng stages); stg ratio = stages only\n");
}

// Whole runs of the program: with the stages against the same run without any.
void WholeRuns(const Options& o, const fs::path& temp, const std::vector<MapKind>& maps,
               const std::vector<std::string>& texts, int cores, Figures& figures) {
  std::printf("\n(c) whole runs of kalvor on one map: reading, ranking, stages, report, summary tables\n");
  std::printf("    against the same run with no stage (radius above the largest)\n\n");
  std::printf("%-32s %-10s %-5s %7s %10s %10s %9s %10s\n", "map", "stages", "mode", "threads", "run", "no stage",
              "run/none", "peak mem");
  const StageSeries& none = kNoStage;
  // Runs of a few ms move with whatever else the machine does: many of them.
  const int repeat = o.quick ? 2 : 21;
  for (std::size_t mi = 0; mi < maps.size(); ++mi) {
    const fs::path base = temp / ("whole" + std::to_string(mi));
    WriteRunFolder(base / "none", texts[mi], Record1(0, none), 1);
    std::array<double, 2> baseline{};
    for (int t = 0; t < 2; ++t) baseline[t] = TimeKalvorRun(o.kalvor, base / "none", t == 0 ? 1 : cores, repeat, figures).seconds;
    figures.none[mi] = baseline[0];
    figures.none_all[mi] = baseline[1];
    for (const StageSeries* st : {&kStages20, &kStages300}) {
      for (int ifsub : {1, 0}) {
        const fs::path folder =
            base / ((st == &kStages20 ? "stages20-" : "stages300-") + std::to_string(ifsub));
        WriteRunFolder(folder, texts[mi], Record1(0, *st), ifsub);
        std::string first;
        for (int t = 0; t < 2; ++t) {
          const int threads = t == 0 ? 1 : cores;
          const RunFigures with = TimeKalvorRun(o.kalvor, folder, threads, repeat, figures);
          if (first.empty()) first = with.output;
          if (with.output != first) {
            std::fprintf(stderr, "output on %d threads differs from one thread\n", threads);
            std::exit(1);
          }
          (t == 0 ? figures.run : figures.run_all)[mi][st == &kStages20 ? 0 : 1][ifsub == 1 ? 0 : 1] = with.seconds;
          std::printf("%-32s %-10s %-5s %7d %9.4fs %9.4fs %8.1fx %7.1f MiB\n", maps[mi].name, st->name,
                      ifsub == 1 ? "SUB" : "FULL", threads, with.seconds, baseline[t], with.seconds / baseline[t],
                      with.peak_kib / 1024.0);
          std::fflush(stdout);
        }
      }
    }
  }
  std::printf("    median of %d runs each; the output on all threads equals the one-thread output byte for byte\n",
              repeat);
}

// `goal`: the envelope of the goals (its figure on every core is kept).
void EnvelopeRuns(const Options& o, const fs::path& temp, const MapKind& kind, const std::string& text,
                  const StageSeries& st, int cores, bool goal, Figures& figures) {
  const int maps = o.quick ? 9 : 99;
  std::printf("\n(d) envelope run of %d simulated maps, %s, %s (SUB), whole runs of kalvor\n\n", maps, kind.name,
              st.name);
  std::printf("%8s %10s %9s %11s %10s\n", "threads", "run", "speed-up", "per thread", "peak mem");
  const fs::path folder = temp / ("envelope-" + std::string(st.name) + "-" + std::to_string(kind.species));
  WriteRunFolder(folder, text, Record1(maps, st), 1);
  std::vector<int> counts{1, 2, 4, 8};
  counts.erase(std::remove_if(counts.begin(), counts.end(), [&](int t) { return t > cores; }), counts.end());
  if (counts.back() != cores) counts.push_back(cores);
  double one = 0;
  std::string first;
  for (int threads : counts) {
    const RunFigures f = TimeKalvorRun(o.kalvor, folder, threads, threads == 1 ? 1 : 5, figures);
    if (threads == 1) one = f.seconds, first = f.output;
    if (f.output != first) {
      std::fprintf(stderr, "envelope on %d threads differs from one thread\n", threads);
      std::exit(1);
    }
    std::printf("%8d %9.3fs %8.2fx %10.2f %7.1f MiB\n", threads, f.seconds, one / f.seconds,
                one / f.seconds / threads, f.peak_kib / 1024.0);
    std::fflush(stdout);
    if (threads == cores && goal) figures.envelope = f.seconds, figures.envelope_maps = maps;
  }
  // The file work of a pass (reading the map, writing and reading back
  // RANVER.D$$, ranking) stays on one thread, in order.
  const fs::path bare = temp / ("envelope-none-" + std::string(st.name) + "-" + std::to_string(kind.species));
  WriteRunFolder(bare, text, Record1(maps, kNoStage), 1);
  const RunFigures io = TimeKalvorRun(o.kalvor, bare, 1, 1, figures);
  const RunFigures io_all = TimeKalvorRun(o.kalvor, bare, cores, 3, figures);
  if (goal) figures.envelope_none = io_all.seconds;
  std::printf("    the same run with no stage (the file work of the passes alone): %.3fs on one thread, %.3fs on %d\n",
              io.seconds, io_all.seconds, cores);
  std::printf("    the envelope on every thread count equals the one-thread envelope byte for byte\n");
}

// The largest tables: 14,999 plants of 100 species.
void LargestTables(const Options& o, const fs::path& temp, int cores, Figures& figures) {
  const std::string text = MapText(kLargestTables);
  std::printf("\n(e) peak memory with the largest tables: %s, all %d threads\n\n", kLargestTables.name, cores);
  struct Run {
    const char* what;
    int ia;
    const StageSeries* stages;
  };
  const Run runs[] = {{"single map, 300 stages", 0, &kStages300},
                      {o.quick ? "envelope of 4 maps, 20 stages" : "envelope of 30 maps, 20 stages", o.quick ? 4 : 30,
                       &kStages20}};
  for (const Run& r : runs) {
    const fs::path folder = temp / ("largest-" + std::to_string(r.ia));
    WriteRunFolder(folder, text, Record1(r.ia, *r.stages), 1);
    const RunFigures f = TimeKalvorRun(o.kalvor, folder, cores, 1, figures);
    std::printf("%-32s %9.3fs %7.1f MiB\n", r.what, f.seconds, f.peak_kib / 1024.0);
    std::fflush(stdout);
  }
}

// kalvor-test on the clustered map at the 20 stages, whole runs.
void KalvorTestRuns(const Options& o, const fs::path& temp, const std::string& text, int cores, Figures& figures) {
  if (o.kalvor_test.empty()) return;
  const int threads = std::min(8, cores);
  const int sims = o.quick ? 99 : 2499;
  const fs::path folder = temp / "kalvor-test";
  fs::create_directories(folder);
  suite::support::WriteFiles(folder, {{"map.dat", text}});
  std::printf("\n(f) kalvor-test, %d simulations (csr) of the clustered map, %s, %d threads, whole runs\n\n", sims,
              kStages20.name, threads);
  std::vector<double> times;
  for (int r = 0; r < (o.quick ? 1 : 3); ++r) {
    std::ostringstream radius, max, step;
    radius << kStages20.r, max << kStages20.sm, step << kStages20.cr;
    const suite::support::ProgramResult run = suite::support::RunProgram(
        {o.kalvor_test,
         {"--radius", radius.str(), "--max", max.str(), "--step", step.str(), "--threads", std::to_string(threads),
          "--nsim", std::to_string(sims), "map.dat"},
         folder});
    if (run.status != 0) {
      std::fprintf(stderr, "kalvor-test failed (status %d): %s\n", run.status, run.err.c_str());
      std::exit(1);
    }
    times.push_back(run.seconds);
    figures.peak_kib = std::max(figures.peak_kib, run.peak_kib);
    std::printf("%9.3fs %7.1f MiB\n", run.seconds, run.peak_kib / 1024.0);
    std::fflush(stdout);
  }
  std::sort(times.begin(), times.end());
  figures.ktest = times[times.size() / 2];
  figures.ktest_threads = threads;
  figures.ktest_sims = sims;
}

// The speed goals of the stage engine, each figure against the plain
// algorithm (its rank order and stages in process, plus the same run with
// no stage for the reading and writing) and against the run with no stage.
void PrintGoals(const std::vector<MapKind>& maps, int cores, const Figures& figures) {
  std::printf("\n(g) goals, whole runs of kalvor on one thread unless said (medians)\n");
  std::printf("    plain = plain rank order and stages in process + the run with no stage\n\n");
  std::printf("%-52s %9s %9s %9s %9s %12s %s\n", "run", "kalvor", "plain", "x plain", "no stage", "x no stage",
              "goal");
  auto row = [&](int mi, int series, const char* goal, double at_least_plain, double at_most_none) {
    const double run = figures.run[mi][series][0];
    const double plain = figures.plain[mi][series][0] + figures.none[mi];
    const double none = figures.none[mi];
    const bool met = plain / run >= at_least_plain && (at_most_none <= 0 || run / none <= at_most_none);
    char what[96];
    std::snprintf(what, sizeof what, "%s, %s SUB", maps[mi].name, series == 0 ? kStages20.name : kStages300.name);
    std::printf("%-52s %8.4fs %8.2fs %8.0fx %8.4fs %11.1fx %s: %s\n", what, run, plain, plain / run, none,
                run / none, goal, met ? "met" : "NOT met");
  };
  row(1, 0, ">= 120x plain, <= 1.5x no stage", 120, 1.5);
  row(1, 1, ">= 500x plain", 500, 0);
  row(2, 0, ">= 60x plain", 60, 0);
  std::printf("%s, %s SUB, %d threads: %.4fs, no stage %.4fs, %.2fx; goal <= 1.5x: %s\n", maps[1].name,
              kStages20.name, cores, figures.run_all[1][0][0], figures.none_all[1],
              figures.run_all[1][0][0] / figures.none_all[1],
              figures.run_all[1][0][0] <= 1.5 * figures.none_all[1] ? "met" : "NOT met");
  if (figures.envelope_maps > 0)
    std::printf("envelope of %d maps of the clustered map, %s, %d threads: %.3fs (no stage %.3fs); goal <= 0.12s: "
                "%s\n",
                figures.envelope_maps, kStages20.name, cores, figures.envelope, figures.envelope_none,
                figures.envelope_maps != 99 ? "not judged (fewer maps)"
                : figures.envelope <= 0.12  ? "met"
                                            : "NOT met");
  if (figures.ktest_sims > 0)
    std::printf("kalvor-test, %d simulations of the clustered map, %d threads: %.2fs; goal <= 10s: %s\n",
                figures.ktest_sims, figures.ktest_threads, figures.ktest,
                figures.ktest_sims != 2499 ? "not judged (fewer simulations)"
                : figures.ktest <= 10      ? "met"
                                           : "NOT met");
  std::printf("peak memory of every run above: %.1f MiB; goal < 64 MiB for kalvor: %s\n", figures.peak_kib / 1024.0,
              figures.peak_kib < 64 * 1024 ? "met" : "NOT met");
  std::printf("output identical at every thread count: checked on every run above (the bench stops otherwise)\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--kalvor") == 0 && a + 1 < argc) {
      o.kalvor = fs::absolute(argv[++a]).string();
    } else if (std::strcmp(argv[a], "--kalvor-test") == 0 && a + 1 < argc) {
      o.kalvor_test = fs::absolute(argv[++a]).string();
    } else if (std::strcmp(argv[a], "--write-folders") == 0 && a + 1 < argc) {
      o.write_folders = argv[++a];
    } else if (std::strcmp(argv[a], "--quick") == 0) {
      o.quick = true;
    } else {
      std::fprintf(stderr, "usage: kalvor_bench --kalvor PATH [--kalvor-test PATH] [--quick] | --write-folders DIR\n");
      return 2;
    }
  }
  if (o.kalvor.empty() && o.write_folders.empty()) {
    std::fprintf(stderr, "usage: kalvor_bench --kalvor PATH [--quick]\n");
    return 2;
  }
  const int cores = kalvor::stats::ThreadCount(nullptr, std::thread::hardware_concurrency());
  std::printf("kalvor benchmarks: %d cores (hardware concurrency)\n", cores);
  std::printf("maps in a %.0f x %.0f rectangle; %s: radius %.2f to %.2f by %.2f; %s: %.2f to %.2f by %.2f\n", kSide,
              kSide, kStages20.name, kStages20.r, kStages20.sm, kStages20.cr, kStages300.name, kStages300.r,
              kStages300.sm, kStages300.cr);

  const std::vector<MapKind> maps = {
      {"14,999 plants, 10 sp, uniform", 14999, 10, false},
      {"14,999 plants, 20 sp, clustered", 14999, 20, true},
      {"5,000 plants, 50 sp, uniform", 5000, 50, false},
  };
  std::vector<std::string> texts;
  for (const MapKind& m : maps) texts.push_back(MapText(m));
  if (!o.write_folders.empty()) {
    WriteGoalFolders(o.write_folders, texts);
    return 0;
  }

  const suite::support::ScratchFolder scratch("kalvor-bench");
  const fs::path& temp = scratch.path();

  Figures figures;
  CompareWithReference(o, maps, texts, figures);
  WholeRuns(o, temp, maps, texts, cores, figures);
  EnvelopeRuns(o, temp, maps[1], texts[1], kStages20, cores, true, figures);
  EnvelopeRuns(o, temp, maps[0], texts[0], kStages300, cores, false, figures);
  LargestTables(o, temp, cores, figures);
  KalvorTestRuns(o, temp, texts[1], cores, figures);
  PrintGoals(maps, cores, figures);
  return 0;
}
