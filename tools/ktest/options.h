// The command line of kalvor-test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/ktest/curve.h"
#include "tools/ktest/null_model.h"

namespace kalvor::ktest {

enum class GlobalTestKind { kErl, kMad };

struct TestConfig {
  std::string map_path;
  // Radii as kalvor reads them from its parameter file: the first radius in
  // double precision, the largest radius and the step in single precision.
  double radius = 0.0;
  float max = 0.0f;
  float step = 0.0f;
  std::int32_t ifsub = 1;  // kalvor's IFSUB: 1 sub, 0 full, 2 full-self
  NullModel null_model = NullModel::kCsr;
  int nsim = 2499;
  std::uint64_t seed = 1;
  Statistic statistic;
  double alpha = 0.05;
  GlobalTestKind test = GlobalTestKind::kErl;
  int threads = 0;  // 0: every core
  std::string table_path;  // -o, empty: none
  std::string graph_path;  // --graph, empty: none
};

struct ParsedCommandLine {
  std::optional<TestConfig> config;  // set when the test is to run
  int exit_status = 0;               // otherwise: 0 after --help/--version, 2 on a usage error
  std::string out;                   // text for standard output (help, version)
  std::string err;                   // text for standard error (usage errors)
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

// A real written as in kalvor's parameter file, read by kalvor's own
// reader so the value is the one kalvor would use; nullopt when the text
// is not a single finite number.
std::optional<double> ReadParameterDouble(const std::string& text);
std::optional<float> ReadParameterFloat(const std::string& text);

// "sub", "full", "full-self" for IFSUB 1, 0 and 2.
std::string_view ModeName(std::int32_t ifsub);

// Cores this process may run on.
int AvailableCores();

}  // namespace kalvor::ktest
