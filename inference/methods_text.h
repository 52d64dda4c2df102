// The methods paragraph of a test: what a paper's methods section says of
// the run, every choice filled in, for kalvor-test --methods and R's
// methods(). Made from the request and the map alone: nothing is simulated.
#pragma once

#include <string>

#include "inference/global_envelope.h"
#include "inference/global_test.h"

namespace kalvor::ktest {

struct MethodsRun {
  const TestRequest* request = nullptr;
  TestKind test = TestKind::kErl;  // the test the caller reports
  long long plants = 0;
  int species = 0;
  std::string window;    // "the rectangle 0..1 x 0..1", or the polygons
  std::string map_name;  // the file, or the R object
  std::string software;  // "kalvor-test 1.0.0", "the R package kalvor 1.0.0"
  std::string selection = {};  // how the plants were taken from a table, or ""
  // How a distance at exactly a radius was decided, one sentence; empty:
  // nothing said.
  std::string distances = {};
};

std::string MethodsParagraph(const MethodsRun& run);

// "0.02 to 0.2 by 0.012 (16 radii)" for evenly spaced radii (to single
// precision), else the radii themselves ("1, 2, 5 and 10"), the first and
// last six of a long list.
std::string RadiiText(const std::vector<double>& radii);

}  // namespace kalvor::ktest
