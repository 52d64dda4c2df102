#include "tools/ktest/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/stats/stage.h"
#include "tools/common/atomic_file.h"
#include "tools/common/text.h"
#include "tools/forest/lattice.h"
#include "tools/forest/part_file.h"
#include "tools/ktest/forest_run.h"
#include "tools/ktest/progress.h"
#include "tools/ktest/report.h"
#include "tools/ktest/simulate.h"
#include "tools/ktest/test_map.h"

namespace kalvor::ktest {
namespace {

// Every curve is kept for the ranks, and written out whole: at most this
// many values in all (80 MB of curves, about 200 MB of --curves text).
constexpr long long kMaxCurveValues = 10'000'000;

// One line on standard error; names from the command line may hold control
// bytes, which are shown escaped.
int Fail(std::FILE* err, const std::string& message, int status = kStatusFailed) {
  std::fprintf(err, "kalvor-test: %s\n", tools::EscapeControls(message).c_str());
  return status;
}

// What a path names: the file itself when it exists (so that links to one
// file compare equal), else the path made absolute and plain.
std::string FileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  std::error_code error;
  const std::filesystem::path plain = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
  return error ? path : plain.string();
}

// Whether `path` can be written at the end: its folder exists and takes new
// files, and it is no folder itself. Checked before the long simulation.
std::string WritableTarget(const std::string& path) {
  if (path.back() == '/') return "not a file name: " + path;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path + " is a folder";
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return "cannot write in the folder " + folder + ": " + std::strerror(errno);
  return "";
}

std::vector<const std::string*> Outputs(const TestConfig& c) {
  std::vector<const std::string*> outputs;
  for (const std::string* path : {&c.table_path, &c.curves_path, &c.graph_path})
    if (!path->empty()) outputs.push_back(path);
  return outputs;
}

// Outputs that are the point map, or one file under two names (links):
// wrong usage.
std::string SameFiles(const TestConfig& c) {
  const std::string map_id = FileIdentity(c.map_path);
  const std::vector<const std::string*> outputs = Outputs(c);
  for (std::size_t a = 0; a < outputs.size(); ++a) {
    const std::string id = FileIdentity(*outputs[a]);
    if (id == map_id) return *outputs[a] + " is the point map itself";
    for (std::size_t b = a + 1; b < outputs.size(); ++b)
      if (id == FileIdentity(*outputs[b])) return *outputs[a] + " and " + *outputs[b] + " are the same file";
  }
  return "";
}

std::string RadiusText(double radius) { return FormatRadius(radius); }

// Why a map's statistic is undefined at a radius: no plant is far enough
// from the edges to be a plot centre, or (`centres`) every plot there has a
// combination of probability 0.
std::string UndefinedAt(const TestConfig& c, double radius, bool centres) {
  const std::string r = RadiusText(radius);
  return (centres ? "has only plots whose combination has probability 0 (in single precision) at radius " + r
                  : "has no plot centre at radius " + r + " (no plant lies at least " + r + " from every edge)") +
         ", so " + c.statistic.Describe() + " is undefined there";
}

// Writes the files; "" or the reason one could not be written.
std::string WriteFiles(const std::vector<tools::PendingFile>& files) {
  try {
    tools::WriteFilesAtomically(files);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// The progress bar: redrawn in place on a terminal, a line every few
// seconds in a log.
class Progress {
 public:
  Progress(const TestConfig& c, int total, std::FILE* err, bool terminal)
      : err_(err), total_(total), terminal_(terminal),
        on_(c.progress == ProgressBar::kOn || (c.progress == ProgressBar::kAuto && terminal)),
        start_(std::chrono::steady_clock::now()) {
    hook_.interval_seconds = terminal ? 0.2 : 5.0;
    hook_.report = [this](int done) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      std::fprintf(err_, terminal_ ? "\r%s" : "%s\n", ProgressLine(done, total_, elapsed).c_str());
      std::fflush(err_);
    };
  }
  const ProgressHook* hook() const { return on_ ? &hook_ : nullptr; }
  void Clear() {
    if (!on_ || !terminal_) return;
    std::fprintf(err_, "\r%*s\r", 80, "");
    std::fflush(err_);
  }

 private:
  std::FILE* err_;
  int total_;
  bool terminal_;
  bool on_;
  std::chrono::steady_clock::time_point start_;
  ProgressHook hook_;
};

}  // namespace

namespace {

// The species of a statistic named or numbered on the command line, found
// in the map: "" or the error.
std::string ResolveSpecies(Statistic& s, const TestMap& m) {
  if (s.kind != Statistic::Kind::kSpecies) return "";
  const std::string option = "--statistic " + s.OptionText();
  if (s.species == 0) {
    const auto at = std::find(m.names.begin(), m.names.end(), s.name);
    if (at == m.names.end())
      return option + ": " + (m.names.empty() ? "a point map file numbers its species; give the number"
                                              : "the table has no species of that name");
    s.species = static_cast<int>(at - m.names.begin()) + 1;
  }
  if (s.species > m.species())
    return option + ": the map has species 1.." + std::to_string(m.species()) + " only";
  if (!m.names.empty()) s.name = m.names[static_cast<std::size_t>(s.species - 1)];
  return "";
}

// What a one-process run reports of the undefined simulations, from their
// curves (NaN where a stage is undefined).
SimulationFailure UndefinedIn(const CurveSet& set, int stages, bool stop_at_undefined) {
  SimulationFailure failure;
  for (int c = 1; c <= set.simulations(); ++c) {
    const std::span<const double> curve = set.curve(c);
    const auto nan = std::find_if(curve.begin(), curve.end(), [](double v) { return std::isnan(v); });
    if (nan == curve.end()) continue;
    if (failure.count++ == 0) {
      failure.simulation = c;
      failure.stage = static_cast<int>(nan - curve.begin()) % stages;
    }
    if (stop_at_undefined) break;
  }
  return failure;
}

// Why the map cannot be tested under the options, or "". `outside`: the
// plants outside the rectangle that the null model moves inside (kalvor's
// maps; a table's plants all lie in its window).
std::string MapProblem(const TestConfig& c, const TestMap& tm, const std::vector<double>& radii, std::FILE* err,
                       int& outside) {
  // Without a simulation (--nsim 0) the null model plays no part.
  const bool simulated = c.nsim > 0;
  if (tm.forest) {
    const forest::ForestMap& fm = *tm.forest;
    if (const auto refusal = forest::NullModelRefusal(ForestNull(c.null_model), fm); refusal && simulated)
      return "--null " + NullModelName(c.null_model) + ": " + *refusal;
    const forest::Box& b = fm.window.bounds();
    for (double radius : radii)
      if (2.0 * radius >= b.xmax - b.xmin || 2.0 * radius >= b.ymax - b.ymin)
        return "PLOTS TOO LARGE: at radius " + RadiusText(radius) +
               " the plots are as wide as the window or wider; choose a smaller --max";
    return "";
  }
  const model::PointMap& map = *tm.kalvor.map;
  if (std::string problem = NullModelProblem(c.null_model, map); !problem.empty() && simulated) return problem;
  outside = simulated ? PlantsMovedInside(c.null_model, map) : 0;
  if (outside > 0 && !c.allow_outside)
    return c.map_path + ": " + std::to_string(outside) + " of " + std::to_string(map.n) +
           " plants lie outside the rectangle, and --null " + NullModelName(c.null_model) +
           " puts every simulated plant inside, so the test would find that difference alone; "
           "correct the map, use --null labels, or go on with --allow-outside";
  if (outside > 0)
    std::fprintf(err, "kalvor-test: warning: %d plants lie outside the rectangle (--allow-outside)\n", outside);
  // The stages exactly as kalvor runs them.
  for (double radius : radii)
    if (stats::PlotsTooLarge(map, radius))
      return "PLOTS TOO LARGE: at radius " + RadiusText(radius) +
             " the plots are as wide as the rectangle or wider; choose a smaller --max";
  return "";
}

// How a table's distances at a stage radius are decided; on kalvor's path,
// with the plants that have another at exactly a stage radius.
GridFacts GridOf(const TestConfig& c, const TestMap& tm, const std::vector<double>& radii,
                 const forest::ForestCurves* curves) {
  GridFacts g;
  if (!tm.resolution) return g;
  g.given = c.resolution.has_value();
  if (curves != nullptr) {
    g.exponent = tm.resolution;
    g.rule = curves->lattice() ? GridFacts::Rule::kExact : GridFacts::Rule::kDoubles;
    return g;
  }
  forest::Box box{tm.written.front().x, tm.written.front().x, tm.written.front().y, tm.written.front().y};
  for (const forest::Point& p : tm.written) {
    box.xmin = std::min(box.xmin, p.x), box.xmax = std::max(box.xmax, p.x);
    box.ymin = std::min(box.ymin, p.y), box.ymax = std::max(box.ymax, p.y);
  }
  const std::optional<forest::Lattice> lattice = forest::Lattice::For(*tm.resolution, box, radii.back());
  if (!lattice) return g;  // too fine to find the pairs exactly: nothing said
  g.exponent = tm.resolution;
  const forest::RadiusTies ties = forest::TiesAtRadii(tm.written, *lattice, radii);
  g.tied_plants = ties.plants;
  g.tied_radii = ties.radii;
  return g;
}

// Every file complete in a temporary before any is put in place, then the
// summary.
int WriteOutputs(const std::vector<tools::PendingFile>& files, const std::string& summary, std::FILE* out,
                 std::FILE* err) {
  const std::string error = WriteFiles(files);
  std::fputs(summary.c_str(), out);
  std::fflush(out);
  if (!error.empty()) return Fail(err, error);
  return kStatusDone;
}

// --nsim 0: the observed curve in the summary and in the files asked for,
// and no test.
int WriteObservedCurve(TestReport& report, std::FILE* out, std::FILE* err) {
  const TestConfig& c = *report.config;
  for (int p = 0; p < report.curves->points(); ++p)
    if (c.InTest(report.radii[p % report.stages()]) && !std::isnan(report.curves->at(0, p)))
      report.results.used.push_back(p);
  std::vector<tools::PendingFile> files;
  if (!c.curves_path.empty()) files.push_back({c.curves_path, CurvesCsv(report, 0)});
  if (!c.table_path.empty()) files.push_back({c.table_path, ObservedTableCsv(report)});
  if (!c.graph_path.empty()) files.push_back({c.graph_path, ObservedEnvelopeFileText(report)});
  return WriteOutputs(files, ObservedSummaryText(report), out, err);
}

// Saves the simulated curves of a slice as its part; "" or the error.
std::string SavePart(const TestConfig& c, const TestMap& tm, const CurveSet& curves) {
  forest::RunPart part;
  part.run = {c.command, tm.inputs, c.nsim, c.slices, curves.points()};
  part.slice = c.slice;
  for (int sim = 1; sim <= curves.simulations(); ++sim) {
    const std::span<const double> curve = curves.curve(sim);
    part.curves.insert(part.curves.end(), curve.begin(), curve.end());
  }
  return WriteFiles({{c.save_path, forest::PartText(part)}});
}

}  // namespace

int RunKalvorTest(const TestConfig& options, std::FILE* out, std::FILE* err, bool terminal, const GivenCurves* given) {
  TestMapLoad load = LoadTestMap(options, options.slices > 0 || given != nullptr);
  if (!load.error.empty()) return Fail(err, load.error);
  const TestMap& tm = load.map;
  if (given != nullptr && given->inputs != tm.inputs)
    return Fail(err, options.map_path + (options.window_path.empty() ? "" : " or " + options.window_path) +
                         " is not the file the parts were computed from (its SHA-256 differs)");
  for (const std::string& note : tm.notes) std::fprintf(err, "kalvor-test: %s\n", tools::EscapeControls(note).c_str());
  TestConfig c = options;
  if (const std::string problem = ResolveSpecies(c.statistic, tm); !problem.empty()) return Fail(err, problem);

  const std::vector<double> radii = StageRadii(c.radius, c.max, c.step);
  int outside = 0;
  if (const std::string problem = MapProblem(c, tm, radii, err, outside); !problem.empty()) return Fail(err, problem);
  const std::vector<Statistic> parts = CurveParts(c.statistic, tm.species(), tm.names);
  const long long points = static_cast<long long>(parts.size()) * static_cast<long long>(radii.size());
  if (static_cast<long long>(c.nsim + 1) * points > kMaxCurveValues)
    return Fail(err,
                std::to_string(c.nsim + 1) + " curves of " + std::to_string(points) +
                    " values are more than kalvor-test keeps (" + std::to_string(kMaxCurveValues) +
                    "); choose fewer simulations or radii",
                kStatusUsage);
  const bool split = c.slices > 0;
  if (const std::string problem = SameFiles(c); !problem.empty()) return Fail(err, problem, kStatusUsage);
  std::vector<const std::string*> targets = split ? std::vector<const std::string*>{&c.save_path} : Outputs(c);
  for (const std::string* path : targets)
    if (const std::string problem = WritableTarget(*path); !problem.empty()) return Fail(err, problem);

  // A split run computes the simulations of its slice only.
  const auto [first, last] = split ? forest::SliceRange(c.nsim, c.slices, c.slice) : std::pair<int, int>{1, c.nsim};
  CurveSet curves(static_cast<int>(points), last - first + 1);
  SimulationPlan plan;
  std::unique_ptr<forest::ForestCurves> forest_curves;
  if (tm.forest) {
    forest_curves = std::make_unique<forest::ForestCurves>(*tm.forest, radii, c.ifsub, ForestParts(parts),
                                                           ForestNull(c.null_model));
    ForestObservedCurve(*forest_curves, c.threads, curves.curve(0));
  } else {
    plan.observed = tm.kalvor.map.get();
    plan.dens = tm.kalvor.dens.data();
    plan.ifsub = c.ifsub;
    plan.radii = radii;
    plan.statistic = c.statistic;
    plan.null_model = c.null_model;
    plan.seed = c.seed;
    plan.threads = c.threads;
    plan.stop_at_undefined = c.stop_at_undefined;
    plan.first_simulation = first;
    ObservedCurve(plan, curves.curve(0));
  }
  TestReport report;
  report.config = &c;
  report.map = {tm.plants(), tm.species(), tm.Window(), tm.names};
  report.radii = radii;
  report.parts = parts;
  report.curves = &curves;
  report.plants_outside = outside;
  report.grid = GridOf(c, tm, radii, forest_curves.get());
  if (c.nsim == 0) return WriteObservedCurve(report, out, err);

  // Why map `simulation` (0: the observed one) is undefined at a radius; on
  // a map of any size only where it has no plot centre.
  auto why = [&](int simulation, double radius) {
    return UndefinedAt(c, radius, !forest_curves && HasPlotCentre(plan, static_cast<std::uint64_t>(simulation), radius));
  };
  for (std::size_t s = 0; s < radii.size(); ++s)
    if (c.InTest(radii[s]) && std::isnan(curves.at(0, static_cast<int>(s))))
      return Fail(err, "the point map " + why(0, radii[s]) + "; choose a smaller --max or --test-radii");

  SimulationFailure undefined;
  if (given != nullptr) {
    if (given->values.size() != static_cast<std::size_t>(c.nsim) * static_cast<std::size_t>(points))
      return Fail(err, "the parts hold curves of another length than this test's");
    for (int sim = 1; sim <= c.nsim; ++sim)
      std::copy_n(given->values.begin() + static_cast<std::ptrdiff_t>(sim - 1) * points, points,
                  curves.curve(sim).begin());
    undefined = UndefinedIn(curves, static_cast<int>(radii.size()), c.stop_at_undefined);
  } else {
    Progress progress(c, curves.simulations(), err, terminal);
    if (forest_curves) {
      ForestSimulation simulation{forest_curves.get(), c.seed, {c.threads, first, nullptr, c.stop_at_undefined}};
      undefined = SimulateForestCurves(simulation, curves, progress.hook());
    } else {
      undefined = SimulateCurves(plan, curves, progress.hook());
    }
    progress.Clear();
  }

  if (split) {
    if (const std::string error = SavePart(c, tm, curves); !error.empty()) return Fail(err, error);
    std::fprintf(out, "kalvor-test: slice %d of %d (simulations %d to %d of %d) saved to %s\n", c.slice, c.slices, first,
                 last, c.nsim, tools::EscapeControls(c.save_path).c_str());
    std::fflush(out);
    return kStatusDone;
  }

  report.undefined_simulations = undefined.count;

  if (c.stop_at_undefined && undefined.simulation > 0) {
    std::string written;
    if (!c.curves_path.empty()) {
      const std::string error = WriteFiles({{c.curves_path, CurvesCsv(report, undefined.simulation)}});
      if (!error.empty()) Fail(err, error);
      else written = "; " + c.curves_path + " holds the curves of simulations 1 to " + std::to_string(undefined.simulation);
    }
    return Fail(err, "simulated map " + std::to_string(undefined.simulation) + " " +
                         why(undefined.simulation, radii[static_cast<std::size_t>(undefined.stage)]) +
                         ": stopped (--undefined stop)" + written);
  }

  std::vector<char> wanted(static_cast<std::size_t>(points));
  for (long long p = 0; p < points; ++p) wanted[p] = c.InTest(radii[p % radii.size()]) ? 1 : 0;
  report.results = TestCurves(curves, wanted, c.alpha, c.alternative);

  std::vector<tools::PendingFile> files;
  if (!c.curves_path.empty()) files.push_back({c.curves_path, CurvesCsv(report, c.nsim)});
  if (report.results.used.empty()) {
    const std::string error = WriteFiles(files);
    if (!error.empty()) Fail(err, error);
    return Fail(err, "no radius of the test is defined on every curve: " + std::to_string(undefined.count) + " of " +
                         std::to_string(c.nsim) + " simulated maps have an undefined stage (the first, simulated map " +
                         std::to_string(undefined.simulation) + ", " +
                         why(undefined.simulation, radii[static_cast<std::size_t>(undefined.stage)]) +
                         "); choose a smaller --max");
  }
  if (report.results.no_information()) {
    const std::string error = WriteFiles(files);
    std::fputs(SummaryText(report).c_str(), out);
    std::fflush(out);
    if (!error.empty()) Fail(err, error);
    return Fail(err, "the test has no information: every curve takes the same value at every radius of the test",
                kStatusNoInformation);
  }

  if (!c.table_path.empty()) files.push_back({c.table_path, TableCsv(report)});
  if (!c.graph_path.empty()) files.push_back({c.graph_path, EnvelopeFileText(report)});
  return WriteOutputs(files, SummaryText(report), out, err);
}

namespace {

// kalvor-test merge: the parts checked and merged, then the run of their
// command line with their curves.
int RunMerge(int argc, const char* const* argv, std::FILE* out, std::FILE* err, bool terminal) {
  const MergeCommandLine merge = ParseMergeCommandLine(argc, argv);
  std::fputs(merge.out.c_str(), out);
  std::fputs(merge.err.c_str(), err);
  if (merge.parts.empty()) return merge.exit_status;
  std::vector<forest::RunPart> parts;
  for (const std::string& name : merge.parts) {
    try {
      parts.push_back(forest::ReadPart(tools::ReadWholeFile(name)));
    } catch (const forest::PartError& e) {
      return Fail(err, name + ": " + e.what());
    } catch (const std::runtime_error& e) {
      return Fail(err, e.what());
    }
  }
  GivenCurves given;
  try {
    given.values = forest::MergeParts(parts, merge.parts);
  } catch (const forest::PartError& e) {
    return Fail(err, e.what());
  }
  given.inputs = parts.front().run.inputs;
  // The run's own command line, with the settings of the merge.
  std::vector<std::string> command = {"kalvor-test"};
  command.insert(command.end(), parts.front().run.command.begin(), parts.front().run.command.end());
  command.insert(command.end(), merge.extra.begin(), merge.extra.end());
  std::vector<const char*> args;
  for (const std::string& a : command) args.push_back(a.c_str());
  const ParsedCommandLine parsed = ParseCommandLine(static_cast<int>(args.size()), args.data());
  if (!parsed.config)
    return Fail(err, "the parts hold a command line this kalvor-test does not take: " + parsed.err);
  if (parsed.config->slices > 0) return Fail(err, "the parts hold a command line with --shard");
  return RunKalvorTest(*parsed.config, out, err, terminal, &given);
}

}  // namespace

int KalvorTestMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err, bool terminal) {
  try {
    if (argc >= 2 && std::string_view(argv[1]) == "merge") return RunMerge(argc, argv, out, err, terminal);
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    std::fputs(parsed.out.c_str(), out);
    std::fputs(parsed.err.c_str(), err);
    if (!parsed.config) return parsed.exit_status;
    return RunKalvorTest(*parsed.config, out, err, terminal);
  } catch (const std::bad_alloc&) {
    return Fail(err, "out of memory");
  } catch (const std::exception& e) {
    return Fail(err, std::string("failed: ") + e.what());
  } catch (...) {
    return Fail(err, "failed for an unknown reason");
  }
}

}  // namespace kalvor::ktest
