#include "inference/intensity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace kalvor::forest {
namespace {

// The normal probability of [a, b] around c, written out again here.
double Interval(double a, double b, double c, double sigma) {
  return 0.5 * (std::erfc((a - c) / (sigma * std::sqrt(2.0))) - std::erfc((b - c) / (sigma * std::sqrt(2.0))));
}

double BoxMass(const Box& b, Point c, double sigma) {
  return Interval(b.xmin, b.xmax, c.x, sigma) * Interval(b.ymin, b.ymax, c.y, sigma);
}

Ring RingOf(const Box& b, bool clockwise) {
  Ring r = {{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}};
  if (clockwise) std::reverse(r.begin(), r.end());
  return r;
}

const Box kOuter{0, 100, 0, 60};
const Box kHole{40, 70, 20, 40};

Window Holed() { return Window::FromPolygons({Polygon{RingOf(kOuter, false), {RingOf(kHole, true)}}}); }

TEST(KernelMass, PolygonRuleAgreesWithTheBoxesItIsMadeOf) {
  // An L of two boxes, and its ring given clockwise.
  const Ring l = {{0, 0}, {100, 0}, {100, 25}, {30, 25}, {30, 60}, {0, 60}};
  const Ring l_clockwise(l.rbegin(), l.rend());
  struct Case {
    const char* name;
    Window window;
    double (*truth)(Point, double);
  };
  const Case cases[] = {
      {"box as a polygon", Window::FromPolygons({Polygon{RingOf(kOuter, false), {}}}),
       [](Point c, double s) { return BoxMass(kOuter, c, s); }},
      {"box with a hole", Holed(), [](Point c, double s) { return BoxMass(kOuter, c, s) - BoxMass(kHole, c, s); }},
      {"L", Window::FromPolygons({Polygon{l, {}}}),
       [](Point c, double s) { return BoxMass({0, 30, 0, 60}, c, s) + BoxMass({30, 100, 0, 25}, c, s); }},
      {"L clockwise", Window::FromPolygons({Polygon{l_clockwise, {}}}),
       [](Point c, double s) { return BoxMass({0, 30, 0, 60}, c, s) + BoxMass({30, 100, 0, 25}, c, s); }},
  };
  // Centres inside, on edges and vertices, in the hole, far inside;
  // bandwidths from much below to above the window's size.
  const Point centres[] = {{50, 30}, {0, 0}, {30, 25}, {55, 30}, {40, 20}, {99.9, 0.1}, {15, 45}, {80, 10}};
  for (const Case& c : cases)
    for (Point p : centres)
      for (double sigma : {0.05, 1.0, 7.5, 40.0, 300.0}) {
        SCOPED_TRACE(testing::Message() << c.name << " at (" << p.x << ", " << p.y << ") sigma " << sigma);
        EXPECT_NEAR(KernelMass(c.window, p, sigma), c.truth(p, sigma), 1e-12);
      }
  // A rectangle uses erf directly.
  EXPECT_NEAR(KernelMass(Window::Rectangle(0, 100, 0, 60), {10, 5}, 8.0), BoxMass(kOuter, {10, 5}, 8.0), 1e-15);
}

// The mass in the window of each plant's kernel by the midpoint rule on a
// fine grid.
std::vector<double> BruteMasses(const std::vector<Point>& plants, const Window& w, double sigma) {
  std::vector<double> masses;
  constexpr double kStep = 0.25;
  for (const Point& p : plants) {
    double mass = 0.0;
    for (double x = kOuter.xmin + kStep / 2; x < kOuter.xmax; x += kStep)
      for (double y = kOuter.ymin + kStep / 2; y < kOuter.ymax; y += kStep)
        if (w.Locate({x, y}) != Location::kOutside)
          mass += std::exp(-((x - p.x) * (x - p.x) + (y - p.y) * (y - p.y)) / (2 * sigma * sigma));
    masses.push_back(mass * kStep * kStep / (2 * std::numbers::pi * sigma * sigma));
  }
  return masses;
}

// The estimate at u by a plain sum over the plants.
double BruteIntensity(const std::vector<Point>& plants, const std::vector<double>& masses, double sigma, Point u) {
  double sum = 0.0;
  for (std::size_t i = 0; i < plants.size(); ++i) {
    const double dx = u.x - plants[i].x, dy = u.y - plants[i].y;
    sum += std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma)) / (2 * std::numbers::pi * sigma * sigma * masses[i]);
  }
  return sum;
}

TEST(IntensityGrid, MatchesABruteForceSumWithItsEdgeCorrection) {
  const std::vector<Point> plants = {{2, 3}, {5, 58}, {39, 21}, {71, 41}, {55, 30}, {99, 59}, {60, 5}, {20, 30}};
  for (const Window& w : {Window::Rectangle(0, 100, 0, 60), Holed()}) {
    SCOPED_TRACE(w.Describe());
    const SpeciesKernel k = MakeKernel(w, plants, 6.0);
    const std::vector<double> masses = BruteMasses(plants, w, 6.0);
    const IntensityGrid g = GridOf(k, w, 20);  // cells of 5 x 5
    ASSERT_EQ(g.columns, 20);
    ASSERT_EQ(g.rows, 12);
    for (int r = 0; r < g.rows; ++r)
      for (int c = 0; c < g.columns; ++c) {
        const Point u{2.5 + 5 * c, 2.5 + 5 * r};
        const double want = w.Locate(u) == Location::kOutside ? 0.0 : BruteIntensity(plants, masses, 6.0, u);
        // The midpoint rule's error, of order (step / sigma)^2.
        ASSERT_NEAR(g.values[static_cast<std::size_t>(r) * g.columns + c], want, 1e-3 * want)
            << "cell " << c << ", " << r;
      }
  }
}

