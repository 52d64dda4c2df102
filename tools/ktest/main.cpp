// kalvor-test: a global envelope test of one of kalvor's statistics over
// all radii, against maps simulated under a chosen null model.
#include <unistd.h>

#include <cstdio>

#include "tools/ktest/program.h"
#include "tools/ktest/options.h"

int main(int argc, char** argv) {
  const kalvor::ktest::ParsedCommandLine parsed = kalvor::ktest::ParseCommandLine(argc, argv);
  std::fputs(parsed.out.c_str(), stdout);
  std::fputs(parsed.err.c_str(), stderr);
  if (!parsed.config) return parsed.exit_status;
  return kalvor::ktest::RunKalvorTest(*parsed.config, stdout, stderr, ::isatty(STDERR_FILENO) == 1);
}
