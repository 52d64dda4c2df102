#include "inference/focal_curves.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>

#include "inference/forest_curves.h"
#include "inference/forest_test_support.h"

namespace kalvor::forest {
namespace {

using namespace testing_support;

Ring Box(double x0, double x1, double y0, double y1) { return RectangleRing(x0, x1, y0, y1); }

// Clustered plants of a few species of unequal abundance in the window; on
// a grid of 0.1 when `grid` (whole tenths, the map's resolution set).
ForestMap MakeMap(Window window, int plants, int species, bool grid, std::uint64_t seed) {
  TestRandom random(seed);
  const forest::Box b = window.bounds();
  ForestMap m = EmptyForest(std::move(window), species, "s");
  if (grid) m.resolution = -1;
  while (static_cast<int>(m.x.size()) < plants) {
    // Species k takes about twice the plants of species k + 1.
    int k = 0;
    while (k + 1 < species && random.Uniform() < 0.5) ++k;
    Point p{b.xmin + (b.xmax - b.xmin) * random.Uniform(), b.ymin + (b.ymax - b.ymin) * random.Uniform()};
    if (grid) p = {std::round(p.x * 10) / 10, std::round(p.y * 10) / 10};
    if (m.window.Locate(p) == Location::kInside) AddPlant(m, p, k);
  }
  return m;
}


// Each species' curve with only it moved is the whole-map engine's curve of
// its contribution under focal on that species, from the same draws, bit
// for bit: every mode, a window with a hole, the measurement grid (exact
// ties at the radii), uniform and kernel placement.
TEST(FocalCurves, EachSpeciesCurveIsTheWholeMapCurveOfItsFocalModel) {
  struct Case {
    const char* name;
    bool polygon, grid, kernel;
    PlotMode mode;
  };
  const Case cases[] = {
      {"rectangle, sub", false, false, false, 1},   {"rectangle, full", false, false, false, 0},
      {"rectangle, self", false, false, false, 2},  {"hole, sub", true, false, false, 1},
      {"grid, sub", false, true, false, 1},         {"grid, full", false, true, false, 0},
      {"grid, hole, kernel", true, true, true, 1},  {"kernel, full", false, false, true, 0},
  };
  const std::vector<double> radii = {0.5, 1, 1.5, 2, 3, 4.5};
  for (const Case& c : cases) {
    const Window window = c.polygon ? Window::FromPolygons({{Box(0, 40, 0, 30), {Box(12, 20, 8, 17)}}})
                                    : Window::Rectangle(0, 40, 0, 30);
    const ForestMap map = MakeMap(window, 1500, 5, c.grid, 7);
    const ForestNullModel each{ForestNull::kFocal, -1, -1, c.kernel, 3.0};
    const std::vector<SpeciesKernel> kernels = c.kernel ? ForestKernels(each, map) : std::vector<SpeciesKernel>{};
    const FocalCurves focal(map, radii, c.mode, c.kernel, kernels);
    FocalCurves::Workspace w = focal.NewWorkspace();
    for (int k = 0; k < map.species_count(); ++k) {
      const ForestNullModel one{ForestNull::kFocal, k, -1, c.kernel, 3.0};
      const ForestCurves whole(map, radii, c.mode, {{ForestStatistic::Kind::kSpecies, k}}, one, kernels);
      ForestCurves::Workspace ww = whole.NewWorkspace();
      for (std::uint64_t sim = 1; sim <= 3; ++sim) {
        std::vector<double> fast(radii.size()), plain(radii.size());
        TestRandom a(sim * 100 + static_cast<std::uint64_t>(k)), b(sim * 100 + static_cast<std::uint64_t>(k));
        EXPECT_EQ(focal.Simulated(k, a, w, fast), whole.Simulated(b, ww, plain));
        EXPECT_EQ(Bits(fast), Bits(plain)) << c.name << ", species " << k << ", simulation " << sim;
      }
    }
  }
}

// A species whose plants are the only plot centres at a radius: a map that
// places them where none is a centre leaves that radius undefined.
TEST(FocalCurves, StageWithoutAPlotIsUndefined) {
  ForestMap map;
  map.window = Window::Rectangle(0, 10, 0, 10);
  map.names = {"a", "b"};
  map.x = {5, 0.2, 9.8}, map.y = {5, 0.2, 9.8};
  map.species = {0, 1, 1};
  map.counts = {1, 2};
  const std::vector<double> radii = {1, 4.5};
  const FocalCurves focal(map, radii, 1, false);
  FocalCurves::Workspace w = focal.NewWorkspace();
  int undefined = 0;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    TestRandom random(seed);
    std::vector<double> out(2);
    const int first = focal.Simulated(0, random, w, out);
    EXPECT_FALSE(std::isnan(out[0]) && first != 0);
    if (first == 1) {
      ++undefined;
      EXPECT_TRUE(std::isnan(out[1]));
    }
    if (first < 0) {
      EXPECT_FALSE(std::isnan(out[1]));
    }
  }
  EXPECT_GT(undefined, 0);  // most places of the one plant lie within 4.5 of an edge
}

}  // namespace
}  // namespace kalvor::forest
