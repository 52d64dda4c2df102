// One run of kalvor-test: load the map, form the stage radii, compute the
// observed curve, simulate, test, write the outputs.
#pragma once

#include <cstdio>

#include "tools/ktest/options.h"

namespace kalvor::ktest {

// Returns the exit status: 0 when the test ran and its outputs were
// written (whatever the verdict), 1 when it could not run or a file could
// not be written. The summary goes to `out`, messages and the progress bar
// (when `progress_bar`) to `err`.
int RunKalvorTest(const TestConfig& config, std::FILE* out, std::FILE* err, bool progress_bar);

}  // namespace kalvor::ktest
