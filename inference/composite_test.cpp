#include "inference/composite.h"

#include <gtest/gtest.h>

#include <set>

namespace kalvor::ktest {
namespace {

// The corrected p counts the simulations whose own p is at most the
// observed one (ties included), over N + 1; each test on its own.
TEST(Composite, CorrectedPRanksTheObservedPAmongTheSimulations) {
  TestResults results;
  for (TestKind kind : kAllTests) {
    GlobalTest g;
    g.kind = kind;
    results.tests.push_back(g);
  }
  const struct {
    double observed;
    std::vector<double> second;  // one test's second-stage p of N = 4 simulations
    double corrected;
  } cases[] = {
      {0.05, {0.5, 0.2, 0.9, 0.3}, 0.2},    // none at or below: the floor 1 / (N + 1)
      {0.2, {0.5, 0.2, 0.9, 0.3}, 0.4},     // a tie counts
      {0.95, {0.5, 0.2, 0.9, 0.3}, 1.0},    // every one
      {0.01, {0.01, 0.01, 0.01, 0.5}, 0.8}, // a fit that follows its maps: the plain p far too small
  };
  for (const auto& c : cases) {
    std::vector<double> second;
    for (double p : c.second)
      for (std::size_t t = 0; t < std::size(kAllTests); ++t) second.push_back(t == 2 ? p : 1.0);
    results.tests[2].p = c.observed;
    const std::vector<double> corrected = CompositePValues(results, second, 4);
    EXPECT_DOUBLE_EQ(corrected[2], c.corrected) << c.observed;
  }
}

// The second-stage streams differ from simulation to simulation and from
// the first stage's (keyed by the seed itself).
TEST(Composite, SecondStageSeedsAreDistinct) {
  std::set<std::uint64_t> keys = {1, 2};
  for (std::uint64_t seed : {1ull, 2ull})
    for (std::uint64_t sim = 1; sim <= 1000; ++sim) keys.insert(SecondStageSeed(seed, sim));
  EXPECT_EQ(keys.size(), 2002u);
}

}  // namespace
}  // namespace kalvor::ktest
