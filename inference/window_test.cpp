#include "inference/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "tests/reference/window_reference.h"

namespace kalvor::forest {
namespace {

using reference::EdgesMeetPlainly;
using reference::NestPlainly;
using reference::RingsOf;

Ring Square(double x0, double y0, double side) {
  return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

// Edges that each span the whole width, stacked: (0, 0), (width, 1),
// (0, 2), ... up to height `teeth`, closed by a bar on the left.
Ring Zigzag(int teeth, double width) {
  Ring ring;
  for (int i = 0; i <= teeth; ++i) ring.push_back({i % 2 == 0 ? 0.0 : width, static_cast<double>(i)});
  ring.push_back({-1, static_cast<double>(teeth)});
  ring.push_back({-1, 0});
  return ring;
}

Window SquareWithHole() { return Window::FromPolygons({{Square(0, 0, 10), {Square(2, 2, 6)}}}); }

TEST(Rectangle, RuleAreaAndLocation) {
  const Window w = Window::Rectangle(0, 10, -2, 3);
  EXPECT_TRUE(w.is_rectangle());
  EXPECT_EQ(w.area(), 50.0);
  EXPECT_EQ(w.Describe(), "rectangle 0..10 x -2..3");
  EXPECT_TRUE(w.HoldsCircle({2.5, 0.5}, 2.5));     // touches the sides x = 0 and y = -2 and y = 3
  EXPECT_FALSE(w.HoldsCircle({2.5, 0.5}, 2.5000001));
  EXPECT_EQ(w.Locate({0, 1}), Location::kBoundary);
  EXPECT_EQ(w.Locate({5, 1}), Location::kInside);
  EXPECT_EQ(w.Locate({5, 3.5}), Location::kOutside);
  EXPECT_EQ(w.Locate({NAN, 1}), Location::kOutside);
  for (auto [x0, x1, y0, y1] : {std::array<double, 4>{1, 1, 0, 1}, {2, 1, 0, 1}, {0, 1, 0, NAN}, {0, 1e101, 0, 1}})
    EXPECT_THROW(Window::Rectangle(x0, x1, y0, y1), WindowError);
}

TEST(Polygons, AreaIsOuterLessHolesWhateverTheOrientation) {
  const Window w = SquareWithHole();
  EXPECT_EQ(w.area(), 64.0);
  EXPECT_EQ(w.Describe(), "1 polygon with 1 hole, 8 vertices, area 64");
  // An L of area 3, given clockwise and closed as GIS programs close it,
  // beside a clockwise square.
  Ring clockwise = Square(10, 0, 10);
  std::reverse(clockwise.begin(), clockwise.end());
  const Ring l = {{0, 0}, {0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}, {0, 0}};
  const Window w2 = Window::FromPolygons({{clockwise, {}}, {l, {}}});
  EXPECT_EQ(w2.area(), 103.0);
  EXPECT_EQ(w2.polygons()[1].outer.size(), 6u);  // the closing vertex merged
}

TEST(Polygons, IslandInAHoleIsAWindowOfItsOwn) {
  // A lake (the hole) with an island (the second polygon).
  const Window w = Window::FromPolygons({{Square(0, 0, 10), {Square(2, 2, 6)}}, {Square(4, 4, 2), {}}});
  EXPECT_EQ(w.area(), 100.0 - 36.0 + 4.0);
  struct Case {
    Point p;
    Location at;
  };
  const Case cases[] = {
      {{5, 5}, Location::kInside},   {{3, 3}, Location::kOutside}, {{1, 1}, Location::kInside},
      {{8, 5}, Location::kBoundary}, {{4, 6}, Location::kBoundary}, {{10, 10}, Location::kBoundary},
      {{11, 5}, Location::kOutside}, {{2, 5}, Location::kBoundary},
  };
  for (const Case& c : cases) EXPECT_EQ(w.Locate(c.p), c.at) << c.p.x << " " << c.p.y;
}

TEST(Polygons, FaultsAreRefusedWithTheirPlace) {
  struct Case {
    const char* name;
    std::vector<Polygon> polygons;
    const char* message;
  };
  const Case cases[] = {
      {"two vertices", {{{{0, 0}, {1, 1}, {0, 0}}, {}}}, "polygon 1's outer ring has fewer than 3 distinct vertices"},
      {"flat", {{{{0, 0}, {1, 1}, {3, 3}}, {}}}, "polygon 1's outer ring has no area"},
      {"bow tie", {{{{0, 0}, {2, 2}, {2, 0}, {0, 2}}, {}}}, "polygon 1's outer ring crosses or touches itself"},
      {"figure of eight", {{{{0, 0}, {2, 2}, {4, 0}, {4, 4}, {2, 2}, {0, 4}}, {}}},
       "polygon 1's outer ring crosses or touches itself"},
      {"spike back along an edge", {{{{0, 0}, {4, 0}, {4, 4}, {4, 2}, {0, 4}}, {}}},
       "polygon 1's outer ring crosses or touches itself"},
      {"vertex on an edge", {{{{0, 0}, {4, 0}, {4, 4}, {2, 0}, {0, 4}}, {}}},
       "polygon 1's outer ring crosses or touches itself"},
      {"hole touching the outer ring", {{Square(0, 0, 10), {{{0, 2}, {3, 2}, {3, 5}}}}},
       "polygon 1's outer ring and polygon 1's hole 1 cross or touch"},
      {"hole outside", {{Square(0, 0, 10), {Square(20, 20, 1)}}}, "polygon 1's hole 1 is not inside its outer ring"},
      {"hole in a hole", {{Square(0, 0, 10), {Square(1, 1, 8), Square(3, 3, 2)}}},
       "polygon 1's hole 2 lies inside polygon 1's hole 1: holes must not overlap"},
      {"polygon inside another", {{Square(0, 0, 10), {}}, {Square(3, 3, 2), {}}},
       "polygon 2 lies inside polygon 1's outer ring: polygons must not overlap"},
      {"overlapping polygons", {{Square(0, 0, 10), {}}, {Square(5, 5, 10), {}}},
       "polygon 1's outer ring and polygon 2's outer ring cross or touch"},
      {"out of range", {{{{0, 0}, {1e200, 0}, {0, 1}}, {}}}, "polygon 1's outer ring, vertex 2: coordinate out of range"},
      {"no polygon", {}, "the window holds no polygon"},
      {"area lost to rounding", {{{{1, 4.4e64}, {2, 1}, {2, 0}}, {}}},
       "the window's area comes out as 0 in double precision: its coordinates are too large for its size"},
  };
  for (const Case& c : cases) {
    try {
      Window::FromPolygons(c.polygons);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const WindowError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(Polygons, CircleHoldsWhenItTouchesTheBoundaryAndNoFurther) {
  const Window w = SquareWithHole();
  struct Case {
    Point p;
    double r;
    bool holds;
  };
  const Case cases[] = {
      {{1, 5}, 1.0, true},  // touches the outer side x = 0 and the hole's side x = 2
      {{1, 5}, 1.0000001, false},
      {{9, 9}, 1.0, true},        // touches two outer sides at the corner
      {{1, 1}, 1.0, true},        // the hole's corner (2, 2) lies further, at 1.414
      {{1.5, 1.5}, 0.70, true},   // the hole's corner at 0.7071 is the nearest boundary
      {{1.5, 1.5}, 0.71, false},
      {{5, 5}, 0.1, false},   // in the hole
      {{0, 5}, 0.1, false},   // on the boundary
      {{11, 5}, 0.1, false},  // outside
  };
  for (const Case& c : cases) EXPECT_EQ(w.HoldsCircle(c.p, c.r), c.holds) << c.p.x << " " << c.p.y << " " << c.r;
}

// The grid of PlotEligibility gives the answers of Window::HoldsCircle on
// random points, points on vertices and edges, and radii up to a third of
// the window.
TEST(PlotEligibility, AgreesWithTheCircleRule) {
  std::vector<Window> windows;
  windows.push_back(SquareWithHole());
  windows.push_back(Window::Rectangle(-3, 7, 1, 4));
  {
    // A star of 160 vertices around a hole, and a second polygon beside it.
    Ring star, hole;
    for (int i = 0; i < 160; ++i) {
      const double t = 2 * M_PI * i / 160, r = i % 2 == 0 ? 10 : 6.5;
      star.push_back({20 + r * std::cos(t), 20 + r * std::sin(t)});
    }
    for (int i = 0; i < 12; ++i) {
      const double t = -2 * M_PI * i / 12;
      hole.push_back({20 + 3 * std::cos(t), 20 + 3 * std::sin(t)});
    }
    windows.push_back(Window::FromPolygons({{star, {hole}}, {Square(31, 0, 4), {}}}));
  }
  windows.push_back(Window::FromPolygons({{Zigzag(401, 50), {}}}));
  // A box a hundred thousand times taller than wide, its cells not square.
  windows.push_back(Window::FromPolygons({{{{0, 0}, {1, 0}, {1, 1e5}, {0, 1}}, {}}}));
  std::mt19937_64 random(11);
  for (const Window& w : windows) {
    const Box b = w.bounds();
    const double side = std::min(b.xmax - b.xmin, b.ymax - b.ymin);
    const std::vector<double> radii = {side / 300, side / 40, side / 20, side / 10, side / 10, side / 3};
    const PlotEligibility eligibility(w, radii);
    std::uniform_real_distribution<double> ux(b.xmin - 1, b.xmax + 1), uy(b.ymin - 1, b.ymax + 1);
    std::vector<Point> points;
    for (int i = 0; i < 4000; ++i) points.push_back({ux(random), uy(random)});
    for (const Edge& e : w.edges()) {
      points.push_back(e.a);
      points.push_back({(e.a.x + e.b.x) / 2, (e.a.y + e.b.y) / 2});
    }
    for (const Point& p : points) {
      int expected = 0;
      while (expected < static_cast<int>(radii.size()) && w.HoldsCircle(p, radii[expected])) ++expected;
      ASSERT_EQ(eligibility.Stages(p), expected) << w.Describe() << " at " << p.x << " " << p.y;
      ASSERT_EQ(eligibility.Covers(p), w.Locate(p) != Location::kOutside) << p.x << " " << p.y;
    }
  }
}

// The sweep that looks for meeting edges finds one exactly when the plain
// check over every pair does: random rings on a small grid of whole
// numbers, so that vertices on edges, shared vertices, collinear overlaps
// and vertical edges are common.
TEST(Polygons, TheSweepFindsMeetingEdgesExactlyWhenEveryPairLookedAtDoes) {
  std::mt19937_64 random(5);
  std::uniform_int_distribution<int> coordinate(0, 5), vertices(3, 7), holes(0, 2);
  int refused = 0, accepted = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    Polygon polygon;
    const auto random_ring = [&] {
      Ring ring;
      for (int k = vertices(random); k > 0; --k) ring.push_back({double(coordinate(random)), double(coordinate(random))});
      return ring;
    };
    polygon.outer = random_ring();
    for (int h = holes(random); h > 0; --h) polygon.holes.push_back(random_ring());
    try {
      const Window w = Window::FromPolygons({polygon});
      ASSERT_FALSE(EdgesMeetPlainly(RingsOf(w.polygons(), false))) << "trial " << trial << " accepted";
      ++accepted;
    } catch (const WindowError& e) {
      const std::string message = e.what();
      if (message.find("cross") == std::string::npos) continue;  // too few vertices, no area, nesting
      ASSERT_TRUE(EdgesMeetPlainly(RingsOf({polygon}, true))) << "trial " << trial << " refused: " << message;
      ++refused;
    }
  }
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 1000);
}

// The rings around each ring found by the sweep give the plain answer:
// random squares, apart or nested, as polygons and holes.
TEST(Polygons, NestingFromTheSweepAgreesWithEveryRingTestedAgainstEveryOther) {
  std::mt19937_64 random(8);
  std::uniform_int_distribution<int> corner(0, 40), side(1, 30), rings(1, 6), role(0, 2);
  int accepted = 0, refused = 0;
  for (int trial = 0; trial < 5000; ++trial) {
    std::vector<Polygon> polygons;
    for (int k = rings(random); k > 0; --k) {
      const Ring square = Square(corner(random) + 0.5 * (k % 2), corner(random), side(random));
      if (polygons.empty() || role(random) == 0) {
        polygons.push_back({square, {}});
      } else {
        polygons.back().holes.push_back(square);
      }
    }
    try {
      Window::FromPolygons(polygons);
      ASSERT_TRUE(NestPlainly(polygons)) << "trial " << trial << " accepted";
      ++accepted;
    } catch (const WindowError& e) {
      const std::string message = e.what();
      if (message.find("cross") != std::string::npos) continue;
      ASSERT_FALSE(NestPlainly(polygons)) << "trial " << trial << " refused: " << message;
      ++refused;
    }
  }
  EXPECT_GT(accepted, 300);
  EXPECT_GT(refused, 300);
}

}  // namespace
}  // namespace kalvor::forest
