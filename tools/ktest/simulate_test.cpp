#include "tools/ktest/simulate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "analysis/run/load.h"
#include "tools/ktest/test_support.h"

namespace kalvor::ktest {
namespace {

using testing_support::AddPlant;
using testing_support::EmptyMap;
using testing_support::UniformMap;

struct Fixture {
  std::unique_ptr<model::PointMap> map;
  std::array<double, model::kMaxSpecies + 1> dens{};
  std::vector<double> radii;
  SimulationPlan plan;

  Fixture(std::unique_ptr<model::PointMap> m, std::vector<double> r) : map(std::move(m)), radii(std::move(r)) {
    run::ComputeDensities(*map, dens);
    plan.observed = map.get();
    plan.dens = dens.data();
    plan.radii = radii;
  }
};

TEST(SimulateCurves, SameCurvesAtAnyThreadCount) {
  SimulationStream stream(5, 0);
  Fixture f(UniformMap({40, 30, 20}, stream), {0.05, 0.09, 0.13});
  for (NullModel model : {NullModel::kCsr, NullModel::kLabels, NullModel::kTorus}) {
    SCOPED_TRACE(std::string(NullModelName(model)));
    f.plan.null_model = model;
    f.plan.seed = 11;
    CurveSet one(3, 24), many(3, 24), other_seed(3, 24);
    f.plan.threads = 1;
    ASSERT_EQ(SimulateCurves(f.plan, one, nullptr).simulation, 0);
    f.plan.threads = 7;
    ASSERT_EQ(SimulateCurves(f.plan, many, nullptr).simulation, 0);
    for (int c = 1; c <= 24; ++c)
      for (int r = 0; r < 3; ++r) ASSERT_EQ(one.at(c, r), many.at(c, r)) << "curve " << c << " radius " << r;
    // The seed matters, and each simulation differs from the others.
    f.plan.seed = 12;
    SimulateCurves(f.plan, other_seed, nullptr);
    EXPECT_NE(one.at(1, 1), other_seed.at(1, 1));
    EXPECT_NE(one.at(1, 1), one.at(2, 1));
  }
}

TEST(SimulateCurves, AStopSkipsTheSimulationsNotYetStarted) {
  SimulationStream stream(5, 0);
  Fixture f(UniformMap({40, 30}, stream), {0.05, 0.09});
  f.plan.threads = 3;
  std::atomic<bool> stop{true};
  f.plan.stop = &stop;
  constexpr double kUnset = -1e300;
  CurveSet set(2, 500);
  for (int c = 1; c <= 500; ++c)
    for (double& v : set.curve(c)) v = kUnset;
  // The run returns (it does not wait for simulations that never start),
  // and no curve is touched.
  EXPECT_EQ(SimulateCurves(f.plan, set, nullptr).simulation, 0);
  for (int c = 1; c <= 500; ++c) ASSERT_EQ(set.at(c, 1), kUnset) << "curve " << c;

  stop = false;
  EXPECT_EQ(SimulateCurves(f.plan, set, nullptr).simulation, 0);
  for (int c = 1; c <= 500; ++c) ASSERT_NE(set.at(c, 1), kUnset) << "curve " << c;
}

TEST(SimulateCurves, EachCurveIsTheAnalysisOfItsOwnSimulatedMap) {
  SimulationStream stream(6, 0);
  Fixture f(UniformMap({25, 25}, stream), {0.06, 0.1});
  f.plan.null_model = NullModel::kTorus;
  f.plan.statistic = {Statistic::Kind::kMci, 0};
  f.plan.threads = 3;
  CurveSet set(2, 5);
  SimulateCurves(f.plan, set, nullptr);
  // Simulation 4 rebuilt by hand: its stream, its map, kalvor's rank order.
  auto map = std::make_unique<model::PointMap>(*f.map);
  SimulationStream s4(f.plan.seed, 4);
  SimulateMap(NullModel::kTorus, *f.map, s4, *map);
  SimulationPlan plan = f.plan;
  plan.observed = map.get();
  std::vector<double> expected(2);
  ASSERT_EQ(ObservedCurve(plan, expected), -1);
  EXPECT_EQ(set.at(4, 0), expected[0]);
  EXPECT_EQ(set.at(4, 1), expected[1]);
}

TEST(SimulateCurves, ReportsTheFirstUndefinedSimulationWhateverTheThreads) {
  // Three plants near the centre of the unit square and plots of radius
  // 0.45: a plant is a plot centre only within 0.05 of the centre, so most
  // simulated maps have no plot at all.
  auto m = EmptyMap(0.0f, 1.0f, 0.0f, 1.0f);
  AddPlant(*m, 1, 0.5f, 0.5f);
  AddPlant(*m, 2, 0.51f, 0.5f);
  AddPlant(*m, 2, 0.5f, 0.52f);
  Fixture f(std::move(m), {0.1, 0.45});
  f.plan.null_model = NullModel::kCsr;
  f.plan.seed = 3;
  std::vector<double> observed(2);
  ASSERT_EQ(ObservedCurve(f.plan, observed), -1);

  // The first undefined simulation, found one by one.
  int first = 0;
  for (int sim = 1; sim <= 200 && first == 0; ++sim) {
    auto map = std::make_unique<model::PointMap>(*f.map);
    SimulationStream s(3, static_cast<std::uint64_t>(sim));
    SimulateMap(NullModel::kCsr, *f.map, s, *map);
    SimulationPlan plan = f.plan;
    plan.observed = map.get();
    std::vector<double> curve(2);
    if (ObservedCurve(plan, curve) >= 0) first = sim;
  }
  ASSERT_GT(first, 0);
  for (int threads : {1, 2, 8}) {
    f.plan.threads = threads;
    CurveSet set(2, 200);
    const SimulationFailure failure = SimulateCurves(f.plan, set, nullptr);
    EXPECT_EQ(failure.simulation, first) << threads << " threads";
    EXPECT_EQ(failure.stage, 1);
  }
}

TEST(SimulateCurves, ProgressCountsUpToTheTotal) {
  SimulationStream stream(8, 0);
  Fixture f(UniformMap({30, 30}, stream), {0.08});
  f.plan.threads = 2;
  std::vector<int> seen;
  ProgressHook hook{[&](int done) { seen.push_back(done); }, 0.001};
  CurveSet set(1, 40);
  SimulateCurves(f.plan, set, &hook);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 40);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

}  // namespace
}  // namespace kalvor::ktest
