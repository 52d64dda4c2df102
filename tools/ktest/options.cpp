#include "tools/ktest/options.h"

#include <sched.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <sstream>
#include <thread>

#include "analysis/io/reader.h"
#include "tools/ktest/global_envelope.h"

#ifndef SUITE_VERSION
#define SUITE_VERSION "0"
#endif

namespace kalvor::ktest {
namespace {

constexpr int kMaxSimulations = 999999;
constexpr int kMaxThreads = 1024;

// The text is one finite decimal number and nothing else.
bool IsPlainNumber(const std::string& text) {
  std::string_view s = text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0.0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size() && std::isfinite(value);
}

template <typename T>
std::optional<T> ReadParameter(const std::string& text) {
  if (!IsPlainNumber(text)) return std::nullopt;
  io::RecordReader reader(text);
  T value{};
  const io::Target targets[] = {&value};
  if (reader.ReadFree(targets) != io::kReadOk || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> ReadParameterDouble(const std::string& text) { return ReadParameter<double>(text); }
std::optional<float> ReadParameterFloat(const std::string& text) { return ReadParameter<float>(text); }

std::string_view ModeName(std::int32_t ifsub) {
  switch (ifsub) {
    case 1: return "sub";
    case 0: return "full";
    default: return "full-self";
  }
}

int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  TestConfig config;
  std::string radius_text, max_text, step_text;
  std::string mode = "sub", null_model = "csr", statistic = "delta", test = "erl", seed = "1";

  CLI::App app{
      "Global envelope test of a kalvor statistic over all radii: the observed curve of the point map\n"
      "against N maps simulated under a null model, with a p-value from the ERL or MAD test.",
      "kalvor-test"};
  app.set_version_flag("--version", std::string("kalvor-test ") + SUITE_VERSION);
  app.add_option("MAP", config.map_path, "point map file, as kalvor reads it")->required();
  app.add_option("--radius", radius_text, "radius of the first stage (kalvor's R)")->required();
  app.add_option("--max", max_text, "largest radius (SM)")->required();
  app.add_option("--step", step_text, "radius increment (CR); 0 or less: one stage")->required();
  app.add_option("--mode", mode, "sub (IFSUB 1), full (0) or full-self (2)")->capture_default_str()
      ->check(CLI::IsMember({"sub", "full", "full-self"}));
  app.add_option("--null", null_model, "null model: csr, labels or torus")->capture_default_str()
      ->check(CLI::IsMember({"csr", "labels", "torus"}));
  app.add_option("--nsim", config.nsim, "number of simulated maps N")->capture_default_str()
      ->check(CLI::Range(1, kMaxSimulations));
  app.add_option("--seed", seed, "seed of the simulations, 0 to 18446744073709551615")->capture_default_str();
  app.add_option("--statistic", statistic, "delta, mci or species:K (contribution of species K)")->capture_default_str();
  app.add_option("--test", test, "global test: erl (extreme rank length) or mad (maximum absolute deviation)")->capture_default_str()
      ->check(CLI::IsMember({"erl", "mad"}));
  app.add_option("--alpha", config.alpha, "level of the test and of the envelopes")->capture_default_str()
      ->check(CLI::Range(0.0, 1.0));
  app.add_option("--threads", config.threads, "threads (default: every core)")->check(CLI::Range(1, kMaxThreads));
  app.add_option("-o", config.table_path, "CSV table: radius, observed, central, pointwise and global bands");
  app.add_option("--graph", config.graph_path, "envelope file for kalvor-plot");
  app.footer(
      "Exit status: 0 the test ran and its files were written, whatever the verdict; 1 the map cannot be read, "
      "a statistic is undefined or a file cannot be written; 2 wrong usage. The summary goes to standard "
      "output, the progress bar (on a terminal) and messages to standard error.");

  std::ostringstream out, err;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e, out, err);
    parsed.out = out.str();
    parsed.err = err.str();
    parsed.exit_status = status == 0 ? 0 : 2;
    return parsed;
  }

  auto usage_error = [&](const std::string& message) {
    parsed.err = "kalvor-test: " + message + "\nRun with --help for more information.\n";
    parsed.exit_status = 2;
    return parsed;
  };

  // The seed is read here: the option library would wrap -1 and saturate
  // values past 2^64 - 1 without a word.
  {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(seed.data(), seed.data() + seed.size(), value);
    if (seed.empty() || ec != std::errc() || end != seed.data() + seed.size())
      return usage_error("--seed: expected a whole number from 0 to 18446744073709551615, got " + seed);
    config.seed = value;
  }

  const std::optional<double> radius = ReadParameterDouble(radius_text);
  if (!radius) return usage_error("--radius: not a number: " + radius_text);
  if (!(*radius > 0.0)) return usage_error("--radius must be positive");
  const std::optional<float> max = ReadParameterFloat(max_text);
  if (!max) return usage_error("--max: not a number: " + max_text);
  const std::optional<float> step = ReadParameterFloat(step_text);
  if (!step) return usage_error("--step: not a number: " + step_text);
  config.radius = *radius;
  config.max = *max;
  config.step = *step;

  config.ifsub = mode == "sub" ? 1 : mode == "full" ? 0 : 2;
  config.null_model = *ParseNullModel(null_model);
  config.test = test == "mad" ? GlobalTestKind::kMad : GlobalTestKind::kErl;
  const std::optional<Statistic> parsed_statistic = ParseStatistic(statistic);
  if (!parsed_statistic) return usage_error("--statistic: expected delta, mci or species:K with K in 1..100, got " + statistic);
  config.statistic = *parsed_statistic;

  if (!(config.alpha > 0.0 && config.alpha < 1.0)) return usage_error("--alpha must lie between 0 and 1");
  const int needed = static_cast<int>(std::min(MinimumSimulations(config.alpha, Alternative::kTwoSided), 1e9));
  if (config.nsim < needed) {
    std::ostringstream m;
    m << "--nsim " << config.nsim << " is too few for --alpha " << config.alpha << ": at least " << needed
      << " simulations are needed";
    return usage_error(m.str());
  }
  if (config.threads == 0) config.threads = AvailableCores();
  parsed.config = config;
  return parsed;
}

}  // namespace kalvor::ktest
