// Many species tested at once as statistical procedures, on maps drawn by
// a generator of this file alone (std::mt19937_64, sharing no code with the
// simulator): under a null that holds for every species, the species'
// p-values keep their level, the false discovery rate of the q-values, of
// the points flagged by the false discovery rate envelope and the
// family-wise rate stay at or below it; a species planted to avoid another
// is found, by its q-value and by the envelope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "analysis/run/load.h"
#include "inference/global_test.h"
#include "inference/test_support.h"

namespace kalvor::ktest {
namespace {

using testing_support::AddPlant;
using testing_support::EmptyMap;

constexpr double kAlpha = 0.05;

TestMap Finished(std::unique_ptr<model::PointMap> map) {
  TestMap m;
  m.kalvor.map = std::move(map);
  run::ComputeDensities(*m.kalvor.map, m.kalvor.dens);
  return m;
}

void AddUniform(model::PointMap& m, int species, int plants, std::mt19937_64& g) {
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int i = 0; i < plants; ++i) {
    const float x = u(g);
    AddPlant(m, species, x, u(g));
  }
}

TestOutcome RunAllSpecies(const TestMap& map, const NullModel& null_model, int nsim, std::uint64_t seed) {
  TestRequest q;
  q.map = &map;
  q.radii = {0.04, 0.07, 0.1};
  q.statistic = *ParseStatistic("species:all");
  q.null_model = null_model;
  q.nsim = nsim;
  q.seed = seed;
  q.threads = 4;
  TestObserver observer;
  TestOutcome o = RunGlobalTest(q, observer);
  EXPECT_EQ(o.end, TestEnd::kDone);
  return o;
}

SpeciesTable TestAllSpecies(const TestMap& map, const NullModel& null_model, int nsim, std::uint64_t seed) {
  return std::move(RunAllSpecies(map, null_model, nsim, seed).species);
}

// Whether the false discovery rate envelope flags a point of the row.
bool Flagged(const SpeciesRow& row) {
  return std::any_of(row.fdr_exits.begin(), row.fdr_exits.end(), [](int e) { return e != 0; });
}

// The largest count of `n` trials at rate `rate` that a binomial law
// exceeds with probability below 0.001 (normal approximation, a margin).
double Upper(double rate, int n) { return n * rate + 3.1 * std::sqrt(n * rate * (1 - rate)) + 1; }

// Complete spatial randomness for each of 8 species (20 to 55 plants) and
// a rare one of 4 plants, tested under csr: every null holds.
TEST(SpeciesCalibration, UnderTheNullTheRatesKeepTheLevel) {
  constexpr int kMaps = 200, kSpecies = 8, kSims = 399;
  std::mt19937_64 g(2027);
  int species_rejected = 0, tests = 0, fdr_maps = 0, family_maps = 0, holm_maps = 0, rare_listed = 0;
  int envelope_maps = 0;
  for (int map = 0; map < kMaps; ++map) {
    auto m = EmptyMap(0.0f, 1.0f, 0.0f, 1.0f);
    for (int k = 1; k <= kSpecies; ++k) AddUniform(*m, k, 15 + 5 * k, g);
    AddUniform(*m, kSpecies + 1, 4, g);
    const TestMap tm = Finished(std::move(m));
    const SpeciesTable t = TestAllSpecies(tm, NullModel(NullModel::kCsr), kSims, 1000 + map);
    bool fdr = false, family = false, holm = false, envelope = false;
    for (const SpeciesRow& row : t.rows) {
      if (row.rare) {
        ++rare_listed;
        continue;
      }
      ++tests;
      species_rejected += row.p <= kAlpha ? 1 : 0;
      fdr |= row.q <= kAlpha;
      family |= row.p_family <= kAlpha;
      holm |= row.p_holm <= kAlpha;
      envelope |= Flagged(row);
    }
    envelope_maps += envelope ? 1 : 0;
    fdr_maps += fdr ? 1 : 0;
    family_maps += family ? 1 : 0;
    holm_maps += holm ? 1 : 0;
  }
  EXPECT_EQ(rare_listed, kMaps);
  EXPECT_EQ(tests, kMaps * kSpecies);
  // Each species' p-value: its level, not far below it (ties make it a
  // little conservative).
  EXPECT_LE(species_rejected, Upper(kAlpha, tests)) << species_rejected << " of " << tests;
  EXPECT_GE(species_rejected, 0.5 * kAlpha * tests) << species_rejected << " of " << tests;
  // Every null true: the false discovery rate is the chance of any
  // discovery, as is the family-wise rate.
  EXPECT_LE(fdr_maps, Upper(kAlpha, kMaps)) << fdr_maps << " of " << kMaps;
  EXPECT_LE(family_maps, Upper(kAlpha, kMaps)) << family_maps << " of " << kMaps;
  EXPECT_LE(holm_maps, Upper(kAlpha, kMaps)) << holm_maps << " of " << kMaps;
  // Every flagged point a false discovery: the envelope's false discovery
  // rate is the share of maps with a point flagged.
  EXPECT_LE(envelope_maps, Upper(kAlpha, kMaps)) << envelope_maps << " of " << kMaps;
  std::printf("null maps %d: species p <= 0.05 %d of %d; any q <= 0.05 on %d maps, any family-wise p on %d, any Holm "
              "on %d, a point outside the FDR envelope on %d\n",
              kMaps, species_rejected, tests, fdr_maps, family_maps, holm_maps, envelope_maps);
}

// The false discovery rate envelope where it is sharpest: with 999
// simulations and 24 points (8 species at 3 radii) one point outside the
// rank-1 envelope meets the level (24 * 2 / 999 = 0.048), so a true null
// is flagged about as often as the level allows. Every null true, the
// false discovery rate is the share of maps with a point flagged; both
// algorithms, from the same curves.
TEST(SpeciesCalibration, TheFdrEnvelopeKeepsItsLevelUnderTheNull) {
  constexpr int kMaps = 200, kSpecies = 8, kSims = 999;
  std::mt19937_64 g(4051);
  int iatse_maps = 0, atse_maps = 0;
  for (int map = 0; map < kMaps; ++map) {
    auto m = EmptyMap(0.0f, 1.0f, 0.0f, 1.0f);
    for (int k = 1; k <= kSpecies; ++k) AddUniform(*m, k, 15 + 5 * k, g);
    const TestMap tm = Finished(std::move(m));
    const TestOutcome o = RunAllSpecies(tm, NullModel(NullModel::kCsr), kSims, 7000 + map);
    iatse_maps += o.results.fdr.flagged() > 0 ? 1 : 0;
    atse_maps += FdrEnvelopeOf(o.results.tested, kAlpha, Alternative::kTwoSided, FdrAlgorithm::kAtse).flagged() > 0;
  }
  EXPECT_LE(iatse_maps, Upper(kAlpha, kMaps)) << iatse_maps << " of " << kMaps;
  EXPECT_LE(atse_maps, Upper(kAlpha, kMaps)) << atse_maps << " of " << kMaps;
  std::printf("null maps %d, %d simulations: a point outside the FDR envelope on %d (IATSE), %d (ATSE)\n", kMaps, kSims,
              iatse_maps, atse_maps);
}

// Species 2 (100 plants) grows only where no plant of species 1 (100)
// lies within 0.06; six others are independent of both. Under csr species 2
// (crowded into the gaps) is found on nearly every map; under the torus
// null, which keeps each species' own pattern and tests only how they lie
// to each other, species 1 or 2 is found on about half of them at this
// strength. The neutral species are rarely discovered.
TEST(SpeciesCalibration, ASpeciesPlantedToAvoidAnotherIsFound) {
  constexpr int kMaps = 20, kSims = 999;
  struct Case {
    NullModel null_model;
    int found_at_least;
  };
  const Case cases[] = {{NullModel(NullModel::kCsr), 18}, {NullModel(NullModel::kTorus), 8}};
  for (const Case& c : cases) {
    std::mt19937_64 g(31);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    int found = 0, neutral_found = 0, neutral_tests = 0, envelope_found = 0;
    double false_share = 0.0;  // the neutral species' share of the points the envelope flags, summed over maps
    for (int map = 0; map < kMaps; ++map) {
      auto m = EmptyMap(0.0f, 1.0f, 0.0f, 1.0f);
      AddUniform(*m, 1, 100, g);
      for (int placed = 0; placed < 100;) {
        const float x = u(g), y = u(g);
        bool near = false;
        for (int i = 0; i < 100 && !near; ++i) {
          // The distance on the torus, so that the torus null holds for the others.
          const float dx = std::min(std::fabs(x - m->x[i]), 1 - std::fabs(x - m->x[i]));
          const float dy = std::min(std::fabs(y - m->y[i]), 1 - std::fabs(y - m->y[i]));
          near = dx * dx + dy * dy < 0.06f * 0.06f;
        }
        if (near) continue;
        AddPlant(*m, 2, x, y);
        ++placed;
      }
      for (int k = 3; k <= 8; ++k) AddUniform(*m, k, 30, g);
      const TestMap tm = Finished(std::move(m));
      const SpeciesTable t = TestAllSpecies(tm, c.null_model, kSims, 500 + map);
      const bool pair = c.null_model.kind == NullModel::kTorus ? t.rows[0].q <= kAlpha || t.rows[1].q <= kAlpha
                                                               : t.rows[1].q <= kAlpha;
      found += pair ? 1 : 0;
      envelope_found += Flagged(t.rows[1]) || (c.null_model.kind == NullModel::kTorus && Flagged(t.rows[0])) ? 1 : 0;
      int flagged = 0, neutral_flagged = 0;
      for (std::size_t k = 0; k < t.rows.size(); ++k)
        for (int e : t.rows[k].fdr_exits) {
          flagged += e != 0 ? 1 : 0;
          neutral_flagged += e != 0 && k >= 2 ? 1 : 0;
        }
      false_share += flagged > 0 ? static_cast<double>(neutral_flagged) / flagged : 0.0;
      for (std::size_t k = 2; k < t.rows.size(); ++k) {
        ++neutral_tests;
        neutral_found += t.rows[k].q <= kAlpha ? 1 : 0;
      }
    }
    const std::string name = NullModelName(c.null_model);
    EXPECT_GE(found, c.found_at_least) << name << ": " << found << " of " << kMaps;
    EXPECT_LE(neutral_found, Upper(kAlpha, neutral_tests)) << name << ": " << neutral_found << " of " << neutral_tests;
    EXPECT_GE(envelope_found, c.found_at_least) << name << ": " << envelope_found << " of " << kMaps;
    EXPECT_LE(false_share / kMaps, 2 * kAlpha) << name;
    std::printf("%s: the avoiding species found on %d of %d maps (%d by the FDR envelope); neutral species discovered %d "
                "of %d, their mean share of the envelope's flagged points %.3f\n",
                name.c_str(), found, kMaps, envelope_found, neutral_found, neutral_tests, false_share / kMaps);
  }
}

// Each species in turn as the focal one, on maps of any size: species 2
// (80 plants) grows only where no plant of species 1 (80) lies within
// 0.07, species 3 to 5 (30 each) are placed uniformly, independent of
// every other plant, so focal holds for each of them exactly. Their
// p-values are uniform (rejection at 0.05 within its binomial interval, a
// KS distance within the band of 900 discrete p-values), while the planted
// pair is rejected on most maps.
TEST(SpeciesCalibration, EachFocalSpeciesKeepsTheLevelAndFindsThePlantedPair) {
  constexpr int kMaps = 300, kSims = 199, kNeutral = 3;
  std::mt19937_64 g(4242);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> neutral_p;
  int neutral_rejected = 0, avoiding_rejected = 0, avoided_rejected = 0;
  for (int map = 0; map < kMaps; ++map) {
    TestMap tm;
    tm.forest = std::make_unique<forest::ForestMap>();
    forest::ForestMap& f = *tm.forest;
    f.names = {"avoided", "avoiding", "c", "d", "e"};
    f.counts = {80, 80, 30, 30, 30};
    auto add = [&](int k, double x, double y) {
      f.x.push_back(x);
      f.y.push_back(y);
      f.species.push_back(k);
    };
    for (int i = 0; i < 80; ++i) add(0, u(g), u(g));
    for (int placed = 0; placed < 80;) {
      const double x = u(g), y = u(g);
      bool near = false;
      for (int i = 0; i < 80 && !near; ++i) near = std::hypot(x - f.x[i], y - f.y[i]) < 0.07;
      if (near) continue;
      add(1, x, y);
      ++placed;
    }
    for (int k = 2; k < 2 + kNeutral; ++k)
      for (int i = 0; i < 30; ++i) add(k, u(g), u(g));
    NullModel each(NullModel::kFocal);
    const SpeciesTable t = TestAllSpecies(tm, each, kSims, 7000 + map);
    avoided_rejected += t.rows[0].p <= kAlpha ? 1 : 0;
    avoiding_rejected += t.rows[1].p <= kAlpha ? 1 : 0;
    for (std::size_t k = 2; k < t.rows.size(); ++k) {
      neutral_p.push_back(t.rows[k].p);
      neutral_rejected += t.rows[k].p <= kAlpha ? 1 : 0;
    }
  }
  const int tests = kMaps * kNeutral;
  const double lower = tests * kAlpha - 3.1 * std::sqrt(tests * kAlpha * (1 - kAlpha)) - 1;
  EXPECT_LE(neutral_rejected, Upper(kAlpha, tests)) << neutral_rejected << " of " << tests;
  EXPECT_GE(neutral_rejected, lower) << neutral_rejected << " of " << tests;
  // 1.63 / sqrt(n): the 1% point of the KS distance, and 1 / 200 for the
  // steps of the p-values of 199 simulations.
  const double ks = testing_support::KsDistance(neutral_p);
  EXPECT_LE(ks, 1.63 / std::sqrt(static_cast<double>(tests)) + 1.0 / (kSims + 1)) << ks;
  EXPECT_GE(avoiding_rejected, kMaps * 9 / 10) << avoiding_rejected << " of " << kMaps;
  std::printf("focal, %d maps: independent species p <= 0.05 %d of %d (KS %.3f); the avoiding species rejected on %d, "
              "the avoided one on %d\n",
              kMaps, neutral_rejected, tests, ks, avoiding_rejected, avoided_rejected);
}

}  // namespace
}  // namespace kalvor::ktest
