#include "tools/ktest/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/common/atomic_file.h"
#include "tools/ktest/map_input.h"
#include "tools/ktest/progress.h"
#include "tools/ktest/report.h"
#include "tools/ktest/simulate.h"

namespace kalvor::ktest {
namespace {

int Fail(std::FILE* err, const std::string& message) {
  std::fprintf(err, "kalvor-test: %s\n", message.c_str());
  return 1;
}

std::optional<std::pair<dev_t, ino_t>> FileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(st.st_dev, st.st_ino);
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

// An output must be writable and must not replace the point map or the
// other output.
std::string CheckOutputs(const TestConfig& c) {
  const auto map_id = FileIdentity(c.map_path);
  for (const std::string* path : {&c.table_path, &c.graph_path}) {
    if (path->empty()) continue;
    if (std::string problem = WritableTarget(*path); !problem.empty()) return problem;
    const auto id = FileIdentity(*path);
    if (*path == c.map_path || (id && id == map_id)) return *path + " is the point map itself";
  }
  if (!c.table_path.empty() && !c.graph_path.empty()) {
    const auto a = FileIdentity(c.table_path), b = FileIdentity(c.graph_path);
    if (c.table_path == c.graph_path || (a && a == b)) return "-o and --graph name the same file";
  }
  return "";
}

std::string RadiusText(double radius) { return FormatNumber(static_cast<float>(radius)); }

}  // namespace

int RunKalvorTest(const TestConfig& c, std::FILE* out, std::FILE* err, bool progress_bar) {
  MapLoad load = LoadPointMap(c.map_path);
  if (!load.error.empty()) return Fail(err, load.error);
  const model::PointMap& map = *load.loaded.map;
  if (c.statistic.kind == Statistic::Kind::kSpecies && c.statistic.species > map.nsp)
    return Fail(err, "--statistic species:" + std::to_string(c.statistic.species) + ": the map has species 1.." +
                         std::to_string(map.nsp) + " only");
  if (const std::string problem = CheckOutputs(c); !problem.empty()) return Fail(err, problem);

  // The stages exactly as kalvor runs them.
  std::array<double, model::kMaxStages + 1> radii_table{};
  bool too_large = false;
  const int count = stats::StageRadii(c.radius, c.max, c.step, map, radii_table, &too_large);
  if (too_large)
    return Fail(err, "PLOTS TOO LARGE: at radius " + RadiusText(radii_table[count - 1]) +
                         " the plots are as wide as the rectangle or wider; choose a smaller --max");
  if (count == 0) return Fail(err, "no stage: --radius is above --max");
  if (count > model::kMaxStages)
    return Fail(err, "NO. OF STAGES EXCEEDS LIMIT: more than " + std::to_string(model::kMaxStages) +
                         " stages; choose a larger --step");
  const std::vector<double> radii(radii_table.begin(), radii_table.begin() + count);
  // Every curve is kept for the ranks: bound the memory before allocating.
  constexpr long long kMaxCurveValues = 50'000'000;  // 400 MB of values
  if (static_cast<long long>(c.nsim + 1) * count > kMaxCurveValues)
    return Fail(err, std::to_string(c.nsim + 1) + " curves of " + std::to_string(count) +
                         " radii are more values than kalvor-test keeps (" + std::to_string(kMaxCurveValues) +
                         "); choose fewer simulations or radii");

  SimulationPlan plan;
  plan.observed = &map;
  plan.dens = load.loaded.dens.data();
  plan.ifsub = c.ifsub;
  plan.radii = radii;
  plan.statistic = c.statistic;
  plan.null_model = c.null_model;
  plan.seed = c.seed;
  plan.threads = c.threads;

  CurveSet curves(count, c.nsim);
  if (const int stage = ObservedCurve(plan, curves.curve(0)); stage >= 0)
    return Fail(err, "at radius " + RadiusText(radii[stage]) +
                         " the point map has no plot whose combination has a nonzero probability, so " +
                         c.statistic.Describe() + " is undefined there; choose a smaller --max");

  ProgressHook hook;
  const auto start = std::chrono::steady_clock::now();
  hook.report = [&](int done) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(err, "\r%s", ProgressLine(done, c.nsim, elapsed).c_str());
    std::fflush(err);
  };
  const SimulationFailure failure = SimulateCurves(plan, curves, progress_bar ? &hook : nullptr);
  if (progress_bar) {
    std::fprintf(err, "\r%*s\r", 80, "");
    std::fflush(err);
  }
  if (failure.simulation > 0)
    return Fail(err, "simulated map " + std::to_string(failure.simulation) + " has no plot with a nonzero " +
                         "probability at radius " + RadiusText(radii[failure.stage]) + ", so " +
                         c.statistic.Describe() + " is undefined there; choose a smaller --max");

  TestReport report;
  report.config = &c;
  report.map = &map;
  report.radii = radii;
  report.curves = &curves;
  report.erl = ErlTest(curves, c.alpha);
  report.mad = MadTest(curves, c.alpha);
  report.pointwise = PointwiseEnvelope(curves, c.alpha);

  // Both files complete in temporaries before either is put in place.
  std::vector<tools::PendingFile> files;
  if (!c.table_path.empty()) files.push_back({c.table_path, TableCsv(report)});
  if (!c.graph_path.empty()) files.push_back({c.graph_path, EnvelopeFileText(report)});
  std::string error;
  try {
    tools::WriteFilesAtomically(files);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }

  const std::string summary = SummaryText(report);
  std::fputs(summary.c_str(), out);
  std::fflush(out);
  if (!error.empty()) return Fail(err, error);
  return 0;
}

}  // namespace kalvor::ktest
