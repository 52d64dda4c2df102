#include "inference/lattice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "tests/reference/grid_counts.h"
#include "inference/forest_curves.h"
#include "inference/plant_table.h"

namespace kalvor::forest {
namespace {

const Box kPlot{0, 60, 0, 40};

TEST(Lattice, SquaredDistancesWithinARadiusExactly) {
  struct Case {
    int exponent;
    double radius;
    double within;  // the largest whole number of squared steps within r^2, r as shown
    bool tie;       // r^2 is that many squared steps exactly
  };
  const Case cases[] = {
      {-1, 1.0, 100, true},                     // 0.1 m: a pair 0.6, 0.8 apart lies at exactly 1
      {-1, 0.30000000447034836, 9, true},       // 0.1f + 0.1f + 0.1f in double, shown as 0.3
      {-2, 0.009999999776482582, 1, true},      // 0.01f, shown as 0.01: a pair 0.01 apart is within
      {-2, 20.0, 4000000, true},
      {0, 2.5, 6, false},
      {1, 20.0, 4, true},                       // steps of 10: 20 is 2 steps
      {1, 19.999, 3, false},
      {-3, 7.0710678118654755, 50000002, false},  // shown as 7.071068: 7071.068 steps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "10^" << c.exponent << " r " << c.radius);
    const std::optional<Lattice> l = Lattice::For(c.exponent, kPlot, c.radius);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->WithinSquared(c.radius), c.within);
    EXPECT_EQ(l->Tie(c.radius), c.tie);
  }
}

TEST(Lattice, GridPointsAndWhereItFits) {
  const Lattice l = *Lattice::For(-1, kPlot, 20);
  EXPECT_EQ(l.Steps(96.8), 968);
  EXPECT_EQ(l.At(968), 96.8);  // the double a table's "96.8" reads as
  EXPECT_EQ(l.At(-3), -0.3);
  EXPECT_EQ(l.FirstAtOrAbove(0.05), 1);
  EXPECT_EQ(l.FirstAtOrAbove(-0.05), 0);
  EXPECT_EQ(l.LastAtOrBelow(0.3), 3);
  EXPECT_EQ(l.LastAtOrBelow(-0.05), -1);
  // Squared steps of the largest radius beyond 2^52, a coordinate beyond
  // 2^50 steps, or an exponent out of range: no lattice.
  EXPECT_FALSE(Lattice::For(-6, kPlot, 100).has_value());
  EXPECT_TRUE(Lattice::For(-5, kPlot, 100).has_value());
  EXPECT_FALSE(Lattice::For(-9, Box{0, 2e6, 0, 1}, 1e-3).has_value());
  EXPECT_FALSE(Lattice::For(kFinestStepExponent - 1, kPlot, 1e-30).has_value());
  EXPECT_FALSE(Lattice::For(kCoarsestStepExponent + 1, Box{0, 1e9, 0, 1e9}, 1e8).has_value());
}

TEST(Lattice, ResolutionOfTheShortestTexts) {
  struct Case {
    std::vector<double> values;
    int exponent;
  };
  const Case cases[] = {
      {{96.8, 89.8, 97.4, 90.6}, -1},  {{0.0, 1.25, 100}, -2}, {{1200, 3e4}, 2},
      {{-0.005, 7}, -3},               {{1e12}, 7},           {{0.1 + 0.2}, -17},  // 0.30000000000000004
  };
  for (const Case& c : cases) EXPECT_EQ(ShortestTextResolution(c.values), c.exponent) << c.values[0];
}

// A table recorded to 0.1 m on 60 m x 40 m, four species: a third of the
// plants on a 1 m grid (pairs at exactly 1, 2, 5 m, ...), the others in
// clusters of decimetre positions (pairs 0.6, 0.8 apart, ...), some
// doubled in place.
reference::GridMap TenthsTable(std::uint64_t seed, std::string& text) {
  std::mt19937_64 random(seed);
  reference::GridMap m{0, 600, 0, 400, {}, {}, {}, 4};
  text = "x,y,species\n";
  for (int i = 0; i < 1500; ++i) {
    const int k = static_cast<int>(random() % 4);
    std::int64_t x = 0, y = 0;
    if (i % 3 == 0) {
      x = 10 * static_cast<std::int64_t>(random() % 61), y = 10 * static_cast<std::int64_t>(random() % 41);
    } else if (i % 7 == 1 && !m.x.empty()) {
      x = m.x.back(), y = m.y.back();
    } else {
      const std::int64_t cx = 100 * (1 + k), cy = 80 * (1 + k % 3);
      x = std::clamp<std::int64_t>(cx + static_cast<std::int64_t>(random() % 121) - 60, 0, 600);
      y = std::clamp<std::int64_t>(cy + static_cast<std::int64_t>(random() % 121) - 60, 0, 400);
    }
    m.x.push_back(x), m.y.push_back(y), m.species.push_back(k);
    text += std::to_string(x / 10) + "." + std::to_string(x % 10) + "," + std::to_string(y / 10) + "." +
            std::to_string(y % 10) + ",sp" + std::to_string(k) + "\n";
  }
  return m;
}

// The observed values at the radii 1..20 m are those of the plain count in
// whole decimetres, in every mode; the rule of the doubles gives others.
TEST(Lattice, ObservedCurveEqualsTheWholeNumberCountAtEveryRadius) {
  std::string text;
  const reference::GridMap grid = TenthsTable(5, text);
  PlantTableOptions options;
  options.import.window = importer::ParseWindow("0,60,0,40");
  options.import.sort_species = true;  // sp0..sp3 as 0..3
  options.large_map = true;
  options.import.duplicates = importer::Duplicates::kKeep;  // plants at one grid point
  const PlantTable table = ReadPlantTable(text, options);
  ASSERT_TRUE(table.forest.has_value());
  const ForestMap& map = *table.forest;
  ASSERT_EQ(map.resolution, -1);
  std::vector<double> radii;
  std::vector<std::int64_t> decimetres;
  for (int r = 1; r <= 20; ++r) radii.push_back(r), decimetres.push_back(10 * r);
  const std::vector<int> all = {0, 1, 2, 3};
  for (const PlotMode mode : {1, 0, 2}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    const ForestCurves curves(map, radii, mode, {{ForestStatistic::Kind::kDelta, 0}}, {});
    ASSERT_TRUE(curves.lattice().has_value());
    const std::vector<ForestStage> got = curves.ObservedStages(all);
    const std::vector<ForestStage> want =
        StageValues(reference::GridCounts(grid, decimetres, mode), radii, map.Densities(), mode);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t s = 0; s < got.size(); ++s) {
      SCOPED_TRACE(testing::Message() << "radius " << radii[s]);
      EXPECT_EQ(got[s].plots, want[s].plots);
      EXPECT_EQ(got[s].mci, want[s].mci);
      EXPECT_EQ(got[s].expected, want[s].expected);
      EXPECT_EQ(got[s].delta, want[s].delta);
      EXPECT_EQ(got[s].variance, want[s].variance);
      EXPECT_EQ(got[s].contribution, want[s].contribution);
    }
    ForestMap doubles = map;
    doubles.resolution.reset();
    const std::vector<ForestStage> rounded =
        ForestCurves(doubles, radii, mode, {{ForestStatistic::Kind::kDelta, 0}}, {}).ObservedStages(all);
    int differ = 0;
    for (std::size_t s = 0; s < got.size(); ++s) differ += rounded[s].delta != want[s].delta ? 1 : 0;
    EXPECT_GT(differ, 0);
  }
}

