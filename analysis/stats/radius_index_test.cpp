#include "analysis/stats/radius_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "analysis/stats/radius_tables_test.h"

namespace kalvor::stats {
namespace {

// The plain loop: the smallest s with d <= radii[s].
int FirstReachingByLoop(std::span<const double> radii, float d) {
  int s = 0;
  while (!(d <= radii[s])) ++s;
  return s;
}

TEST(RadiusIndex, FirstReachingIsThePlainLoopForEveryDistanceAndTop) {
  std::mt19937 rng(11);
  for (const RadiusTable& table : RadiusTables()) {
    const std::vector<double>& radii = table.radii;
    const RadiusIndex index(radii);
    const int stages = static_cast<int>(radii.size());
    for (float d : DistancesAround(radii, rng)) {
      d = std::fabs(d);
      for (int top = 0; top < stages; ++top) {
        if (!(d <= radii[top])) continue;
        EXPECT_EQ(index.FirstReaching(d, top), FirstReachingByLoop(radii, d)) << table.name << ": d " << d << " top " << top;
      }
      const int guess = index.Guess(d);
      EXPECT_GE(guess, 0) << table.name;
      EXPECT_LT(guess, stages) << table.name;
    }
    for (const double d : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
      const int guess = index.Guess(d);
      EXPECT_TRUE(guess >= 0 && guess < stages) << table.name << ": " << d;
    }
  }
}

}  // namespace
}  // namespace kalvor::stats
