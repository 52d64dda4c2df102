#include "inference/species_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "inference/results.h"

namespace kalvor::ktest {
namespace {

TEST(Adjustments, HolmAndBenjaminiHochberg) {
  struct Case {
    std::vector<double> p, holm, q;
  };
  const Case cases[] = {
      {{0.01, 0.04, 0.03, 0.005}, {0.03, 0.06, 0.06, 0.02}, {0.02, 0.04, 0.04, 0.02}},
      {{0.5, 1.0, 0.9}, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}},             // capped at 1
      {{0.02, 0.02, 0.2}, {0.06, 0.06, 0.2}, {0.03, 0.03, 0.2}},       // ties
      {{0.001}, {0.001}, {0.001}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<double> holm = HolmAdjusted(c.p), q = BhQValues(c.p);
    ASSERT_EQ(holm.size(), c.p.size());
    for (std::size_t i = 0; i < c.p.size(); ++i) {
      EXPECT_NEAR(holm[i], c.holm[i], 1e-12) << i;
      EXPECT_NEAR(q[i], c.q[i], 1e-12) << i;
    }
  }
}

// Curves of `species` parts at `stages` radii, exchangeable random curves
// with some parts of the observed one pushed up or down by `shift` sd.
CurveSet RandomSpeciesCurves(int species, int stages, int nsim, const std::vector<double>& shift, std::mt19937_64& g) {
  std::normal_distribution<double> normal;
  CurveSet set(species * stages, nsim);
  for (int c = 0; c <= nsim; ++c)
    for (int k = 0; k < species; ++k) {
      double walk = 0.0;  // neighbouring radii alike, as a curve's are
      for (int s = 0; s < stages; ++s) {
        walk = 0.7 * walk + normal(g);
        set.curve(c)[static_cast<std::size_t>(k * stages + s)] = walk + (c == 0 ? shift[static_cast<std::size_t>(k)] : 0.0);
      }
    }
  return set;
}

// The family-wise p of a species is at most alpha exactly when its curve
// leaves the global envelope of the family's test (two-step or one-step)
// at that level; never below the family's p.
TEST(TestSpecies, FamilyWisePAgreesWithTheFamilyEnvelope) {
  std::mt19937_64 g(7);
  constexpr int kSpecies = 6, kStages = 5, kSims = 199;
  const std::vector<double> shift = {0.0, 3.5, -3.0, 0.0, 1.5, 0.0};
  std::vector<Statistic> parts;
  for (int k = 1; k <= kSpecies; ++k) parts.push_back({Statistic::Kind::kSpecies, k});
  const std::vector<long long> plants(kSpecies, 50);
  std::vector<int> part_of;
  for (int p = 0; p < kSpecies * kStages; ++p) part_of.push_back(p / kStages);
  int flagged = 0, cases = 0;
  for (Combination combination : {Combination::kTwoStep, Combination::kOneStep}) {
    for (Alternative alternative : {Alternative::kTwoSided, Alternative::kGreater, Alternative::kLess}) {
      for (int round = 0; round < 3; ++round) {
        const CurveSet set = RandomSpeciesCurves(kSpecies, kStages, kSims, shift, g);
        const std::vector<char> wanted(static_cast<std::size_t>(set.points()), 1);
        for (double alpha : {0.01, 0.05, 0.2}) {
          const TestResults family = TestCurves(set, wanted, alpha, alternative, part_of, combination);
          const SpeciesTable t =
              TestSpecies({&set, &family, parts, plants, kStages, {}, alpha, alternative, combination});
          const GlobalTest& erl = family.test(TestKind::kErl);
          for (int k = 0; k < kSpecies; ++k) {
            bool leaves = false;
            for (int s = 0; s < kStages; ++s) leaves |= erl.exits[static_cast<std::size_t>(k * kStages + s)] != 0;
            const SpeciesRow& row = t.rows[static_cast<std::size_t>(k)];
            EXPECT_EQ(row.p_family <= alpha, leaves)
                << CombinationName(combination) << " species " << k + 1 << " alpha " << alpha << " p " << row.p_family;
            EXPECT_GE(row.p_family, erl.p) << CombinationName(combination);
            flagged += leaves ? 1 : 0;
            ++cases;
          }
        }
      }
    }
  }
  EXPECT_GT(flagged, cases / 8);  // the planted departures are flagged often, the others not
  EXPECT_LT(flagged, cases / 2);
}

// Planted departures are found on their side, the neutral species not; the
// rare ones are listed in order, untested.
TEST(TestSpecies, PlantedDeparturesRareSpeciesAndCounts) {
  std::mt19937_64 g(11);
  constexpr int kSpecies = 4, kStages = 3, kSims = 999;
  const CurveSet set = RandomSpeciesCurves(kSpecies, kStages, kSims, {0.0, 6.0, -6.0, 0.0}, g);
  const std::vector<char> wanted(static_cast<std::size_t>(set.points()), 1);
  const TestResults family = TestCurves(set, wanted, 0.05, Alternative::kTwoSided);
  std::vector<Statistic> parts = {{Statistic::Kind::kSpecies, 1}, {Statistic::Kind::kSpecies, 3},
                                  {Statistic::Kind::kSpecies, 4}, {Statistic::Kind::kSpecies, 6}};
  const std::vector<long long> plants = {40, 30, 20, 10};
  const std::vector<std::pair<Statistic, long long>> rare = {{{Statistic::Kind::kSpecies, 5}, 3},
                                                              {{Statistic::Kind::kSpecies, 2}, 1}};
  const SpeciesTable t = TestSpecies({&set, &family, parts, plants, kStages, rare, 0.05, Alternative::kTwoSided,
                                      Combination::kTwoStep});
  ASSERT_EQ(t.rows.size(), 6u);
  EXPECT_EQ(t.tested, 4);
  const int ids[] = {1, 2, 3, 4, 5, 6};
  const bool is_rare[] = {false, true, false, false, true, false};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(t.rows[i].species, ids[i]);
    EXPECT_EQ(t.rows[i].rare, is_rare[i]);
  }
  EXPECT_EQ(t.rows[1].plants, 1);
  const SpeciesRow& up = t.rows[2];    // species 3: pushed up
  const SpeciesRow& down = t.rows[3];  // species 4: pushed down
  EXPECT_LE(up.q, 0.05);
  EXPECT_LE(down.q, 0.05);
  EXPECT_GT(up.largest(), 3.0);
  EXPECT_LT(down.largest(), -3.0);
  for (std::size_t s = 0; s < kStages; ++s) {
    EXPECT_GE(up.exits[s], 0);
    EXPECT_LE(down.exits[s], 0);
    EXPECT_EQ(t.above[s] + t.below[s] + t.neither(s), 4);
  }
  int above = 0, below = 0;
  for (std::size_t s = 0; s < kStages; ++s) above += t.above[s], below += t.below[s];
  EXPECT_GT(above, 0);
  EXPECT_GT(below, 0);
  EXPECT_GT(t.rows[0].q, 0.05);
  EXPECT_GT(t.rows[5].q, 0.05);
}

}  // namespace
}  // namespace kalvor::ktest