class FixedDraws final : public RandomSource {
 public:
  explicit FixedDraws(std::uint64_t seed) : random_(seed) {}
  double Uniform() override { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }
  std::uint32_t Below(std::uint32_t bound) override { return static_cast<std::uint32_t>(random_() % bound); }

 private:
  std::mt19937_64 random_;
};

// Simulated plants lie on the grid: csr at grid points of the whole
// rectangle, edges included; torus shifts every species by whole steps.
TEST(Lattice, SimulatedPlantsLieOnTheGrid) {
  std::string text;
  TenthsTable(6, text);
  PlantTableOptions options;
  options.import.window = importer::ParseWindow("0,60,0,40");
  options.import.sort_species = true;  // sp0..sp3 as 0..3
  options.large_map = true;
  options.import.duplicates = importer::Duplicates::kKeep;  // plants at one grid point
  const ForestMap map = *ReadPlantTable(text, options).forest;
  const std::vector<double> radii = {1, 2};
  const Lattice lattice = *Lattice::For(-1, map.window.bounds(), 2);
  const PlotEligibility eligibility(map.window, radii);
  FixedDraws random(3);
  std::vector<double> x, y;
  std::vector<std::int32_t> species;
  for (const ForestNull kind : {ForestNull::kCsr, ForestNull::kTorus}) {
    bool low_edge = false;
    for (int round = 0; round < 20; ++round) {
      SimulateForest({kind}, map, eligibility, &lattice, random, x, y, species);
      for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(lattice.At(lattice.Steps(x[i])), x[i]);
        ASSERT_EQ(lattice.At(lattice.Steps(y[i])), y[i]);
        ASSERT_TRUE(x[i] >= 0 && x[i] <= 60 && y[i] >= 0 && y[i] <= 40);
        low_edge = low_edge || x[i] == 0;
      }
      if (kind == ForestNull::kTorus) {
        // One shift per species: the differences of its plants are kept.
        for (std::size_t i = 1; i < x.size(); ++i) {
          if (species[i] != species[0]) continue;
          const double d = std::fmod(lattice.Steps(x[i]) - lattice.Steps(x[0]) + 1200, 600);
          const double o = std::fmod(lattice.Steps(map.x[i]) - lattice.Steps(map.x[0]) + 1200, 600);
          ASSERT_EQ(d, o);
        }
      }
    }
    EXPECT_TRUE(low_edge);
  }
}

}  // namespace
}  // namespace kalvor::forest
