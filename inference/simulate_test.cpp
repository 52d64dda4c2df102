#include "inference/simulate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "analysis/run/load.h"
#include "inference/test_support.h"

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
  for (const NullModel& model : {NullModel(NullModel::kCsr), NullModel(NullModel::kLabels),
                                 NullModel(NullModel::kTorus), NullModel(NullModel::kTorus, 2),
                                 NullModel(NullModel::kLabels, 1, 3)}) {
    SCOPED_TRACE(NullModelName(model));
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

TEST(SimulateCurves, CountsUndefinedSimulationsWhateverTheThreads) {
  // Three plants near the centre of the unit square and plots of radius
  // 0.45: a plant is a plot centre only within 0.05 of the centre, so many
  // simulated maps have no plot at all at that radius.
  auto m = EmptyMap(0.0f, 1.0f, 0.0f, 1.0f);
  AddPlant(*m, 1, 0.5f, 0.5f);
  AddPlant(*m, 2, 0.51f, 0.5f);
  AddPlant(*m, 2, 0.5f, 0.52f);
  Fixture f(std::move(m), {0.1, 0.45});
  f.plan.null_model = NullModel::kCsr;
  f.plan.seed = 3;
  std::vector<double> observed(2);
  ASSERT_EQ(ObservedCurve(f.plan, observed), -1);

  // The undefined simulations, found one by one.
  constexpr int kSimulations = 200;
  std::vector<int> undefined;
  std::vector<std::vector<double>> expected(kSimulations + 1);
  for (int sim = 1; sim <= kSimulations; ++sim) {
    auto map = std::make_unique<model::PointMap>(*f.map);
    SimulationStream s(3, static_cast<std::uint64_t>(sim));
    SimulateMap(NullModel::kCsr, *f.map, s, *map);
    SimulationPlan plan = f.plan;
    plan.observed = map.get();
    expected[sim].resize(2);
    if (ObservedCurve(plan, expected[sim]) >= 0) undefined.push_back(sim);
  }
  ASSERT_GT(undefined.size(), 1u);
  ASSERT_LT(undefined.size(), static_cast<std::size_t>(kSimulations));
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    f.plan.threads = threads;
    // Dropped: every simulation runs, the undefined stage is NaN.
    f.plan.stop_at_undefined = false;
    CurveSet set(2, kSimulations);
    const SimulationFailure dropped = SimulateCurves(f.plan, set, nullptr);
    EXPECT_EQ(dropped.count, static_cast<int>(undefined.size()));
    EXPECT_EQ(dropped.simulation, undefined.front());
    EXPECT_EQ(dropped.stage, 1);
    for (int sim = 1; sim <= kSimulations; ++sim)
      for (int r = 0; r < 2; ++r) {
        // NaN exactly where the map has no plot with a nonzero probability.
        const double got = set.at(sim, r), want = expected[sim][r];
        EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << sim << " " << r;
      }
    // Stopped: the first one is named, every simulation before it is done.
    f.plan.stop_at_undefined = true;
    CurveSet stopped_set(2, kSimulations);
    const SimulationFailure stopped = SimulateCurves(f.plan, stopped_set, nullptr);
    EXPECT_EQ(stopped.count, 1);
    EXPECT_EQ(stopped.simulation, undefined.front());
    for (int sim = 1; sim < undefined.front(); ++sim)
      for (int r = 0; r < 2; ++r) EXPECT_EQ(stopped_set.at(sim, r), expected[sim][r]);
  }
}

TEST(SimulateCurves, ACombinedCurveHoldsEveryPartOneAfterTheOther) {
  SimulationStream stream(9, 0);
  Fixture f(UniformMap({30, 20, 25}, stream), {0.06, 0.1, 0.14});
  const std::vector<Statistic> parts = CurveParts({Statistic::Kind::kCombined, 0}, f.map->nsp);
  ASSERT_EQ(parts.size(), 4u);
  f.plan.null_model = NullModel(NullModel::kLabels);
  f.plan.statistic = {Statistic::Kind::kCombined, 0};
  ASSERT_EQ(f.plan.points(), 12);
  f.plan.threads = 2;
  CurveSet combined(12, 6);
  ASSERT_EQ(SimulateCurves(f.plan, combined, nullptr).simulation, 0);
  for (std::size_t part = 0; part < parts.size(); ++part) {
    SCOPED_TRACE(parts[part].OptionText());
    f.plan.statistic = parts[part];
    CurveSet single(3, 6);
    SimulateCurves(f.plan, single, nullptr);
    for (int c = 1; c <= 6; ++c)
      for (int r = 0; r < 3; ++r) EXPECT_EQ(combined.at(c, static_cast<int>(part) * 3 + r), single.at(c, r));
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
  // However soon the simulations end against the interval, the end is
  // reported, once.
  std::vector<int> once;
  ProgressHook rare{[&](int done) { once.push_back(done); }, 60.0};
  SimulateCurves(f.plan, set, &rare);
  EXPECT_EQ(once, (std::vector<int>{40}));
}

}  // namespace
}  // namespace kalvor::ktest
