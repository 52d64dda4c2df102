#include "tools/ktest/program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "inference/forest_curves.h"
#include "inference/global_test.h"
#include "inference/thomas_fits.h"
#include "inference/intensity_file.h"
#include "inference/lattice.h"
#include "inference/methods_text.h"
#include "inference/part_file.h"
#include "inference/test_map.h"
#include "tools/common/atomic_file.h"
#include "tools/common/file_identity.h"
#include "tools/common/main_guard.h"
#include "tools/common/text.h"
#include "tools/import/coordinate.h"
#include "tools/ktest/progress.h"
#include "tools/ktest/report.h"
#include "tools/ktest/local_report.h"
#include "tools/ktest/species_report.h"

namespace kalvor::ktest {
namespace {

// A line on standard error for each line of the message; names from the
// command line may hold control bytes, which are shown escaped.
int Fail(std::FILE* err, const std::string& message, int status = kStatusFailed) {
  std::size_t start = 0;
  for (std::size_t end; (end = message.find('\n', start)) != std::string::npos; start = end + 1)
    std::fprintf(err, "kalvor-test: %s\n", tools::EscapeControls(message.substr(start, end - start)).c_str());
  std::fprintf(err, "kalvor-test: %s\n", tools::EscapeControls(message.substr(start)).c_str());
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
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return path + " is a folder";
  // As kalvor refuses a file it may not write, before the long simulation.
  if (exists && S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    return "cannot write " + path + ": it is read-only to you (" + std::strerror(errno) + "); nothing was written";
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return "cannot write in the folder " + folder + ": " + std::strerror(errno);
  return "";
}

std::vector<const std::string*> Outputs(const TestConfig& c) {
  std::vector<const std::string*> outputs;
  for (const std::string* path : {&c.table_path, &c.curves_path, &c.graph_path, &c.fits_path, &c.species_table_path,
                                 &c.departures_path, &c.local_path, &c.intensity_path})
    if (!path->empty()) outputs.push_back(path);
  return outputs;
}

// An output that is an input of the run (the map, the window, a part of
// a merge), or two outputs that are one file: wrong usage.
std::string SameFiles(const TestConfig& c, const std::vector<std::string>& parts) {
  std::vector<tools::RoleFile> inputs = {{"the point map", c.map_path}};
  if (!c.window_path.empty()) inputs.push_back({"--window-file", c.window_path});
  for (const std::string& part : parts) inputs.push_back({"the part", part});
  std::vector<tools::RoleFile> outputs;
  for (const auto& [role, path] : {std::pair<const char*, const std::string*>{"-o", &c.table_path},
                                   {"--curves", &c.curves_path}, {"--graph", &c.graph_path}, {"--save", &c.save_path},
                                   {"--rejects", &c.rejects_path}, {"--intensity", &c.intensity_path}})
    if (!path->empty()) outputs.push_back({role, *path});
  if (std::string refusal = tools::OutputOverInput(inputs, outputs); !refusal.empty()) return refusal;
  for (std::size_t a = 0; a < outputs.size(); ++a)
    for (std::size_t b = a + 1; b < outputs.size(); ++b)
      if (FileIdentity(outputs[a].path) == FileIdentity(outputs[b].path))
        return outputs[a].path + " and " + outputs[b].path + " are the same file";
  return "";
}

// Why a map's statistic is undefined at a radius: no plant is far enough
// from the edges to be a plot centre, or (`centres`) every plot there has a
// combination of probability 0.
std::string UndefinedAt(const TestConfig& c, double radius, bool centres) {
  const std::string r = FormatRadius(radius);
  return (centres ? "has only plots whose combination has probability 0 (in single precision) at radius " + r
                  : "has no plot centre at radius " + r + " (no plant lies at least " + r + " from every edge)") +
         ", so " + c.statistic.Describe() + " is undefined there";
}

// Writes the files, its notes to err; "" or the reason one could not be
// written.
std::string WriteFiles(const std::vector<tools::PendingFile>& files, std::FILE* err) {
  try {
    for (const std::string& note : tools::WriteFilesAtomically(files))
      std::fprintf(err, "kalvor-test: note: %s\n", note.c_str());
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

// The message of a refusal, in the words of the command line.
std::string RefusalText(const TestConfig& c, const Refusal& r) {
  const std::string statistic = "--statistic " + c.statistic.OptionText() + ": ";
  switch (r.kind) {
    case RefusalKind::kMapUnread:
      return r.detail;
    case RefusalKind::kPartsOtherFiles:
      return c.map_path + (c.window_path.empty() ? "" : " or " + c.window_path) +
             " is not the file the parts were computed from (its SHA-256 differs)";
    case RefusalKind::kPartsOtherLength:
      return "the parts hold curves of another length than this test's";
    case RefusalKind::kSpeciesUnnamed:
      return statistic + "a point map file numbers its species; give the number";
    case RefusalKind::kSpeciesNotFound:
      return statistic + "the table has no species of that name";
    case RefusalKind::kSpeciesBeyond:
      return statistic + "the map has species 1.." + std::to_string(r.count) + " only";
    case RefusalKind::kNullModel:
      return r.forest ? "--null " + NullModelName(c.null_model) + ": " + r.detail : r.detail;
    case RefusalKind::kCompositeUnfitted:
      return "--composite needs a fitted null model (--null thomas, thomas,hpp:SIGMA or focal:K,thomas), not " +
             NullModelName(c.null_model);
    case RefusalKind::kOutsideRectangle:
      return c.map_path + ": " + std::to_string(r.count) + " of " + std::to_string(r.total) +
             " plants lie outside the rectangle, and --null " + NullModelName(c.null_model) +
             " puts every simulated plant inside, so the test would find that difference alone; "
             "correct the map, use --null labels, or go on with --allow-outside";
    case RefusalKind::kPlotsTooLarge:
      return "PLOTS TOO LARGE: at radius " + FormatRadius(r.radius) + " the plots are as wide as the " +
             (r.forest ? "window" : "rectangle") + " or wider; choose a smaller --max";
    case RefusalKind::kTooManyCurveValues:
      return std::to_string(r.count) + " curves of " + std::to_string(r.total) +
             " values are more than kalvor-test keeps (" + std::to_string(r.limit) +
             "); choose fewer simulations or radii";
    case RefusalKind::kUndefinedObserved:
      return "the point map " + UndefinedAt(c, r.radius, r.plot_centres) + "; choose a smaller --max or --test-radii";
    case RefusalKind::kNoSpeciesTested:
      return statistic + "every species has fewer than " + std::to_string(r.limit) +
             " plants, none is tested; choose a smaller --min-tested";
    case RefusalKind::kPartDiffers:
      return r.detail + ": simulation " + std::to_string(r.count) +
             " differs from the same simulation computed again: the part was changed, or computed by another "
             "kalvor-test; nothing was written";
    case RefusalKind::kOutsideWindow:
    case RefusalKind::kRadiusNotPositive:
    case RefusalKind::kTooManyRadii:
    case RefusalKind::kTooFewSimulations:
      break;  // the command line and the table reader refuse these first
  }
  return "the test cannot be run";
}

// The notes of reading the map, a line each on standard error.
void PrintNotes(std::FILE* err, const TestMap& m) {
  for (const std::string& note : m.notes) std::fprintf(err, "kalvor-test: %s\n", tools::EscapeControls(note).c_str());
}

// kalvor-test's side of a run: the notes and the warning, the output files
// checked before the long simulation, the progress bar.
class ProgramObserver final : public TestObserver {
 public:
  ProgramObserver(const TestConfig& c, std::FILE* err, bool terminal) : c_(c), err_(err), terminal_(terminal) {}

  void MapRead(const TestMap& m) override {
    PrintNotes(err_, m);
  }
  void PlantsOutside(int count) override {
    std::fprintf(err_, "kalvor-test: warning: %d plants lie outside the rectangle (--allow-outside)\n", count);
  }
  bool Ready(const TestOutcome& o) override {
    // A list of names that holds a comma is decided on the table.
    const bool species_set = o.statistic.kind == Statistic::Kind::kSpeciesSet;
    if (species_set && !c_.graph_path.empty()) {
      status_ = Fail(err_, "--graph draws one curve, and --statistic " + c_.statistic.OptionText() + " tests several",
                     kStatusUsage);
      return false;
    }
    if (!c_.local_path.empty() && !c_.local_radii.empty())
      if (const auto refusal = RadiiRefusal(o.tested(), c_.local_radii)) {
        status_ = Fail(err_, "--local-radii: " + RefusalText(c_, *refusal), kStatusUsage);
        return false;
      }
    if (!species_set && (!c_.species_table_path.empty() || !c_.departures_path.empty())) {
      status_ = Fail(err_, std::string(c_.species_table_path.empty() ? "--departures" : "--species-table") +
                               " goes with several species; --statistic " + c_.statistic.OptionText() + " names one",
                     kStatusUsage);
      return false;
    }
    const std::vector<const std::string*> targets =
        c_.slices > 0 ? std::vector<const std::string*>{&c_.save_path} : Outputs(c_);
    for (const std::string* path : targets)
      if (const std::string problem = WritableTarget(*path); !problem.empty()) {
        status_ = Fail(err_, problem);
        return false;
      }
    // The record of the table's reading, before the long simulation.
    if (!c_.rejects_path.empty())
      if (const std::string error = WriteFiles({{c_.rejects_path, importer::RejectsText(o.tested().left_out)}}, err_);
          !error.empty()) {
        status_ = Fail(err_, error);
        return false;
      }
    return true;
  }
  const ProgressHook* Progress(int simulations) override {
    progress_.emplace(c_, simulations, err_, terminal_);
    return progress_->hook();
  }
  void SimulationsDone() override { progress_->Clear(); }

  int status() const { return status_; }

 private:
  const TestConfig& c_;
  std::FILE* err_;
  bool terminal_;
  int status_ = kStatusFailed;
  std::optional<class Progress> progress_;
};

TestRequest RequestOf(const TestConfig& c, const GivenCurves* given) {
  TestRequest q;
  q.radii = StageRadii(c.radius, c.max, c.step);
  q.ifsub = c.ifsub;
  q.statistic = c.statistic;
  q.min_tested = c.min_tested;
  q.null_model = c.null_model;
  q.thomas_fit = c.thomas_fit;
  q.composite = c.composite;
  q.allow_outside = c.allow_outside;
  q.nsim = c.nsim;
  q.seed = c.seed;
  q.alpha = c.alpha;
  q.alternative = c.alternative;
  q.combination = c.combination;
  q.fdr_algorithm = c.fdr_algorithm;
  q.test_from = c.test_from;
  q.test_to = c.test_to;
  q.stop_at_undefined = c.stop_at_undefined;
  q.threads = c.threads;
  q.slice = c.slice;
  q.slices = c.slices;
  q.given = given;
  q.curves_only = c.nsim == 0;  // the observed curve alone
  return q;
}

// A composite run's merged curves, each followed by its second-stage
// p-values, split into the curves and the p-values.
void SplitSecondStage(GivenCurves& given, int simulations) {
  const std::size_t second = std::size(kAllTests);
  const std::size_t stride = given.values.size() / static_cast<std::size_t>(simulations);
  if (stride < second || stride * static_cast<std::size_t>(simulations) != given.values.size()) return;
  std::vector<double> curves;
  for (std::size_t c = 0; c < static_cast<std::size_t>(simulations); ++c) {
    const auto at = given.values.begin() + static_cast<std::ptrdiff_t>(c * stride);
    curves.insert(curves.end(), at, at + static_cast<std::ptrdiff_t>(stride - second));
    given.second_stage.insert(given.second_stage.end(), at + static_cast<std::ptrdiff_t>(stride - second),
                              at + static_cast<std::ptrdiff_t>(stride));
  }
  given.values = std::move(curves);
}

// How a table's distances at a stage radius are decided; on kalvor's path,
// with the plants that have another at exactly a stage radius.
GridFacts GridOf(const TestConfig& c, const TestMap& tm, const std::vector<double>& radii) {
  GridFacts g;
  g.plants = tm.plants();
  if (!tm.resolution) return g;
  g.given = c.resolution.has_value();
  if (tm.forest) {
    g.exponent = tm.resolution;
    g.rule = forest::MapLattice(*tm.forest, radii) ? GridFacts::Rule::kExact : GridFacts::Rule::kDoubles;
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

// The methods' sentence on the distances at exactly a radius, or "".
std::string DistancesText(const GridFacts& g, int nsim) {
  if (!g.exponent) return "";
  const std::string step = StepText(*g.exponent);
  switch (g.rule) {
    case GridFacts::Rule::kExact:
      return "A plant at exactly r counted as within r: distances were decided exactly on the coordinates' "
             "measurement resolution of " + step + (nsim == 0 ? "" : ", for the observed map and every simulated one "
             "(csr placing plants at its grid points, torus shifting by whole steps)") + ".";
    case GridFacts::Rule::kDoubles:
      return "Distances were compared in double precision.";
    case GridFacts::Rule::kKalvor:
      break;
  }
  if (g.tied_plants == 0) return "";
  char share[32];
  std::snprintf(share, sizeof share, "%.1f", 100.0 * static_cast<double>(g.tied_plants) / static_cast<double>(g.plants));
  return "Distances were decided in kalvor's single precision; " + std::string(share) +
         "% of the plants had another at exactly one of the radii (coordinates recorded to " + step + ").";
}

// Every file complete in a temporary before any is put in place, then the
// summary.
int WriteOutputs(const std::vector<tools::PendingFile>& files, const std::string& summary, std::FILE* out,
                 std::FILE* err) {
  const std::string error = WriteFiles(files, err);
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

// The local terms of the run's --local file, and what their null envelope
// is computed from.
forest::LocalInformation ObservedLocal(const TestConfig& c, const TestOutcome& o) {
  return LocalTermsOf(o.tested(), c.local_radii.empty() ? o.radii : c.local_radii, c.ifsub, c.threads);
}

LocalNullRequest LocalRequestOf(const TestConfig& c, const TestOutcome& o) {
  return {&o.tested(), o.radii, c.ifsub, o.null_model, o.kernels, c.seed, c.nsim, c.alpha, c.alternative, c.threads};
}

// The null envelope of the local terms: from the extremes the parts of a
// split run carry, or from the simulations; nothing when the parts do not
// fit the terms.
std::optional<LocalEnvelope> LocalEnvelopeOf(const TestConfig& c, const TestOutcome& o,
                                             const forest::LocalInformation& local, const GivenCurves* given) {
  const bool merged = given != nullptr && !given->local.empty();
  LocalExtremes extremes = LocalNullExtremes(LocalRequestOf(c, o), local, 1, merged ? 0 : c.nsim);
  if (merged && extremes.defined) {
    const std::size_t rows = local.terms.size();
    if (given->local.size() != given->part_names.size()) return std::nullopt;  // every part holds them
    for (const forest::LocalPart& part : given->local) {
      if (part.k != extremes.k || part.count.size() != rows) return std::nullopt;
      std::size_t at = 0;
      for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(part.count[r], static_cast<std::uint64_t>(part.k)));
        const std::span<const double> values(part.values.data() + at, 2 * kept);
        extremes.values.Merge(r, values.first(kept), values.subspan(kept), part.count[r]);
        at += 2 * kept;
      }
    }
  }
  return EnvelopeOf(extremes, c.alternative);
}

// Saves the simulated curves of a slice as its part; "" or the error.
std::string SavePart(const TestConfig& c, const TestOutcome& o, std::FILE* err) {
  forest::RunPart part;
  // A composite run's curves each carry their second-stage p-values.
  const std::size_t second = c.composite > 0 ? std::size(kAllTests) : 0;
  part.run = {c.command, o.tested().inputs, c.nsim, c.slices, o.curves.points() + static_cast<int>(second)};
  part.slice = c.slice;
  for (int sim = 1; sim <= o.curves.simulations(); ++sim) {
    const std::span<const double> curve = o.curves.curve(sim);
    part.curves.insert(part.curves.end(), curve.begin(), curve.end());
    const auto p = o.second_stage.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(sim - 1) * second);
    part.curves.insert(part.curves.end(), p, p + static_cast<std::ptrdiff_t>(second));
  }
  // --local: the extremes of the slice's simulations, for the merge.
  if (!c.local_path.empty()) {
    const LocalExtremes extremes = LocalNullExtremes(LocalRequestOf(c, o), ObservedLocal(c, o), o.first, o.last);
    if (extremes.defined) {
      part.local.k = extremes.k;
      for (std::size_t r = 0; r < extremes.values.cells(); ++r) {
        part.local.count.push_back(extremes.values.count(r));
        const std::span<const double> smallest = extremes.values.Smallest(r), largest = extremes.values.Largest(r);
        part.local.values.insert(part.local.values.end(), smallest.begin(), smallest.end());
        part.local.values.insert(part.local.values.end(), largest.begin(), largest.end());
      }
    }
  }
  return WriteFiles({{c.save_path, forest::PartText(part)}}, err);
}

// "rectangle 0..1 x 0..1", or the polygons of the window.
std::string WindowText(const TestMap& m) {
  if (m.forest) return m.forest->window.Describe();
  const model::PointMap& r = *m.kalvor.map;
  return "rectangle " + FormatRadius(r.xmin) + ".." + FormatRadius(r.xmax) + " x " + FormatRadius(r.ymin) + ".." +
         FormatRadius(r.ymax);
}

// --methods: the map read and every refusal passed, the paragraph instead
// of the test.
class MethodsObserver final : public TestObserver {
 public:
  MethodsObserver(const TestConfig& c, std::FILE* err) : c_(c), err_(err) {}
  void MapRead(const TestMap& m) override {
    PrintNotes(err_, m);
    selection_ = m.selection;
  }
  bool Ready(const TestOutcome& o) override {
    plants_ = o.tested().plants();
    species_ = o.tested().species();
    window_ = "the " + WindowText(o.tested());
    statistic_ = o.statistic;
    distances_ = DistancesText(GridOf(c_, o.tested(), o.radii), c_.nsim);
    ready_ = true;
    return false;
  }
  bool ready_ = false;
  long long plants_ = 0;
  int species_ = 0;
  std::string window_;
  std::string selection_;
  Statistic statistic_;
  std::string distances_;

 private:
  const TestConfig& c_;
  std::FILE* err_;
};

int PrintMethods(const TestConfig& c, const MapSource& source, std::FILE* out, std::FILE* err) {
  MethodsObserver observer(c, err);
  TestRequest request = RequestOf(c, nullptr);
  const TestOutcome o = RunGlobalTest(source, request, observer);
  if (!observer.ready_) return Fail(err, RefusalText(c, o.refusal), kStatusFailed);
  request.statistic = observer.statistic_;
  const MethodsRun run{&request, c.test, observer.plants_, observer.species_, observer.window_,
                       std::filesystem::path(c.map_path).filename().string(),
                       std::string("kalvor-test ") + SUITE_VERSION, observer.selection_, observer.distances_};
  std::fprintf(out, "%s\n", tools::EscapeControls(MethodsParagraph(run)).c_str());
  return kStatusDone;
}

}  // namespace

int RunKalvorTest(const TestConfig& options, std::FILE* out, std::FILE* err, bool terminal, const GivenCurves* given) {
  // Before any work: no output may be one of the files the run reads.
  if (const std::string problem = SameFiles(options, given != nullptr ? given->part_names : std::vector<std::string>{});
      !problem.empty())
    return Fail(err, problem, kStatusUsage);
  const MapSource source{options.map_path,    options.table,        options.import, options.window_path,
                         options.rejects_path, options.resolution, options.exact};
  if (options.methods) return PrintMethods(options, source, out, err);
  ProgramObserver observer(options, err, terminal);
  TestOutcome o = RunGlobalTest(source, RequestOf(options, given), observer);
  if (const std::string note = BandwidthNote(o); !note.empty()) std::fprintf(err, "kalvor-test: %s\n", note.c_str());
  TestConfig c = options;
  c.statistic = o.statistic;
  switch (o.end) {
    case TestEnd::kRefused:
      return Fail(err, RefusalText(c, o.refusal),
                  o.refusal.kind == RefusalKind::kTooManyCurveValues ? kStatusUsage : kStatusFailed);
    case TestEnd::kCallerStopped:
      return observer.status();
    case TestEnd::kSaved:
      if (const std::string error = SavePart(c, o, err); !error.empty()) return Fail(err, error);
      std::fprintf(out, "kalvor-test: slice %d of %d (simulations %d to %d of %d) saved to %s\n", c.slice, c.slices,
                   o.first, o.last, c.nsim, tools::EscapeControls(c.save_path).c_str());
      std::fflush(out);
      return kStatusDone;
    default:
      break;
  }

  const TestMap& tm = o.tested();
  TestReport report;
  report.config = &c;
  report.map = {tm.plants(), tm.species(), WindowText(tm), tm.names};
  report.radii = o.radii;
  report.parts = o.parts;
  report.curves = &o.curves;
  report.undefined_simulations = o.undefined.count;
  report.plants_outside = o.outside;
  if (!o.fits.empty()) report.fits = FitsSummary(o.fits, c.thomas_fit, o.fit_rmax);
  report.composite = o.composite;
  report.grid = GridOf(c, tm, o.radii);
  if (o.end == TestEnd::kCurves) return WriteObservedCurve(report, out, err);  // --nsim 0
  const std::string undefined_at =
      o.undefined.simulation > 0
          ? UndefinedAt(c, o.radii[static_cast<std::size_t>(o.undefined.stage)], o.undefined_plot_centres)
          : "";

  if (o.end == TestEnd::kStopped) {
    std::string written;
    if (!c.curves_path.empty()) {
      const std::string error = WriteFiles({{c.curves_path, CurvesCsv(report, o.undefined.simulation)}}, err);
      if (!error.empty()) Fail(err, error);
      else written = "; " + c.curves_path + " holds the curves of simulations 1 to " + std::to_string(o.undefined.simulation);
    }
    return Fail(err, "simulated map " + std::to_string(o.undefined.simulation) + " " + undefined_at +
                         ": stopped (--undefined stop)" + written);
  }

  double family_p = o.results.used.empty() ? 1.0 : o.results.test(TestKind::kErl).p;
  if (!o.species.family_envelope) {
    family_p = 1.0;  // Holm's: the smallest adjusted p
    for (const SpeciesRow& row : o.species.rows)
      if (!row.rare) family_p = std::min(family_p, row.p_holm);
  }
  const SpeciesReport species{&o.species, o.radii, family_p, c.min_tested};
  report.species = o.end == TestEnd::kDone && c.statistic.kind == Statistic::Kind::kSpeciesSet ? &o.species : nullptr;
  const bool species_set = c.statistic.kind == Statistic::Kind::kSpeciesSet && o.end == TestEnd::kDone;
  report.results = std::move(o.results);
  std::vector<tools::PendingFile> files;
  if (!c.curves_path.empty()) files.push_back({c.curves_path, CurvesCsv(report, c.nsim)});
  if (!c.fits_path.empty()) files.push_back({c.fits_path, FitsTable(tm, o.fits)});
  if (o.end == TestEnd::kNothingDefined) {
    const std::string error = WriteFiles(files, err);
    if (!error.empty()) Fail(err, error);
    return Fail(err, "no radius of the test is defined on every curve: " + std::to_string(o.undefined.count) + " of " +
                         std::to_string(c.nsim) + " simulated maps have an undefined stage (the first, simulated map " +
                         std::to_string(o.undefined.simulation) + ", " + undefined_at + "); choose a smaller --max");
  }
  if (o.end == TestEnd::kNoInformation) {
    const std::string error = WriteFiles(files, err);
    std::fputs(SummaryText(report).c_str(), out);
    std::fflush(out);
    if (!error.empty()) Fail(err, error);
    return Fail(err, "the test has no information: every curve takes the same value at every radius of the test",
                kStatusNoInformation);
  }

  if (!c.table_path.empty()) files.push_back({c.table_path, TableCsv(report)});
  if (!c.graph_path.empty()) files.push_back({c.graph_path, EnvelopeFileText(report)});
  if (!c.intensity_path.empty()) files.push_back({c.intensity_path, IntensityText(o)});
  if (species_set && !c.species_table_path.empty()) files.push_back({c.species_table_path, SpeciesTableCsv(species)});
  if (species_set && !c.departures_path.empty()) files.push_back({c.departures_path, SpeciesDeparturesCsv(species)});
  if (!c.local_path.empty()) {
    const forest::LocalInformation local = ObservedLocal(c, o);
    const std::optional<LocalEnvelope> envelope = LocalEnvelopeOf(c, o, local, given);
    if (!envelope) return Fail(err, "the parts' extremes of the local terms do not fit the terms of the map");
    files.push_back({c.local_path, LocalCsv(local, *envelope)});
  }
  return WriteOutputs(files, SummaryText(report) + (species_set ? SpeciesSummaryText(species) : std::string()), out,
                      err);
}

namespace {

// Whether a recorded output name stays in the current folder: no folder
// part, nothing that names a folder or an option.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.front() != '-' && name.find('/') == std::string::npos;
}

// The parts' command without its outputs, then the outputs of the merge:
// those its own command line names, else those the parts record, each only
// as a plain name in the current folder (said on err). "" or the refusal.
std::string MergeCommand(const MergeCommandLine& merge, const TestConfig& recorded, std::vector<std::string>& command,
                         std::FILE* err) {
  std::vector<std::string> kept;
  for (std::size_t a = 0; a < command.size(); ++a) {
    const std::string& arg = command[a];
    if (arg == "-o" || arg == "--curves" || arg == "--graph" || arg == "--intensity") {
      ++a;  // and its value
    } else if (!arg.starts_with("--curves=") && !arg.starts_with("--graph=") && !arg.starts_with("--intensity=") &&
               !(arg.starts_with("-o") && arg.size() > 2)) {
      kept.push_back(arg);
    }
  }
  command = std::move(kept);
  for (const auto& [option, given, path] :
       {std::tuple{"-o", &merge.table_path, &recorded.table_path},
        std::tuple{"--curves", &merge.curves_path, &recorded.curves_path},
        std::tuple{"--graph", &merge.graph_path, &recorded.graph_path},
        std::tuple{"--intensity", &merge.intensity_path, &recorded.intensity_path}}) {
    if (given->has_value()) {
      command.insert(command.end(), {option, **given});
    } else if (!path->empty()) {
      if (!PlainName(*path))
        return std::string("the parts name ") + option + " " + *path +
               ": a merge writes the outputs its parts name only as plain file names in the current folder; give " +
               option + " FILE to the merge to write it";
      std::fprintf(err, "kalvor-test merge: the parts name %s %s: written in the current folder\n", option,
                   tools::EscapeControls(*path).c_str());
      command.insert(command.end(), {option, *path});
    }
  }
  return "";
}

// Parses a command line held as strings.
ParsedCommandLine ParseCommand(const std::vector<std::string>& command) {
  std::vector<const char*> args;
  for (const std::string& a : command) args.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

// The simulations of each part checked by --verify: `count` of its slice,
// chosen at random from the seed, so that which ones cannot be known
// without the seed's run.
std::vector<VerifiedSimulation> ChosenForVerify(const std::vector<forest::RunPart>& parts,
                                                const std::vector<std::string>& names, std::uint64_t seed,
                                                int count) {
  std::vector<VerifiedSimulation> chosen;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto [first, last] = forest::SliceRange(parts[i].run.simulations, parts[i].run.slices, parts[i].slice);
    std::vector<int> slice;
    for (int sim = first; sim <= last; ++sim) slice.push_back(sim);
    std::mt19937_64 random(seed ^ (0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(parts[i].slice)));
    std::shuffle(slice.begin(), slice.end(), random);
    slice.resize(std::min(slice.size(), static_cast<std::size_t>(count)));
    std::sort(slice.begin(), slice.end());
    for (int sim : slice) chosen.push_back({sim, names[i]});
  }
  return chosen;
}

// kalvor-test merge: the parts checked and merged, then the run of their
// command line with their curves.
int RunMerge(int argc, const char* const* argv, std::FILE* out, std::FILE* err, bool terminal) {
  const MergeCommandLine merge = ParseMergeCommandLine(argc, argv);
  std::fputs(merge.out.c_str(), out);
  std::fputs(merge.err.c_str(), err);
  if (merge.parts.empty()) return merge.exit_status;
  std::vector<forest::RunPart> parts;
  for (const std::string& name : merge.parts) {
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored)) return Fail(err, name + ": is a folder, not a part");
    std::ifstream in(name, std::ios::binary);
    if (!in) return Fail(err, name + ": cannot open: " + std::strerror(errno));
    try {
      parts.push_back(forest::ReadPart(in));
    } catch (const forest::PartError& e) {
      // A read that fails ends the part early: said as what it is.
      if (in.bad()) return Fail(err, name + ": cannot read: " + std::strerror(errno));
      return Fail(err, name + ": " + e.what());
    }
  }
  GivenCurves given;
  try {
    given.values = forest::MergeParts(parts, merge.parts);
  } catch (const forest::PartError& e) {
    return Fail(err, e.what());
  }
  given.inputs = parts.front().run.inputs;
  for (forest::RunPart& part : parts)
    if (part.local.k > 0) given.local.push_back(std::move(part.local));
  given.part_names = merge.parts;
  // The run's own command line, with the settings and outputs of the merge.
  std::vector<std::string> command = {"kalvor-test"};
  command.insert(command.end(), parts.front().run.command.begin(), parts.front().run.command.end());
  command.insert(command.end(), merge.extra.begin(), merge.extra.end());
  const ParsedCommandLine recorded = ParseCommand(command);
  if (!recorded.config)
    return Fail(err, "the parts hold a command line this kalvor-test does not take: " + recorded.err);
  if (recorded.config->slices > 0) return Fail(err, "the parts hold a command line with --shard");
  if (const std::string refusal = MergeCommand(merge, *recorded.config, command, err); !refusal.empty())
    return Fail(err, refusal, kStatusUsage);
  const ParsedCommandLine parsed = ParseCommand(command);
  if (!parsed.config) {
    std::fputs(parsed.err.c_str(), err);
    return parsed.exit_status;
  }
  if (parsed.config->composite > 0) SplitSecondStage(given, parsed.config->nsim);
  given.verify = ChosenForVerify(parts, merge.parts, parsed.config->seed, merge.verify);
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
    return Fail(err, "out of memory: the run stopped; files not yet written are as they were",
                tools::kStatusInternalFailure);
  } catch (const std::exception& e) {
    return Fail(err, std::string("failed: ") + e.what());
  } catch (...) {
    return Fail(err, "failed for an unknown reason");
  }
}

}  // namespace kalvor::ktest
