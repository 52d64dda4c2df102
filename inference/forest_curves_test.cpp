#include "inference/forest_curves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

#include "analysis/run/load.h"
#include "analysis/stats/engine.h"
#include "inference/forest_test_support.h"
#include "tests/reference/forest_reference.h"

namespace kalvor::forest {
namespace {

using namespace testing_support;

Ring Box(double x0, double x1, double y0, double y1) { return RectangleRing(x0, x1, y0, y1); }

// Plants of `species` species, clustered around a few parents each, inside
// the rectangle [0, w] x [0, h] and outside the box `hole` when given.
ForestMap MakeMap(Window window, int plants, int species, std::uint64_t seed) {
  TestRandom random(seed);
  const forest::Box b = window.bounds();
  ForestMap m = EmptyForest(std::move(window), species, "species ");
  std::vector<Point> parents;
  for (int k = 0; k < 3 * species; ++k)
    parents.push_back({b.xmin + (b.xmax - b.xmin) * random.Uniform(), b.ymin + (b.ymax - b.ymin) * random.Uniform()});
  while (static_cast<int>(m.x.size()) < plants) {
    const int k = static_cast<int>(random.Below(static_cast<std::uint32_t>(species)));
    const Point parent = parents[static_cast<std::size_t>(3 * k) + random.Below(3)];
    const Point p{parent.x + 8 * (random.Uniform() - 0.5), parent.y + 8 * (random.Uniform() - 0.5)};
    if (m.window.Locate(p) == Location::kInside) AddPlant(m, p, k);
  }
  return m;
}


// A rectangle with a rectangular hole: whether a circle lies in it is
// worked out here from the distances to the sides and to the hole's box,
// without the window's edges.
TEST(ForestCurves, PolygonWithAHoleGivesTheCurveOfAnIndependentPlotRule) {
  const double hx0 = 20, hx1 = 35, hy0 = 10, hy1 = 25;
  ForestMap map = MakeMap(Window::FromPolygons({{Box(0, 60, 0, 40), {Box(hx0, hx1, hy0, hy1)}}}), 2500, 6, 5);
  const std::vector<double> radii = {0.5, 1.0, 1.5, 2.0, 3.0, 4.5, 6.0};
  auto fits = [&](double x, double y, double r) {
    const double dx = std::max({hx0 - x, 0.0, x - hx1}), dy = std::max({hy0 - y, 0.0, y - hy1});
    return x - r >= 0 && x + r <= 60 && y - r >= 0 && y + r <= 40 && std::sqrt(dx * dx + dy * dy) >= r;
  };
  std::vector<std::uint16_t> stages(map.plants());
  int near_hole = 0;
  for (std::size_t i = 0; i < map.plants(); ++i) {
    while (stages[i] < radii.size() && fits(map.x[i], map.y[i], radii[stages[i]])) ++stages[i];
    if (stages[i] < radii.size() && map.x[i] > hx0 - 6 && map.x[i] < hx1 + 6 && map.y[i] > hy0 - 6 && map.y[i] < hy1 + 6)
      ++near_hole;
  }
  ASSERT_GT(near_hole, 50);  // the hole decides for many plants
  for (const PlotMode mode : {1, 0, 2}) {
    const std::vector<int> tracked = {4};
    const StageCounts counts =
        reference::PlainCounts(map.x, map.y, map.species, stages, radii, map.species_count(), mode, tracked);
    const std::vector<ForestStage> values = StageValues(counts, radii, map.Densities(), mode);
    for (const ForestStatistic statistic :
         {ForestStatistic{ForestStatistic::Kind::kDelta, 0}, ForestStatistic{ForestStatistic::Kind::kMci, 0},
          ForestStatistic{ForestStatistic::Kind::kSpecies, 4}}) {
      const ForestCurves curves(map, radii, mode, {statistic}, ForestNullModel{});
      std::vector<double> fast(radii.size());
      ASSERT_EQ(curves.Observed(fast), -1);
      std::vector<double> plain;
      for (const ForestStage& v : values)
        plain.push_back(statistic.kind == ForestStatistic::Kind::kDelta ? v.delta
                        : statistic.kind == ForestStatistic::Kind::kMci ? v.mci
                                                                         : v.contribution[0]);
      EXPECT_EQ(Bits(fast), Bits(plain)) << "mode " << mode;
    }
  }
}

void Threads(int count, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) threads.emplace_back([&body, t] { body(t); });
  for (std::thread& t : threads) t.join();
}

TEST(ForestCurves, TheSameBitsOnOneThreadAndOnMany) {
  const ForestMap map = MakeMap(Window::Rectangle(0, 200, 0, 100), 20000, 30, 8);
  const std::vector<double> radii = {1, 2, 3, 4, 5};
  const ForestCurves curves(map, radii, 1, {ForestStatistic{}}, ForestNullModel{});
  std::vector<double> one(5), many(5);
  curves.Observed(one);
  curves.Observed(many, Threads);
  EXPECT_EQ(Bits(one), Bits(many));
}

TEST(ForestCurves, SimulationsDependOnTheirStreamAlone) {
  const ForestMap map =
      MakeMap(Window::FromPolygons({{Box(0, 60, 0, 40), {Box(20, 35, 10, 25)}}}), 1500, 5, 2);
  const std::vector<double> radii = {1, 2, 4};
  for (const ForestNull null_model : {ForestNull::kCsr, ForestNull::kLabels}) {
    const ForestCurves curves(map, radii, 1, {ForestStatistic{}}, ForestNullModel{null_model});
    ForestCurves::Workspace a = curves.NewWorkspace(), b = curves.NewWorkspace();
    std::vector<double> first(3), again(3), other(3);
    TestRandom r1(77), r2(78), r3(77);
    ASSERT_EQ(curves.Simulated(r1, a, first), -1);
    ASSERT_EQ(curves.Simulated(r2, a, other), -1);  // the same workspace, another map in between
    ASSERT_EQ(curves.Simulated(r3, b, again), -1);
    EXPECT_EQ(Bits(first), Bits(again));
    EXPECT_NE(Bits(first), Bits(other));
  }
}

TEST(ForestNull, EachModelKeepsWhatItShould) {
  const ForestMap map =
      MakeMap(Window::FromPolygons({{Box(0, 60, 0, 40), {Box(20, 35, 10, 25)}}}), 4000, 4, 3);
  const std::vector<double> radii = {1};
  const PlotEligibility eligibility(map.window, radii);
  TestRandom random(5);
  std::vector<double> x, y;
  std::vector<std::int32_t> species;

  SimulateForest({ForestNull::kCsr}, map, eligibility, nullptr, random, x, y, species);
  EXPECT_EQ(species, map.species);
  int left = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_NE(map.window.Locate({x[i], y[i]}), Location::kOutside);
    ASSERT_FALSE(x[i] > 20 && x[i] < 35 && y[i] > 10 && y[i] < 25);
    left += x[i] < 30;
  }
  // Uniform in the window: the left half holds (600 + 150) / (2400 - 225) of it.
  EXPECT_NEAR(left / 4000.0, 1050.0 / 2175.0, 0.03);