// The draws of std::mt19937_64.
struct Engine {
  std::mt19937_64 engine{20270104};
  double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(engine); }
  std::uint32_t Below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(engine); }
};

TEST(DrawFromKernel, CountsPerCellFollowTheEdgeCorrectedEstimate) {
  // Plants crowded at an edge and a corner, where the correction matters.
  const std::vector<Point> plants = {{1, 1}, {2, 59}, {50, 1}, {99, 30}, {39, 30}, {71, 19}, {20, 20}, {85, 55}};
  constexpr double kSigma = 9.0;
  constexpr int kDraws = 200000;
  for (const bool holed : {false, true}) {
    SCOPED_TRACE(holed ? "with a hole" : "rectangle");
    const Window w = holed ? Holed() : Window::Rectangle(0, 100, 0, 60);
    const SpeciesKernel k = MakeKernel(w, plants, kSigma);
    Engine random;
    // Cells of 10 x 10; those of the hole stay empty.
    std::vector<double> counts(60, 0.0);
    for (int d = 0; d < kDraws; ++d) {
      const Point p = DrawFromKernel(k, random, [&](Point q) { return w.Locate(q) != Location::kOutside; });
      counts[static_cast<std::size_t>(std::min(5, static_cast<int>(p.y / 10)) * 10 + std::min(9, static_cast<int>(p.x / 10)))] += 1;
    }
    double chi2 = 0.0;
    int cells = 0;
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 10; ++c) {
        const Box cell{10.0 * c, 10.0 * c + 10, 10.0 * r, 10.0 * r + 10};
        const bool in_hole = holed && cell.xmin >= kHole.xmin && cell.xmax <= kHole.xmax && cell.ymin >= kHole.ymin &&
                             cell.ymax <= kHole.ymax;
        const double n = counts[static_cast<std::size_t>(r * 10 + c)];
        if (in_hole) {
          EXPECT_EQ(n, 0.0);
          continue;
        }
        double expected = 0.0;
        for (const Point& p : plants) {
          const double mass = BoxMass(kOuter, p, kSigma) - (holed ? BoxMass(kHole, p, kSigma) : 0.0);
          expected += BoxMass(cell, p, kSigma) / mass;
        }
        expected *= static_cast<double>(kDraws) / static_cast<double>(plants.size());
        chi2 += (n - expected) * (n - expected) / expected;
        ++cells;
      }
    // The 0.1% critical value of chi-square with 59 (rectangle) or 53
    // degrees of freedom is below 100.
    EXPECT_LT(chi2, 100.0) << cells << " cells";
  }
}

TEST(CrossValidation, ScoreIsTheLeaveOneOutLogLikelihood) {
  std::mt19937_64 engine(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Point> plants;
  for (int i = 0; i < 60; ++i) plants.push_back({100 * u(engine), 60 * u(engine)});
  const Window w = Holed();
  for (double sigma : {2.0, 6.0, 15.0}) {
    double want = 0.0;
    for (std::size_t i = 0; i < plants.size(); ++i) {
      double sum = 0.0;
      for (std::size_t j = 0; j < plants.size(); ++j)
        if (j != i)
          sum += NormalDensity(plants[i].x - plants[j].x, plants[i].y - plants[j].y, sigma) /
                 KernelMass(w, plants[j], sigma);
      want += std::log(sum);
    }
    EXPECT_NEAR(CrossValidationScore(w, plants, sigma), want, 1e-9 * std::abs(want)) << sigma;
  }
  // Two plants far apart: the score is that of the plain sum still.
  const std::vector<Point> apart = {{1, 1}, {30, 50}};
  const double far = 2.0 * std::log(NormalDensity(29, 49, 3.0)) - std::log(KernelMass(w, apart[0], 3.0)) -
                     std::log(KernelMass(w, apart[1], 3.0));
  EXPECT_NEAR(CrossValidationScore(w, apart, 3.0), far, 1e-9 * std::abs(far));
}

TEST(CrossValidation, ClustersGetANarrowerKernelThanAnEvenSpread) {
  std::mt19937_64 engine(11);
  std::normal_distribution<double> noise(0.0, 2.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Point> clustered, even;
  for (int i = 0; i < 200; ++i) {
    const Point centre = i % 2 ? Point{25, 20} : Point{70, 45};
    clustered.push_back({centre.x + noise(engine), centre.y + noise(engine)});
    even.push_back({100 * u(engine), 60 * u(engine)});
  }
  const Window w = Window::Rectangle(0, 100, 0, 60);
  const std::vector<double> candidates = BandwidthCandidates(w);
  ASSERT_EQ(candidates.size(), 25u);
  EXPECT_DOUBLE_EQ(candidates.front(), 0.3);
  EXPECT_NEAR(candidates.back(), 15.0, 1e-12);
  const double narrow = CrossValidatedBandwidth(w, clustered), wide = CrossValidatedBandwidth(w, even);
  // Near the width of the clusters (2) less the shrinking with the plants'
  // number; wide on an even spread.
  EXPECT_GT(narrow, 0.5);
  EXPECT_LT(narrow, 2.0);
  EXPECT_GT(wide, 5.0);
  EXPECT_EQ(CrossValidatedBandwidth(w, std::vector<Point>{{3, 3}}), candidates.back());
}

}  // namespace
}  // namespace kalvor::forest
