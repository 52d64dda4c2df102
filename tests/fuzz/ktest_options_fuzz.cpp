// Fuzz target: kalvor-test's command line.
//
// Input: the arguments after the program's name, separated by NUL bytes.
//
// Properties: parsing never throws and gives the same result twice; a run
// to make holds options within their ranges (a map, radii with 1 to 300
// stages of which the test holds one or more, enough simulations and no
// more than can run, a level between 0 and 1, threads, outputs that are
// distinct and not the map) and says nothing; help and version say their
// text on standard output only; anything else is wrong usage, status 2,
// with one message on standard error that names the program and ends with
// the pointer to --help.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/byte_source.h"
#include "inference/curve.h"
#include "tools/ktest/options.h"

namespace kalvor::fuzz {
namespace {

using namespace ktest;

void CheckConfig(const TestConfig& c) {
  FUZZ_CHECK(!c.map_path.empty(), "no map");
  FUZZ_CHECK(c.radius > 0.0 && std::isfinite(c.radius), "radius");
  FUZZ_CHECK(std::isfinite(c.max) && std::isfinite(c.step), "max or step");
  const std::vector<double> radii = StageRadii(c.radius, c.max, c.step);
  FUZZ_CHECK(!radii.empty() && radii.size() <= static_cast<std::size_t>(model::kMaxStages), "stages");
  int tested = 0;
  for (double r : radii) tested += c.InTest(r) ? 1 : 0;
  FUZZ_CHECK(tested >= 1, "no stage in the test");
  FUZZ_CHECK(c.alpha > 0.0 && c.alpha < 1.0, "alpha");
  FUZZ_CHECK(c.nsim >= 1 && c.nsim <= kMaxSimulations, "nsim");
  FUZZ_CHECK(c.nsim >= MinimumSimulations(c.alpha, c.alternative), "too few simulations");
  FUZZ_CHECK(c.threads >= 1 && c.threads <= 1024, "threads");
  FUZZ_CHECK(c.ifsub == 0 || c.ifsub == 1 || c.ifsub == 2, "mode");
  const std::string* outputs[] = {&c.table_path, &c.curves_path, &c.graph_path};
  for (int a = 0; a < 3; ++a) {
    if (outputs[a]->empty()) continue;
    FUZZ_CHECK(*outputs[a] != c.map_path, "an output is the map");
    for (int b = a + 1; b < 3; ++b) FUZZ_CHECK(*outputs[a] != *outputs[b], "two outputs the same");
  }
  if (!c.graph_path.empty()) {
    FUZZ_CHECK(c.test != TestKind::kDclf, "--graph of a test without envelope");
    FUZZ_CHECK(c.statistic.kind != Statistic::Kind::kCombined, "--graph of a combined test");
  }
  const std::optional<NullModel> null = ParseNullModel(NullModelName(c.null_model));
  FUZZ_CHECK(null && *null == c.null_model, "the null model's name");
  const std::optional<Statistic> statistic = ParseStatistic(c.statistic.OptionText());
  FUZZ_CHECK(statistic && statistic->kind == c.statistic.kind && statistic->species == c.statistic.species,
             "the statistic's name");
}

void Run(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"kalvor-test"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  const ParsedCommandLine p = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  const ParsedCommandLine again = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  FUZZ_CHECK(p.exit_status == again.exit_status && p.out == again.out && p.err == again.err &&
                 p.config.has_value() == again.config.has_value(),
             "two parses differ");
  if (p.config) {
    FUZZ_CHECK(p.exit_status == 0 && p.out.empty() && p.err.empty(), "a run with a message");
    CheckConfig(*p.config);
    return;
  }
  if (p.exit_status == 0) {
    FUZZ_CHECK(!p.out.empty() && p.err.empty(), "help or version");
    return;
  }
  FUZZ_CHECK(p.exit_status == 2, std::to_string(p.exit_status));
  FUZZ_CHECK(p.out.empty(), "wrong usage on standard output");
  FUZZ_CHECK(p.err.starts_with("kalvor-test: "), p.err);
  FUZZ_CHECK(p.err.ends_with("\nRun with --help for more information.\n"), p.err);
}

}  // namespace
}  // namespace kalvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  kalvor::fuzz::ByteSource in(data, size);
  std::vector<std::string> args;
  while (!in.empty() && args.size() < 64) args.push_back(in.Text(512, '\0'));
  kalvor::fuzz::Run(args);
  return 0;
}