  SimulateForest({ForestNull::kLabels}, map, eligibility, nullptr, random, x, y, species);
  EXPECT_EQ(x, map.x);
  EXPECT_EQ(y, map.y);
  EXPECT_NE(species, map.species);
  std::vector<std::int32_t> sorted = species, observed = map.species;
  std::sort(sorted.begin(), sorted.end());
  std::sort(observed.begin(), observed.end());
  EXPECT_EQ(sorted, observed);

  // Two of the four species against each other: the others keep their labels.
  SimulateForest({ForestNull::kLabels, 1, 3}, map, eligibility, nullptr, random, x, y, species);
  int moved = 0;
  for (std::size_t i = 0; i < species.size(); ++i) {
    const bool kept = map.species[i] == 0 || map.species[i] == 2;
    ASSERT_TRUE(kept ? species[i] == map.species[i] : species[i] == 1 || species[i] == 3) << i;
    moved += species[i] != map.species[i];
  }
  EXPECT_GT(moved, 100);

  // The kernel models: every plant (hpp) or those of species 2 (focal)
  // placed anew in the polygon, the others kept.
  for (const ForestNullModel& model : {ForestNullModel{ForestNull::kHpp, -1, -1, true, 2.0},
                                      ForestNullModel{ForestNull::kFocal, 1, -1, false, 0.0},
                                      ForestNullModel{ForestNull::kFocal, 1, -1, true, 0.0}}) {
    const std::vector<SpeciesKernel> kernels = ForestKernels(model, map);
    SimulateForest(model, map, eligibility, nullptr, random, x, y, species, kernels);
    EXPECT_EQ(species, map.species);
    for (std::size_t i = 0; i < x.size(); ++i) {
      ASSERT_NE(map.window.Locate({x[i], y[i]}), Location::kOutside);
      const bool moves = model.kind == ForestNull::kHpp || map.species[i] == 1;
      ASSERT_EQ(x[i] != map.x[i], moves) << i;
      ASSERT_EQ(kernels[static_cast<std::size_t>(map.species[i])].plants.empty(), !moves || !model.kernel) << i;
    }
  }

