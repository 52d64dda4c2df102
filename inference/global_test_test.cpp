#include "inference/global_test.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "analysis/run/load.h"
#include "inference/test_support.h"

namespace kalvor::ktest {
namespace {

using testing_support::AddPlant;
using testing_support::UniformMap;

// Two species on the unit square, and plant 1 moved off it when asked.
TestMap KalvorMap(bool one_outside = false) {
  SimulationStream stream(5, 0);
  TestMap m;
  m.kalvor.map = UniformMap({30, 30}, stream);
  if (one_outside) m.kalvor.map->x[0] = 1.5f;
  run::ComputeDensities(*m.kalvor.map, m.kalvor.dens);
  return m;
}

// A map of any size on the unit square; plant 0 at `first_x`.
TestMap ForestTestMap(double first_x) {
  TestMap m;
  m.forest = std::make_unique<forest::ForestMap>();
  forest::ForestMap& f = *m.forest;
  f.names = {"a", "b"};
  f.counts = {20, 20};
  SimulationStream stream(7, 0);
  for (int i = 0; i < 40; ++i) {
    f.x.push_back(i == 0 ? first_x : stream.NextUniform());
    f.y.push_back(stream.NextUniform());
    f.species.push_back(i % 2);
  }
  return m;
}

TestRequest SmallRequest(const TestMap& map) {
  TestRequest q;
  q.map = &map;
  q.radii = {0.05, 0.1};
  q.nsim = 39;
  q.threads = 2;
  return q;
}

struct Recorder final : TestObserver {
  bool ready = true;
  int read = 0, outside = 0, progress = 0, done = 0;
  void MapRead(const TestMap&) override { ++read; }
  void PlantsOutside(int count) override { outside = count; }
  bool Ready(const TestOutcome&) override { return ready; }
  const ProgressHook* Progress(int simulations) override {
    progress = simulations;
    return nullptr;
  }
  void SimulationsDone() override { ++done; }
};

TEST(RunGlobalTest, RefusesWithTheKindAndTheFactsOfEachFault) {
  struct Case {
    const char* name;
    std::function<TestMap()> map;
    std::function<void(TestRequest&)> change;
    RefusalKind kind;
    long long count;  // the refusal's count, where it has one
  };
  const std::vector<Case> cases = {
      {"species beyond the map", [] { return KalvorMap(); },
       [](TestRequest& q) { q.statistic = *ParseStatistic("species:3"); }, RefusalKind::kSpeciesBeyond, 2},
      {"species by name on a numbered map", [] { return KalvorMap(); },
       [](TestRequest& q) { q.statistic = *ParseStatistic("species:oak"); }, RefusalKind::kSpeciesUnnamed, 2},
      {"labels on one species", [] { return KalvorMap(); },
       [](TestRequest& q) { q.null_model = *ParseNullModel("labels:1,3"); }, RefusalKind::kNullModel, 0},
      {"a plant outside, csr", [] { return KalvorMap(true); }, [](TestRequest&) {}, RefusalKind::kOutsideRectangle, 1},
      {"plots as wide as the rectangle", [] { return KalvorMap(); }, [](TestRequest& q) { q.radii = {0.1, 0.5}; },
       RefusalKind::kPlotsTooLarge, 0},
      {"too few simulations", [] { return KalvorMap(); }, [](TestRequest& q) { q.nsim = 19; },
       RefusalKind::kTooFewSimulations, 0},
      {"too many values kept", [] { return KalvorMap(); },
       [](TestRequest& q) {
         q.nsim = kMaxSimulations;
         q.radii = {0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09, 0.1, 0.11};
       },
       RefusalKind::kTooManyCurveValues, kMaxSimulations + 1},
      {"parts from other files", [] { return KalvorMap(); },
       [](TestRequest& q) {
         static const GivenCurves given = [] {
           GivenCurves g;
           g.inputs = {{"map", "0"}};
           return g;
         }();
         q.given = &given;
       },
       RefusalKind::kPartsOtherFiles, 0},
      {"a handed-over plant outside its window", [] { return ForestTestMap(1.25); },
       [](TestRequest& q) { q.handed_over = true; }, RefusalKind::kOutsideWindow, 0},
      {"a radius that is not positive", [] { return ForestTestMap(0.5); }, [](TestRequest& q) { q.radii = {0.0}; },
       RefusalKind::kRadiusNotPositive, 0},
      {"plots as wide as the window", [] { return ForestTestMap(0.5); }, [](TestRequest& q) { q.radii = {0.5}; },
       RefusalKind::kPlotsTooLarge, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestMap map = c.map();
    TestRequest q = SmallRequest(map);
    c.change(q);
    Recorder recorder;
    const TestOutcome o = RunGlobalTest(q, recorder);
    EXPECT_EQ(o.end, TestEnd::kRefused);
    EXPECT_EQ(o.refusal.kind, c.kind);
    EXPECT_EQ(o.refusal.forest, map.forest != nullptr);
    if (c.count != 0) {
      EXPECT_EQ(o.refusal.count, c.count);
    }
    EXPECT_EQ(recorder.progress, 0) << "no simulation before a refusal";
  }
}

TEST(RunGlobalTest, EndsAsTheRequestAsks) {
  struct Case {
    const char* name;
    std::function<void(TestRequest&, Recorder&)> change;
    TestEnd end;
    int first, last;  // the simulations computed
  };
  const std::vector<Case> cases = {
      {"a whole test", [](TestRequest&, Recorder&) {}, TestEnd::kDone, 1, 39},
      {"the curves only", [](TestRequest& q, Recorder&) {
         q.curves_only = true;
         q.nsim = 5;
       }, TestEnd::kCurves, 1, 5},
      {"slice 2 of 3", [](TestRequest& q, Recorder&) {
         q.slice = 2;
         q.slices = 3;
       }, TestEnd::kSaved, 14, 26},
      {"the caller stops", [](TestRequest&, Recorder& r) { r.ready = false; }, TestEnd::kCallerStopped, 1, 0},
  };
  const TestMap map = KalvorMap();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRequest q = SmallRequest(map);
    Recorder recorder;
    c.change(q, recorder);
    const TestOutcome o = RunGlobalTest(q, recorder);
    EXPECT_EQ(o.end, c.end);
    EXPECT_EQ(recorder.read, 1);
    EXPECT_EQ(o.first, c.first);
    EXPECT_EQ(o.last, c.last);
    EXPECT_EQ(recorder.progress, c.last - c.first + 1);
    EXPECT_EQ(o.curves.simulations(), c.last - c.first + 1);
    EXPECT_EQ(o.results.tests.empty(), c.end != TestEnd::kDone);
  }
}

TEST(RunGlobalTest, PlantsMovedInsideAreReportedWhenAllowed) {
  const TestMap map = KalvorMap(true);
  TestRequest q = SmallRequest(map);
  q.allow_outside = true;
  Recorder recorder;
  const TestOutcome o = RunGlobalTest(q, recorder);
  EXPECT_EQ(o.end, TestEnd::kDone);
  EXPECT_EQ(o.outside, 1);
  EXPECT_EQ(recorder.outside, 1);
}

TEST(RunGlobalTest, TheTestRadiiAreComparedInSinglePrecision) {
  const TestMap map = KalvorMap();
  TestRequest q = SmallRequest(map);
  q.radii = {0.05, 0.1, 0.15};
  q.test_from = static_cast<float>(0.1);
  Recorder recorder;
  const TestOutcome o = RunGlobalTest(q, recorder);
  EXPECT_EQ(o.wanted, (std::vector<char>{0, 1, 1}));
}

TEST(RunGlobalTest, ACombinedStatisticIsTestedAsTheRequestSays) {
  // Delta MCI and two contributions at two radii: three parts of two points.
  const TestMap map = KalvorMap();
  for (const Combination how : {Combination::kTwoStep, Combination::kOneStep}) {
    TestRequest q = SmallRequest(map);
    q.statistic = {Statistic::Kind::kCombined, 0};
    q.combination = how;
    Recorder recorder;
    const TestOutcome o = RunGlobalTest(q, recorder);
    ASSERT_EQ(o.end, TestEnd::kDone);
    for (const GlobalTest& t : o.results.tests)
      EXPECT_EQ(t.part_p.size(), how == Combination::kTwoStep ? 3u : 0u) << TestKey(t.kind);
  }
}

// Four species of unequal abundance on a map of any size, on a grid of
// 0.001 (ties at the radii as in the data).
TestMap FourSpeciesForest() {
  TestMap m;
  m.forest = std::make_unique<forest::ForestMap>();
  forest::ForestMap& f = *m.forest;
  f.names = {"a", "b", "c", "d"};
  f.counts = {0, 0, 0, 0};
  f.resolution = -3;
  SimulationStream stream(11, 0);
  for (int i = 0; i < 160; ++i) {
    const int k = i % 7 < 3 ? 0 : i % 7 < 5 ? 1 : i % 7 < 6 ? 2 : 3;
    f.x.push_back(std::round(stream.NextUniform() * 1000) / 1000);
    f.y.push_back(std::round(stream.NextUniform() * 1000) / 1000);
    f.species.push_back(k);
    ++f.counts[static_cast<std::size_t>(k)];
  }
  return m;
}

std::vector<std::uint64_t> CurveBits(const CurveSet& set, int part, int stages) {
  std::vector<std::uint64_t> bits;
  for (int c = 1; c < set.curves(); ++c)
    for (int s = 0; s < stages; ++s) bits.push_back(std::bit_cast<std::uint64_t>(set.at(c, part * stages + s)));
  return bits;
}

// Each species in turn as the focal one: a species' simulated curves come
// from its own streams, so they are the same whichever other species are
// listed, at any number of threads, and from the slices of a split run put
// together; on kalvor's maps and on maps of any size, uniform and by kernel.
TEST(RunGlobalTest, EachFocalSpeciesHasItsOwnStreams) {
  struct Case {
    const char* name;
    bool forest;
    const char* null_model;
  };
  const Case cases[] = {{"kalvor, focal", false, "focal"},
                        {"forest, focal", true, "focal"},
                        {"forest, focal by kernel", true, "focal,hpp:0.2"}};
  for (const Case& c : cases) {
    const TestMap map = c.forest ? FourSpeciesForest() : KalvorMap();
    auto run = [&](const char* statistic, int threads, int slice, int slices) {
      TestRequest q = SmallRequest(map);
      q.null_model = *ParseNullModel(c.null_model);
      q.statistic = *ParseStatistic(statistic);
      q.min_tested = 1;
      q.threads = threads;
      q.slice = slice;
      q.slices = slices;
      Recorder recorder;
      TestOutcome o = RunGlobalTest(q, recorder);
      EXPECT_EQ(o.end, slices > 0 ? TestEnd::kSaved : TestEnd::kDone) << c.name << " " << statistic;
      return o;
    };
    const TestOutcome all = run("species:all", 1, 0, 0);
    const TestOutcome two = run("species:2,1", 3, 0, 0);  // species 2 first
    const int stages = all.stages();
    EXPECT_EQ(CurveBits(two.curves, 0, stages), CurveBits(all.curves, 1, stages)) << c.name;
    EXPECT_NE(CurveBits(all.curves, 0, stages), CurveBits(all.curves, 1, stages)) << c.name;
    const TestOutcome threaded = run("species:all", 4, 0, 0);
    const TestOutcome first = run("species:all", 2, 1, 2), second = run("species:all", 2, 2, 2);
    for (int part = 0; part < static_cast<int>(all.parts.size()); ++part) {
      EXPECT_EQ(CurveBits(threaded.curves, part, stages), CurveBits(all.curves, part, stages)) << c.name;
      std::vector<std::uint64_t> merged = CurveBits(first.curves, part, stages);
      const std::vector<std::uint64_t> rest = CurveBits(second.curves, part, stages);
      merged.insert(merged.end(), rest.begin(), rest.end());
      EXPECT_EQ(merged, CurveBits(all.curves, part, stages)) << c.name << ", part " << part;
    }
    // No envelope of the family: its curves come from different maps.
    for (const SpeciesRow& row : all.species.rows) EXPECT_TRUE(std::isnan(row.p_family)) << c.name;
    EXPECT_FALSE(all.species.family_envelope);
  }
}

// focal without a species tests several species, and nothing else.
TEST(RunGlobalTest, EachFocalSpeciesNeedsSeveralSpecies) {
  const TestMap map = FourSpeciesForest();
  TestRequest q = SmallRequest(map);
  q.null_model = *ParseNullModel("focal");
  q.statistic = *ParseStatistic("delta");
  Recorder recorder;
  const TestOutcome o = RunGlobalTest(q, recorder);
  EXPECT_EQ(o.end, TestEnd::kRefused);
  EXPECT_EQ(o.refusal.kind, RefusalKind::kNullModel);
}

}  // namespace
}  // namespace kalvor::ktest
