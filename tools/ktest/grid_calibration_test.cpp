// Ties at a radius under a true null model: maps recorded on a grid, drawn
// here with the standard library's generator (no code of the simulator),
// tested at whole-metre radii on the large-map path. With the distances
// decided exactly on the grid and the simulated plants on the same grid,
// the ERL p-values are uniform; with continuous simulations against the
// grid's ties they are not.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "inference/forest_curves.h"
#include "inference/plant_table.h"
#include "inference/forest_run.h"
#include "inference/global_envelope.h"
#include "inference/test_support.h"

namespace kalvor::ktest {
namespace {

using testing_support::KsDistance;

struct GridCase {
  const char* name;
  int exponent;               // the grid: 10^exponent m
  forest::ForestNull model;
  bool lattice;               // distances decided on the grid, simulations on it
  bool uniform;               // what the p-values should look like
};

// 400 plants of three species (200, 120, 80) on 100 m x 100 m, each at a
// uniform grid point, edges included: csr holds, and so does torus.
std::string GridTable(std::mt19937_64& random, int exponent) {
  const long long steps = std::llround(100 * std::pow(10.0, -exponent));
  std::uniform_int_distribution<long long> at(0, steps);
  std::string t = "x,y,species\n";
  for (int i = 0; i < 400; ++i) {
    const char* name = i < 200 ? "ash" : i < 320 ? "beech" : "cherry";
    for (const long long k : {at(random), at(random)}) {
      t += exponent < 0 ? std::to_string(k / 10) + "." + std::to_string(k % 10) : std::to_string(k);
      t += ",";
    }
    t += std::string(name) + "\n";
  }
  return t;
}

class GridCalibration : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridCalibration, ErlPValuesAtWholeMetreRadii) {
  const GridCase& c = GetParam();
  constexpr int kMaps = 300;
  constexpr int kSimulations = 99;
  std::vector<double> radii;
  for (int r = 1; r <= 20; ++r) radii.push_back(r);
  forest::PlantTableOptions options;
  options.import.window = importer::ParseWindow("0,100,0,100");
  options.large_map = true;
  options.import.duplicates = importer::Duplicates::kKeep;  // plants at one grid point
  std::mt19937_64 random(2027 + static_cast<std::uint64_t>(c.exponent));
  std::uniform_real_distribution<double> tie(0.0, 1.0);
  std::vector<double> p;
  int rejected = 0;  // as reported, at 0.05
  for (int m = 1; m <= kMaps; ++m) {
    forest::ForestMap map = *forest::ReadPlantTable(GridTable(random, c.exponent), options).forest;
    ASSERT_EQ(map.resolution, c.exponent);
    if (!c.lattice) map.resolution.reset();
    const forest::ForestCurves curves(map, radii, 1, {{forest::ForestStatistic::Kind::kDelta, 0}}, {c.model});
    CurveSet set(curves.points(), kSimulations);
    ASSERT_EQ(ForestObservedCurve(curves, 1, set.curve(0)), -1);
    const SimulationFailure failure =
        SimulateForestCurves({&curves, static_cast<std::uint64_t>(m), {4, 1, nullptr, false}}, set, nullptr);
    ASSERT_EQ(failure.count, 0);
    const GlobalTest t = RunTest(TestKind::kErl, set, 0.05, Alternative::kTwoSided);
    // Ties broken at random: then p is uniform under the null.
    rejected += t.p <= 0.05 ? 1 : 0;
    const int tied = t.extreme_count - t.more_extreme_count;
    p.push_back(t.p_low + std::floor(tie(random) * tied) / set.curves());
  }
  // The 1% critical distance of the KS test, widened by the step
  // 1 / (N + 1) of Monte Carlo p-values.
  const double critical = 1.63 / std::sqrt(kMaps) + 1.0 / (kSimulations + 1);
  const double distance = KsDistance(p);
  RecordProperty("ks_distance", std::to_string(distance));
  RecordProperty("rejected_at_0_05", rejected);
  if (c.uniform) {
    EXPECT_LT(distance, critical);
  } else {
    EXPECT_GT(distance, critical);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ties, GridCalibration,
    ::testing::Values(GridCase{"csr_tenths", -1, forest::ForestNull::kCsr, true, true},
                      GridCase{"torus_tenths", -1, forest::ForestNull::kTorus, true, true},
                      GridCase{"csr_metres", 0, forest::ForestNull::kCsr, true, true},
                      GridCase{"csr_metres_continuous", 0, forest::ForestNull::kCsr, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalvor::ktest