  ForestMap one = map;
  std::fill(one.species.begin(), one.species.end(), 0);
  one.names.resize(1);
  one.counts = {static_cast<std::int64_t>(one.plants())};
  struct Case {
    ForestNullModel model;
    const ForestMap* map;
    const char* refusal;  // nullptr: none
  };
  const ForestMap rectangle = MakeMap(Window::Rectangle(0, 10, 0, 10), 50, 2, 1);
  const Case cases[] = {
      {{ForestNull::kTorus}, &map, "needs a rectangular window"},
      {{ForestNull::kTorus}, &rectangle, nullptr},
      {{ForestNull::kCsr}, &map, nullptr},
      {{ForestNull::kLabels}, &one, "needs two species or more"},
      {{ForestNull::kLabels, 1, 7}, &map, "the map has no species 8"},
      {{ForestNull::kTorus, 0}, &rectangle, nullptr},
      {{ForestNull::kHpp}, &one, nullptr},
      {{ForestNull::kFocal, 0}, &one, "no plant of another species to place"},
      {{ForestNull::kFocal, 5}, &map, "the map has no species 6"},
      {{ForestNull::kFocal, 2}, &map, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> refusal = NullModelRefusal(c.model, *c.map);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(refusal.has_value()) << *refusal;
    } else {
      ASSERT_TRUE(refusal.has_value()) << c.refusal;
      EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
    }
  }
}

// The Thomas models on a map recorded to 0.1: every plant they place on a
// grid point inside the window (fitted species and those placed by csr or
// by their kernel alike), the others kept by focal:K,thomas.
TEST(ForestNull, ThomasModelsPlaceTheirPlantsOnTheGrid) {
  ForestMap map = MakeMap(Window::Rectangle(0, 60, 0, 40), 1500, 3, 9);
  for (double& v : map.x) v = std::round(v * 10) / 10;
  for (double& v : map.y) v = std::round(v * 10) / 10;
  map.resolution = -1;
  const std::vector<double> radii = {1, 2, 3};
  const std::optional<Lattice> lattice = MapLattice(map, radii);
  ASSERT_TRUE(lattice);
  const PlotEligibility eligibility(map.window, radii);
  std::vector<std::vector<Point>> plants(3);
  for (std::size_t i = 0; i < map.plants(); ++i) plants[static_cast<std::size_t>(map.species[i])].push_back({map.x[i], map.y[i]});
  TestRandom random(6);
  std::vector<double> x, y;
  std::vector<std::int32_t> species;
  for (const bool kernel : {false, true})
    for (const int focal : {-1, 1}) {
      ForestNullModel model{focal < 0 ? ForestNull::kThomas : ForestNull::kFocal, focal, -1, kernel && focal < 0, 4.0};
      model.clustered = focal >= 0;
      const std::vector<SpeciesKernel> kernels = ForestKernels(model, map);
      auto fits = std::make_shared<std::vector<ThomasFit>>();
      for (std::size_t k = 0; k < 3; ++k)
        fits->push_back(FitThomas(plants[k], map.window, {}, model.kernel ? &kernels[k] : nullptr));
      (*fits)[2] = ThomasFit{};  // one species not fitted: placed by csr or by its kernel
      model.fits = fits;
      SimulateForest(model, map, eligibility, &*lattice, random, x, y, species, kernels);
      EXPECT_EQ(species, map.species);
      int moved = 0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(lattice->At(lattice->Steps(x[i])), x[i]) << x[i];
        ASSERT_EQ(lattice->At(lattice->Steps(y[i])), y[i]) << y[i];
        ASSERT_NE(map.window.Locate({x[i], y[i]}), Location::kOutside);
        const bool moves = focal < 0 || map.species[i] == focal;
        if (!moves) {
          ASSERT_TRUE(x[i] == map.x[i] && y[i] == map.y[i]) << i;
        }
        moved += x[i] != map.x[i] || y[i] != map.y[i];
      }
      EXPECT_GT(moved, static_cast<int>(map.counts[1]) / 2) << kernel << focal;
    }
}

