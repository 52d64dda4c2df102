// One run of kalvor-test: load the map, form the stage radii, compute the
// observed curve, simulate, test, write the outputs.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "inference/global_test.h"
#include "tools/common/command_line.h"
#include "tools/ktest/options.h"

namespace kalvor::ktest {

// Exit statuses of kalvor-test.
inline constexpr int kStatusDone = 0;           // the test ran, its files were written
inline constexpr int kStatusFailed = 1;         // the map or a file, an undefined statistic
inline constexpr int kStatusUsage = tools::kUsageStatus;  // wrong usage
inline constexpr int kStatusNoInformation = 3;  // every curve the same: no test possible (also out of memory)

// Runs the test of `config`. The summary goes to `out`; messages, and the
// progress bar when `config.progress` asks for it (kAuto: when `terminal`),
// to `err`. Returns one of the statuses above. With `config.slices` only
// the simulations of the slice are computed and saved as a part; with
// `given`, none is computed: the curves are those given.
int RunKalvorTest(const TestConfig& config, std::FILE* out, std::FILE* err, bool terminal,
                  const GivenCurves* given = nullptr);

// The whole program from its arguments: the command line, then the run.
// Nothing is thrown: out of memory ends with a message and status 3 (as in
// every program of the suite), any other failure with a message and
// kStatusFailed.
int KalvorTestMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err, bool terminal);

}  // namespace kalvor::ktest
