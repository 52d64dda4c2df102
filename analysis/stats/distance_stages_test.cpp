#include "analysis/stats/distance_stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "analysis/stats/radius_tables_test.h"

namespace kalvor::stats {
namespace {

// A plant at squared distance d2 is within radius r when the root of d2,
// rounded to single precision, is not beyond r.
bool Within(double d2, double r) { return static_cast<float>(std::sqrt(d2)) <= r; }

// The plain loop: the first stage within reach of d2, or the number of stages.
int FirstReachingByLoop(const std::vector<double>& radii, double d2) {
  int s = 0;
  while (s < static_cast<int>(radii.size()) && !Within(d2, radii[s])) ++s;
  return s;
}

// Squared distances on both sides of every bound, of every squared radius and
// of the squares of the distances near the radii.
std::vector<double> SquaredDistances(const std::vector<double>& radii, const DistanceStages& distance,
                                     std::mt19937& rng) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> d2 = {0.0, inf};
  auto around = [&](double v) {
    if (!(v >= 0) || !std::isfinite(v)) return;
    d2.insert(d2.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, inf), std::nextafter(std::nextafter(v, inf), inf)});
  };
  for (std::size_t s = 0; s < radii.size(); ++s) {
    around(distance.Bound(static_cast<std::int64_t>(s)));
    around(distance.Inside(static_cast<std::int64_t>(s)));
    around(radii[s] * radii[s]);
  }
  for (const float d : DistancesAround(radii, rng)) around(static_cast<double>(d) * d);
  return d2;
}

TEST(DistanceStages, BoundsAreTheLargestSquaredDistancesWithinEachRadius) {
  for (const RadiusTable& table : RadiusTables()) {
    const DistanceStages distance(table.radii);
    for (std::size_t s = 0; s < table.radii.size(); ++s) {
      const double r = table.radii[s], bound = distance.Bound(static_cast<std::int64_t>(s));
      ASSERT_TRUE(bound >= 0 && std::isfinite(bound)) << table.name << " stage " << s;
      EXPECT_TRUE(Within(bound, r)) << table.name << " stage " << s;
      EXPECT_FALSE(Within(std::nextafter(bound, 1e300), r)) << table.name << " stage " << s;
    }
    EXPECT_EQ(distance.Bound(static_cast<std::int64_t>(table.radii.size())), std::numeric_limits<double>::infinity());
  }
  // A negative radius reaches no distance at all.
  const std::vector<double> negative = {-1.0, 2.0};
  EXPECT_EQ(DistanceStages(negative).Bound(0), -1.0);
}

TEST(DistanceStages, FirstReachingIsThePlainLoopForEverySquaredDistance) {
  std::mt19937 rng(5);
  for (const RadiusTable& table : RadiusTables()) {
    const DistanceStages distance(table.radii);
    for (const double d2 : SquaredDistances(table.radii, distance, rng))
      EXPECT_EQ(distance.FirstReaching(d2), FirstReachingByLoop(table.radii, d2)) << table.name << ": d2 " << d2;
  }
}

// Eight lanes at once: a lane whose nearest plant lies clearly inside its
// first stage gets that stage; one within a hair of the radius is settled by
// the exact comparisons; one whose first stage is not open is not found.
TEST(DistanceStages, LanesGetTheFirstStageAndTheExactComparisonsOnlyNearARadius) {
  std::mt19937 rng(9);
  constexpr int kExact = 1000;  // what the exact comparisons answer: kExact + lane
  for (const RadiusTable& table : RadiusTables()) {
    const DistanceStages distance(table.radii);
    const int stages = static_cast<int>(table.radii.size());
    const std::vector<double> d2 = SquaredDistances(table.radii, distance, rng);
    std::uniform_int_distribution<int> cap_of(0, stages);
    for (std::size_t at = 0; at < d2.size(); at += kLanes) {
      LaneReal near{};
      LaneInt cap{};
      for (int l = 0; l < kLanes; ++l) {
        near[l] = d2[(at + static_cast<std::size_t>(l)) % d2.size()];
        cap[l] = cap_of(rng);
      }
      LaneInt stage{};
      LaneStages(distance, near, cap, [&](int l, int) { return kExact + l; }, stage);
      for (int l = 0; l < kLanes; ++l) {
        if (cap[l] == 0) {
          EXPECT_GE(stage[l], 0) << table.name;
          continue;
        }
        const int first = FirstReachingByLoop(table.radii, near[l]);
        const std::string where = table.name + ": d2 " + std::to_string(near[l]) + " cap " + std::to_string(cap[l]);
        if (first >= cap[l]) {
          EXPECT_GE(stage[l], cap[l]) << where;
        } else if (near[l] <= distance.Inside(first)) {
          EXPECT_EQ(stage[l], first) << where;
        } else {
          EXPECT_EQ(stage[l], kExact + l) << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kalvor::stats