TEST(ForestNull, TorusShiftsEachSpeciesAsAWhole) {
  const ForestMap map = MakeMap(Window::Rectangle(-5, 15, 0, 10), 500, 3, 4);
  const std::vector<double> radii = {1};
  const PlotEligibility eligibility(map.window, radii);
  TestRandom random(9);
  std::vector<double> x, y;
  std::vector<std::int32_t> species;
  SimulateForest({ForestNull::kTorus}, map, eligibility, nullptr, random, x, y, species);
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_GE(x[i], -5);
    ASSERT_LT(x[i], 15);
    ASSERT_GE(y[i], 0);
    ASSERT_LT(y[i], 10);
  }
  // One species shifted against the rest: the others stay.
  std::vector<double> x1, y1;
  SimulateForest({ForestNull::kTorus, 2}, map, eligibility, nullptr, random, x1, y1, species);
  for (std::size_t i = 0; i < x1.size(); ++i)
    ASSERT_TRUE(map.species[i] == 2 || (x1[i] == map.x[i] && y1[i] == map.y[i])) << i;
  // Two plants of one species keep their offset on the torus.
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (map.species[i] != map.species[0]) continue;
    const double before = std::remainder(map.x[i] - map.x[0], 20.0), after = std::remainder(x[i] - x[0], 20.0);
    EXPECT_NEAR(before, after, 1e-9);
  }
  EXPECT_EQ(WrapOnTorus(14.5, 0.5, -5, 20), -5.0);
  EXPECT_EQ(WrapOnTorus(-5, -0.25, -5, 20), 14.75);
}

// Several statistics in one curve, part after part, each as alone; a stage
// without a plot is NaN in every part.
TEST(ForestCurves, PartsFollowOneAnother) {
  const ForestMap map = MakeMap(Window::Rectangle(0, 40, 0, 20), 3000, 5, 12);
  const std::vector<double> radii = {1, 3, 9.5, 10.5};  // no plot fits at 10.5
  using Kind = ForestStatistic::Kind;
  const std::vector<ForestStatistic> parts = {{Kind::kDelta, 0}, {Kind::kSpecies, 3}, {Kind::kMci, 0}, {Kind::kSpecies, 1}};
  const ForestCurves all(map, radii, 1, parts, ForestNullModel{});
  ASSERT_EQ(all.points(), 16);
  std::vector<double> together(16);
  EXPECT_EQ(all.Observed(together), 3);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    std::vector<double> alone(4);
    EXPECT_EQ(ForestCurves(map, radii, 1, {parts[p]}, ForestNullModel{}).Observed(alone), 3);
    EXPECT_EQ(Bits(std::span<const double>(together).subspan(4 * p, 3)), Bits(std::span<const double>(alone).first(3)));
    EXPECT_TRUE(std::isnan(together[4 * p + 3])) << p;
  }
}

// On a map within kalvor's limits the double-precision statistics agree
// with kalvor's single-precision ones to the precision kalvor keeps.
TEST(ForestCurves, AgreesWithKalvorWithinItsPrecision) {
  const ForestMap map = MakeMap(Window::Rectangle(0, 100, 0, 50), 3000, 8, 6);
  auto kmap = std::make_unique<model::PointMap>();
  kmap->xmin = 0, kmap->xmax = 100, kmap->ymin = 0, kmap->ymax = 50;
  kmap->width = 100, kmap->height = 50, kmap->area = 5000;
  ForestMap rounded = map;  // the same plants at kalvor's single-precision positions
  for (std::size_t i = 0; i < map.plants(); ++i) {
    kmap->x[i] = static_cast<float>(map.x[i]);
    kmap->y[i] = static_cast<float>(map.y[i]);
    rounded.x[i] = kmap->x[i];
    rounded.y[i] = kmap->y[i];
    const int k = map.species[i] + 1;
    kmap->isp[i] = static_cast<std::int8_t>(k);
    if (kmap->nf[k]++ == 0) kmap->ipr[k] = 1, ++kmap->nsp;
    ++kmap->n;
  }
  std::array<double, model::kMaxSpecies + 1> dens{};
  run::ComputeDensities(*kmap, dens);
  std::vector<std::int16_t> idx(map.plants());
  run::ComputeRankOrder(*kmap, idx);
  const std::vector<double> radii = {1, 2, 3, 5, 8};
  for (const PlotMode mode : {1, 0}) {
    std::vector<stats::StageResult> k(radii.size());
    stats::ComputeStages({kmap.get(), dens.data(), idx.data(), mode}, radii, k, nullptr);
    const std::vector<int> tracked = {2};
    const std::vector<ForestStage> f = ForestCurves(rounded, radii, mode, {}, ForestNullModel{}).ObservedStages(tracked);
    for (std::size_t s = 0; s < radii.size(); ++s) {
      EXPECT_EQ(f[s].plots, k[s].plots);
      EXPECT_NEAR(f[s].mci, k[s].mci, 2e-6 * k[s].mci) << s;
      EXPECT_NEAR(f[s].expected, k[s].expected, 2e-6 * k[s].expected) << s;
      EXPECT_NEAR(f[s].delta, k[s].delta, 1e-5) << s;
      EXPECT_NEAR(f[s].variance, k[s].variance, 1e-5 * k[s].variance) << s;
      EXPECT_NEAR(f[s].contribution[0], k[s].contribution[3], 1e-5) << s;
    }
  }
}

}  // namespace
}  // namespace kalvor::forest
