// Every test on one set of curves, at the points the test is made on.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "inference/fdr_envelope.h"
#include "inference/forest_map.h"
#include "inference/global_envelope.h"

namespace kalvor::ktest {

struct TestResults {
  // Points of the whole set that the tests use: those asked for that are
  // defined (not NaN) on every curve, in order.
  std::vector<int> used;
  // Points of `used` at which all curves take one value (whole-set indices).
  std::vector<int> tied;
  // The curves at the used points.
  CurveSet tested{0, 0};
  std::vector<GlobalTest> tests;  // one per kAllTests, in that order
  PointwiseBand pointwise;
  // The false discovery rate envelope of the curves at the used points
  // (set by the caller: FdrEnvelopeOf(tested, ...)).
  FdrEnvelope fdr;

  // Every curve is the same at every used point: the null model cannot tell
  // the observed map from the simulated ones.
  bool no_information() const { return !used.empty() && tied.size() == used.size(); }
  const GlobalTest& test(TestKind kind) const { return tests[static_cast<std::size_t>(kind)]; }
  // The central curve at the used points: the mean of all curves.
  const std::vector<double>& central() const { return tests.front().central; }
};

// `wanted[p]` is nonzero for the points the test is to be made on. With no
// usable point the results hold no test; `parallel` (may be empty) runs
// the tests side by side. `part_of[p]` names the part of
// point p of a curve made of several statistics (empty: one), which
// `combination` says how to test.
TestResults TestCurves(const CurveSet& all, std::span<const char> wanted, double alpha, Alternative alternative,
                       std::span<const int> part_of = {}, Combination combination = Combination::kTwoStep,
                       const forest::ParallelFor& parallel = {});

}  // namespace kalvor::ktest
