// kalvor-test: a global envelope test of one of kalvor's statistics over
// all radii, against maps simulated under a chosen null model.
#include <unistd.h>

#include <cstdio>

#include "tools/ktest/program.h"

int main(int argc, char** argv) {
  return kalvor::ktest::KalvorTestMain(argc, argv, stdout, stderr, ::isatty(STDERR_FILENO) == 1);
}
