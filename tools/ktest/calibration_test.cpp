// The tests as statistical procedures: under each null model every global
// test, one-sided and two-sided, gives p-values close to uniform and keeps
// its level, while the pointwise band, checked at every radius, rejects a
// true null more often than its level; the Monte Carlo standard error of
// every test matches the spread of its p-value between seeds; and two
// species that avoid each other are detected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/run/load.h"
#include "inference/global_envelope.h"
#include "tools/ktest/options.h"
#include "inference/simulate.h"
#include "inference/test_support.h"

namespace kalvor::ktest {
namespace {

using testing_support::AddPlant;
using testing_support::EmptyMap;
using testing_support::KsDistance;

constexpr double kAlpha = 0.05;
constexpr Alternative kAlternatives[] = {Alternative::kTwoSided, Alternative::kGreater, Alternative::kLess};

// A pattern with clusters, wrapped on the unit torus so that it is the
// same in law after any shift: the torus models' null holds for it.
void AddClusteredSpecies(model::PointMap& m, int species, int plants, SimulationStream& s) {
  constexpr int kParents = 6;
  constexpr double kSpread = 0.08;
  double px[kParents], py[kParents];
  for (int p = 0; p < kParents; ++p) px[p] = s.NextUniform(), py[p] = s.NextUniform();
  for (int i = 0; i < plants; ++i) {
    const int p = static_cast<int>(s.NextBelow(kParents));
    const float x = WrapCoordinate(static_cast<float>(px[p]), (s.NextUniform() * 2 - 1) * kSpread, 0.0f, 1.0f);
    const float y = WrapCoordinate(static_cast<float>(py[p]), (s.NextUniform() * 2 - 1) * kSpread, 0.0f, 1.0f);
    AddPlant(m, species, x, y);
  }
}

void AddUniformSpecies(model::PointMap& m, int species, int plants, SimulationStream& s) {
  for (int i = 0; i < plants; ++i)
    AddPlant(m, species, static_cast<float>(s.NextUniform()), static_cast<float>(s.NextUniform()));
}

// Gives the plants from `first` on the labels `counts[k]` times k + 1, at
// random.
void ShuffleLabels(model::PointMap& m, int first, const std::vector<int>& counts, SimulationStream& s) {
  std::vector<std::int8_t> labels;
  for (std::size_t k = 0; k < counts.size(); ++k) labels.insert(labels.end(), counts[k], static_cast<std::int8_t>(k + 1));
  for (int i = static_cast<int>(labels.size()) - 1; i > 0; --i) std::swap(labels[i], labels[s.NextBelow(i + 1)]);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    --m.nf[m.isp[first + i]];
    m.isp[first + i] = labels[i];
    ++m.nf[labels[i]];
  }
  m.nsp = 0;
  for (int k = 1; k <= model::kMaxSpecies; ++k) m.nsp += m.nf[k] > 0 ? 1 : 0;
}

// A map of 100 plants in 3 species on the unit square for which the null
// model holds, with structure the model keeps.
std::unique_ptr<model::PointMap> NullMap(const NullModel& model, SimulationStream& s) {
  auto m = EmptyMap(0.0f, 1.0f, 0.0f, 1.0f);
  switch (model.kind) {
    case NullModel::kCsr:  // every plant independent and uniform
      AddUniformSpecies(*m, 1, 40, s);
      AddUniformSpecies(*m, 2, 30, s);
      AddUniformSpecies(*m, 3, 30, s);
      break;
    case NullModel::kLabels:
      if (model.species == 0) {  // clustered positions, labels at random
        AddClusteredSpecies(*m, 1, 100, s);
        ShuffleLabels(*m, 0, {40, 30, 30}, s);
      } else {  // species 1 and 2 share clustered positions at random; 3 clustered on its own
        AddClusteredSpecies(*m, 1, 70, s);
        ShuffleLabels(*m, 0, {40, 30}, s);
        AddClusteredSpecies(*m, 3, 30, s);
      }
      break;
    case NullModel::kTorus:  // species independent of each other, one or two clustered
    case NullModel::kThomas:
      AddClusteredSpecies(*m, 1, 40, s);
      AddUniformSpecies(*m, 2, 30, s);
      if (model.species == 0) {
        AddUniformSpecies(*m, 3, 30, s);
      } else {  // the others may depend on each other: 3 grows near the plants of 2
        for (int i = 0; i < 30; ++i) {
          const int near = 40 + static_cast<int>(s.NextBelow(30));
          AddPlant(*m, 3, WrapCoordinate(m->x[near], (s.NextUniform() * 2 - 1) * 0.03, 0.0f, 1.0f),
                   WrapCoordinate(m->y[near], (s.NextUniform() * 2 - 1) * 0.03, 0.0f, 1.0f));
        }
      }
      break;
    case NullModel::kHpp:
    case NullModel::kFocal:
      ADD_FAILURE() << "the kernel and focal models have their own calibration";
      break;
  }
  return m;
}

CurveSet Curves(const model::PointMap& map, const NullModel& model, const Statistic& statistic,
                const std::vector<double>& radii, int nsim, std::uint64_t seed) {
  return testing_support::NullCurves(map, model, statistic, radii, nsim, seed, AvailableCores());
}

struct CalibrationCase {
  const char* name;
  NullModel model;
  Statistic statistic;
  Combination combination = Combination::kTwoStep;  // of a combined statistic
};

class Calibration : public ::testing::TestWithParam<CalibrationCase> {};

TEST_P(Calibration, EveryTestGivesUniformPValuesAndOnlyThePointwiseBandOverRejects) {
  const CalibrationCase& c = GetParam();
  constexpr int kMaps = 200;
  constexpr int kSimulations = 39;
  const std::vector<double> radii = {0.04, 0.06, 0.08, 0.1, 0.12, 0.14};
  // p[alternative][test], one per map, with the ties broken at random: then
  // p is uniform, where the p reported (ties counted as extreme) is only
  // conservative: much so for the extreme rank test, and for the others
  // where many curves share values (the contributions at large radii).
  std::vector<std::vector<std::vector<double>>> p(3, std::vector<std::vector<double>>(std::size(kAllTests)));
  std::vector<std::vector<int>> reported(3, std::vector<int>(std::size(kAllTests)));
  std::vector<int> liberal(3);
  int pointwise = 0;
  SimulationStream ties(4242, 0);
  for (int m = 1; m <= kMaps; ++m) {
    SimulationStream stream(900 + std::hash<std::string>{}(c.name) % 1000, static_cast<std::uint64_t>(m));
    const auto map = NullMap(c.model, stream);
    const CurveSet set = Curves(*map, c.model, c.statistic, radii, kSimulations, 5000 + static_cast<std::uint64_t>(m));
    std::vector<int> part_of(static_cast<std::size_t>(set.points()));
    for (int q = 0; q < set.points(); ++q) part_of[q] = q / static_cast<int>(radii.size());
    for (std::size_t a = 0; a < std::size(kAlternatives); ++a) {
      for (TestKind kind : kAllTests) {
        const GlobalTest t = RunTest(kind, set, kAlpha, kAlternatives[a], part_of, c.combination);
        const int tied = t.extreme_count - t.more_extreme_count;
        p[a][static_cast<std::size_t>(kind)].push_back((t.more_extreme_count + 1 + std::floor(ties.NextUniform() * tied)) /
                                                       set.curves());
        reported[a][static_cast<std::size_t>(kind)] += t.p <= kAlpha ? 1 : 0;
        if (kind == TestKind::kRank) liberal[a] += t.p_low <= kAlpha ? 1 : 0;
      }
    }
    const PointwiseBand band = PointwiseEnvelope(set, kAlpha, Alternative::kTwoSided);
    const std::vector<int> exits = Exits(set.curve(0), band.low, band.high);
    pointwise += std::any_of(exits.begin(), exits.end(), [](int e) { return e != 0; }) ? 1 : 0;
  }
  // A loose check, since it is made 18 times: the 0.1% critical distance of
  // the KS test, widened by the step 1 / (N + 1) of Monte Carlo p-values.
  const double critical = 1.95 / std::sqrt(kMaps) + 1.0 / (kSimulations + 1);
  const double ceiling = kMaps * (kAlpha + 3 * std::sqrt(kAlpha * (1 - kAlpha) / kMaps));
  int erl_rejected = 0;
  for (std::size_t a = 0; a < std::size(kAlternatives); ++a) {
    for (TestKind kind : kAllTests) {
      SCOPED_TRACE(testing::Message() << TestKey(kind) << " " << AlternativeName(kAlternatives[a]));
      const std::vector<double>& values = p[a][static_cast<std::size_t>(kind)];
      EXPECT_LT(KsDistance(values), critical);
      const int rejected = reported[a][static_cast<std::size_t>(kind)];
      EXPECT_LE(rejected, ceiling);
      // The rank test's liberal end rejects at least as often as the level
      // (the interval brackets it); its conservative end, reported, no more.
      if (kind == TestKind::kRank) {
        EXPECT_GE(liberal[a], kMaps * (kAlpha - 3 * std::sqrt(kAlpha * (1 - kAlpha) / kMaps)));
        EXPECT_GE(liberal[a], rejected);
      }
      if (a == 0 && kind == TestKind::kErl) erl_rejected = rejected;
    }
  }
  // The pointwise band rejects a true null well above its level.
  EXPECT_GT(pointwise, 2 * kAlpha * kMaps) << "pointwise rejections " << pointwise << " of " << kMaps;
  EXPECT_GT(pointwise, erl_rejected);
  RecordProperty("pointwise_rejections", pointwise);
  RecordProperty("erl_rejections", erl_rejected);
}

INSTANTIATE_TEST_SUITE_P(
    NullModels, Calibration,
    ::testing::Values(CalibrationCase{"csr", NullModel::kCsr, {}}, CalibrationCase{"labels", NullModel::kLabels, {}},
                      CalibrationCase{"torus", NullModel::kTorus, {}},
                      CalibrationCase{"torus_1", NullModel(NullModel::kTorus, 1), {}},
                      CalibrationCase{"labels_1_2", NullModel(NullModel::kLabels, 1, 2), {}},
                      CalibrationCase{"labels_combined", NullModel::kLabels, {Statistic::Kind::kCombined, 0}},
                      CalibrationCase{"torus_combined", NullModel::kTorus, {Statistic::Kind::kCombined, 0}},
                      CalibrationCase{"torus_combined_one_step", NullModel::kTorus, {Statistic::Kind::kCombined, 0},
                                      Combination::kOneStep}),
    [](const auto& info) { return std::string(info.param.name); });

// The jackknife standard error of every test against the spread of its
// p-value over seeds, on one map: the estimate is the spread the user would
// see. (The bench's study does the same on more maps, at N = 99 and 999.)
TEST(MonteCarloError, JackknifeMatchesTheSpreadOverSeedsForEveryTest) {
  SimulationStream stream(77, 0);
  const NullModel torus = NullModel::kTorus;
  const auto map = NullMap(torus, stream);
  const std::vector<double> radii = {0.04, 0.06, 0.08, 0.1, 0.12, 0.14};
  constexpr int kSeeds = 40;
  std::vector<std::vector<GlobalTest>> runs(std::size(kAllTests));
  for (int seed = 1; seed <= kSeeds; ++seed) {
    const CurveSet set = Curves(*map, torus, {}, radii, 99, static_cast<std::uint64_t>(seed));
    for (TestKind kind : kAllTests)
      runs[static_cast<std::size_t>(kind)].push_back(RunTest(kind, set, kAlpha, Alternative::kTwoSided));
  }
  for (TestKind kind : kAllTests) {
    SCOPED_TRACE(TestKey(kind));
    double mean = 0, mean_se = 0;
    for (const GlobalTest& t : runs[static_cast<std::size_t>(kind)]) {
      ASSERT_FALSE(t.at_floor()) << "the map is chosen for p well above the floor";
      mean += t.p / kSeeds, mean_se += t.standard_error / kSeeds;
    }
    double var = 0;
    for (const GlobalTest& t : runs[static_cast<std::size_t>(kind)]) var += (t.p - mean) * (t.p - mean) / (kSeeds - 1);
    const double spread = std::sqrt(var);
    RecordProperty(std::string(TestKey(kind)) + "_spread_over_error", std::to_string(spread / mean_se));
    // Loose bounds for 40 seeds: the spread itself is known to about 11%.
    EXPECT_GT(spread / mean_se, 0.6) << "mean p " << mean;
    EXPECT_LT(spread / mean_se, 1.5) << "mean p " << mean;
  }
}

// Species 2 keeps at least 0.07 away from every plant of species 1.
std::unique_ptr<model::PointMap> AvoidingSpecies(SimulationStream& s) {
  auto m = EmptyMap(0.0f, 1.0f, 0.0f, 1.0f);
  AddUniformSpecies(*m, 1, 60, s);
  const int first = m->n;
  while (m->n < first + 60) {
    const float x = static_cast<float>(s.NextUniform()), y = static_cast<float>(s.NextUniform());
    bool clear = true;
    for (int i = 0; i < first && clear; ++i) clear = std::hypot(m->x[i] - x, m->y[i] - y) >= 0.07;
    if (clear) AddPlant(*m, 2, x, y);
  }
  return m;
}

TEST(Power, SpeciesThatAvoidEachOtherAreDetected) {
  SimulationStream stream(31, 0);
  const auto map = AvoidingSpecies(stream);
  const std::vector<double> radii = {0.03, 0.06, 0.09, 0.12};
  for (const NullModel& model : {NullModel(NullModel::kTorus), NullModel(NullModel::kLabels),
                                 NullModel(NullModel::kTorus, 2), NullModel(NullModel::kLabels, 1, 2)}) {
    SCOPED_TRACE(NullModelName(model));
    const CurveSet set = Curves(*map, model, {}, radii, 199, 17);
    // Every test rejects; the extreme rank test, with the many ties of its
    // measure, at 0.01 only at the lower end of its p-interval.
    for (TestKind kind : kAllTests) {
      const GlobalTest t = RunTest(kind, set, kAlpha, Alternative::kTwoSided);
      EXPECT_LE(t.p, kind == TestKind::kRank ? 0.05 : 0.01) << TestKey(kind);
      EXPECT_LE(t.p_low, 0.01) << TestKey(kind);
    }
  }
}

}  // namespace
}  // namespace kalvor::ktest
