#include "inference/results.h"

#include <cmath>
#include <vector>

namespace kalvor::ktest {

TestResults TestCurves(const CurveSet& all, std::span<const char> wanted, double alpha, Alternative alternative,
                       std::span<const int> part_of, Combination combination, const forest::ParallelFor& parallel) {
  TestResults r;
  for (int p = 0; p < all.points(); ++p) {
    if (!wanted[p]) continue;
    bool defined = true;
    for (int c = 0; c < all.curves() && defined; ++c) defined = !std::isnan(all.at(c, p));
    if (defined) r.used.push_back(p);
  }
  if (r.used.empty()) return r;
  r.tested = all.AtPoints(r.used);
  for (int q : TiedPoints(r.tested)) r.tied.push_back(r.used[q]);
  std::vector<int> parts;
  if (!part_of.empty())
    for (int p : r.used) parts.push_back(part_of[p]);
  // The tests are independent of each other: side by side when a parallel
  // loop is given, each in its own slot.
  r.tests.resize(std::size(kAllTests));
  auto one = [&](int t) { r.tests[static_cast<std::size_t>(t)] = RunTest(kAllTests[t], r.tested, alpha, alternative, parts, combination); };
  if (parallel) parallel(static_cast<int>(std::size(kAllTests)), one);
  else
    for (int t = 0; t < static_cast<int>(std::size(kAllTests)); ++t) one(t);
  r.pointwise = PointwiseEnvelope(r.tested, alpha, alternative);
  return r;
}

}  // namespace kalvor::ktest
