#include "inference/thomas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "inference/forest_null.h"

namespace kalvor::forest {
namespace {

class Mt final : public RandomSource {
 public:
  explicit Mt(std::uint64_t seed) : g_(seed) {}
  double Uniform() override { return std::uniform_real_distribution<double>(0.0, 1.0)(g_); }
  std::uint32_t Below(std::uint32_t bound) override { return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(g_); }

 private:
  std::mt19937_64 g_;
};

class InWindow final : public WindowCover {
 public:
  explicit InWindow(const Window& w) : w_(w) {}
  bool Covers(Point p) const override { return w_.Locate(p) != Location::kOutside; }

 private:
  const Window& w_;
};

// A Thomas map drawn from the process's definition with the standard
// library's distributions: Poisson parents in the rectangle widened by
// 5 sigma, Poisson offspring, normal steps; the count not conditioned.
std::vector<Point> IndependentThomas(double kappa, double sigma, double mu, const Box& b, std::mt19937_64& g) {
  const double reach = 5.0 * sigma;
  const double w = b.xmax - b.xmin + 2 * reach, h = b.ymax - b.ymin + 2 * reach;
  std::vector<Point> out;
  const int parents = std::poisson_distribution<int>(kappa * w * h)(g);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> step(0.0, sigma);
  for (int c = 0; c < parents; ++c) {
    const double px = b.xmin - reach + w * u(g), py = b.ymin - reach + h * u(g);
    const int m = std::poisson_distribution<int>(mu)(g);
    for (int o = 0; o < m; ++o) {
      const Point p = {px + step(g), py + step(g)};
      if (p.x >= b.xmin && p.x <= b.xmax && p.y >= b.ymin && p.y <= b.ymax) out.push_back(p);
    }
  }
  return out;
}

// K by the definition: every ordered pair, weighted as the window's
// correction says, counted at each radius at or beyond its distance.
std::vector<double> BruteK(const std::vector<Point>& pts, const Window& window, const std::vector<double>& radii) {
  const double n = static_cast<double>(pts.size()), area = window.area();
  std::vector<double> k(radii.size(), 0.0);
  const Box& b = window.bounds();
  for (std::size_t r = 0; r < radii.size(); ++r) {
    double sum = 0.0, centres = 0.0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const bool centre = window.BoundaryDistance(pts[i]) >= radii[r];
      centres += centre ? 1.0 : 0.0;
      for (std::size_t j = 0; j < pts.size(); ++j) {
        const double dx = pts[j].x - pts[i].x, dy = pts[j].y - pts[i].y;
        if (i == j || std::hypot(dx, dy) > radii[r]) continue;
        if (window.is_rectangle())
          sum += area / ((b.xmax - b.xmin - std::abs(dx)) * (b.ymax - b.ymin - std::abs(dy)));
        else
          sum += centre ? 1.0 : 0.0;
      }
    }
    k[r] = window.is_rectangle() ? sum * area / (n * (n - 1)) : sum / centres * area / (n - 1);
  }
  return k;
}

TEST(Thomas, KFunctionAgreesWithEveryPairCountedInEachWindow) {
  const Window rectangle = Window::Rectangle(0, 100, 0, 60);
  const Window polygon = Window::FromPolygons({{{{0, 0}, {100, 0}, {100, 60}, {50, 90}, {0, 60}}, {}}});
  std::mt19937_64 g(7);
  std::vector<Point> pts = IndependentThomas(0.002, 3.0, 8.0, {0, 100, 0, 60}, g);
  ASSERT_GT(pts.size(), 50u);
  const std::vector<double> radii = {0.5, 1.0, 2.5, 4.0, 7.5, 12.0, 15.0};
  for (const Window* w : {&rectangle, &polygon}) {
    const std::vector<double> fast = KFunction(pts, *w, radii), brute = BruteK(pts, *w, radii);
    for (std::size_t r = 0; r < radii.size(); ++r) EXPECT_NEAR(fast[r], brute[r], 1e-9 * brute[r]) << radii[r];
  }
  // Fewer than two points: no estimate.
  EXPECT_TRUE(std::isnan(KFunction(std::vector<Point>{{1, 1}}, rectangle, radii)[0]));
}

TEST(Thomas, FallsBackToCsrWhenSparseOrUnclustered) {
  const Window w = Window::Rectangle(0, 100, 0, 100);
  std::vector<Point> lattice;  // a regular pattern: K below pi r^2
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) lattice.push_back({5.0 + 10 * i, 5.0 + 10 * j});
  const struct {
    std::size_t plants;
    const char* fallback;
  } cases[] = {{19, "fewer than 20 plants"}, {100, "no clustering found"}};
  for (const auto& c : cases) {
    const ThomasFit fit = FitThomas(std::span(lattice).first(c.plants), w, {});
    EXPECT_FALSE(fit.fitted);
    EXPECT_EQ(fit.fallback, c.fallback);
    EXPECT_EQ(fit.n, static_cast<std::int64_t>(c.plants));
  }
}

// The fit recovers kappa and sigma of maps drawn independently of the
// sampler, over 200 maps of 150 to 750 plants: the median of the fits
// within 15% of the truth, the interquartile range of log(fit / truth)
// below 0.6 for kappa and 0.3 for sigma (measured: medians within 11%,
// ranges 0.31-0.54 and 0.18-0.22).
TEST(Thomas, FitRecoversTheParametersOfIndependentMaps) {
  const Box b = {0, 200, 0, 100};
  const Window w = Window::Rectangle(b.xmin, b.xmax, b.ymin, b.ymax);
  const struct {
    double kappa, sigma, mu;
  } cases[] = {{0.002, 2.5, 7.5}, {0.0005, 5.0, 30.0}, {0.001, 4.0, 15.0}, {0.005, 1.5, 3.0}};
  for (const auto& c : cases) {
    std::mt19937_64 g(11);
    std::vector<double> kappa, sigma;
    for (int m = 0; m < 200; ++m) {
      const ThomasFit fit = FitThomas(IndependentThomas(c.kappa, c.sigma, c.mu, b, g), w, {});
      ASSERT_TRUE(fit.fitted) << fit.fallback;
      kappa.push_back(std::log(fit.kappa / c.kappa));
      sigma.push_back(std::log(fit.sigma / c.sigma));
    }
    for (auto [v, range] : {std::pair{&kappa, 0.6}, std::pair{&sigma, 0.3}}) {
      std::sort(v->begin(), v->end());
      EXPECT_LT(std::abs((*v)[100]), std::log(1.15)) << c.kappa << " " << c.sigma;
      EXPECT_LT((*v)[150] - (*v)[50], range) << c.kappa << " " << c.sigma;
    }
  }
}

// The sampler keeps the count and the window, and its maps have the K
// function of maps drawn independently (their count not conditioned): the
// mean K over 200 maps at r = 3, 6 and 12 within 3% of theirs with about
// 100 parents in the window (measured 1%), within 10% with about 20
// (measured 7%: with few clusters, maps of exactly n plants differ the most
// from maps of any count).
TEST(Thomas, SimulatedMapsHoldTheCountAndTheProcessK) {
  const Box b = {0, 200, 0, 100};
  const Window w = Window::Rectangle(b.xmin, b.xmax, b.ymin, b.ymax);
  const InWindow cover(w);
  const struct {
    double kappa, sigma, mu, tolerance;
  } cases[] = {{0.005, 2.0, 4.0, 0.03}, {0.001, 3.0, 10.0, 0.10}};
  for (const auto& c : cases) {
    ThomasFit fit;
    fit.fitted = true, fit.kappa = c.kappa, fit.sigma = c.sigma, fit.mu = c.mu;
    const std::int64_t n = static_cast<std::int64_t>(std::round(fit.kappa * fit.mu * w.area()));
    const std::vector<double> radii = {3.0, 6.0, 12.0};
    std::vector<double> simulated(radii.size(), 0.0), independent(radii.size(), 0.0);
    Mt random(3);
    std::mt19937_64 g(5);
    std::vector<Point> pts;
    for (int m = 0; m < 200; ++m) {
      SimulateThomas(fit, b, cover, n, random, pts);
      ASSERT_EQ(static_cast<std::int64_t>(pts.size()), n);
      for (const Point& p : pts) ASSERT_NE(w.Locate(p), Location::kOutside);
      const std::vector<double> k = KFunction(pts, w, radii);
      const std::vector<double> j = KFunction(IndependentThomas(fit.kappa, fit.sigma, fit.mu, b, g), w, radii);
      for (std::size_t r = 0; r < radii.size(); ++r) simulated[r] += k[r] / 200, independent[r] += j[r] / 200;
    }
    for (std::size_t r = 0; r < radii.size(); ++r)
      EXPECT_NEAR(simulated[r] / independent[r], 1.0, c.tolerance) << c.kappa << " at " << radii[r];
  }
}

// The inhomogeneous K with every weight |W| / n is K times (n - 1) / n.
TEST(Thomas, InhomogeneousKOfAConstantIntensityIsK) {
  const Window rectangle = Window::Rectangle(0, 100, 0, 60);
  const Window polygon = Window::FromPolygons({{{{0, 0}, {100, 0}, {100, 60}, {50, 90}, {0, 60}}, {}}});
  std::mt19937_64 g(9);
  const std::vector<Point> pts = IndependentThomas(0.002, 3.0, 8.0, {0, 100, 0, 60}, g);
  const double n = static_cast<double>(pts.size());
  const std::vector<double> radii = {1.0, 4.0, 9.0, 15.0};
  for (const Window* w : {&rectangle, &polygon}) {
    const std::vector<double> weights(pts.size(), w->area() / n);
    const std::vector<double> k = KFunction(pts, *w, radii), inhomogeneous = InhomogeneousKFunction(pts, weights, *w, radii);
    for (std::size_t r = 0; r < radii.size(); ++r) EXPECT_NEAR(inhomogeneous[r], k[r] * (n - 1) / n, 1e-9 * k[r]);
  }
}

// The inhomogeneous sampler: its plants follow the kernel's intensity (the
// mean share in the left half over 300 maps within 0.01 of the integral of
// lambda there, measured 0.004) and their inhomogeneous K, weighted by that
// lambda, is the fit's Thomas K (the mean over the maps within 8% at
// r = 2, 4 and 8; measured 3-5% below). Every plant on the grid of 0.1 the
// cover places it on.
TEST(Thomas, InhomogeneousMapsFollowTheKernelAndHoldTheProcessK) {
  const Box b = {0, 200, 0, 100};
  const Window w = Window::Rectangle(b.xmin, b.xmax, b.ymin, b.ymax);
  std::mt19937_64 g(21);
  std::vector<Point> habitat;  // a gradient: plants densest on the left
  std::uniform_real_distribution<double> u(0.0, 1.0);
  while (habitat.size() < 400) {
    const Point p = {200 * u(g), 100 * u(g)};
    if (u(g) < std::exp(-p.x / 60)) habitat.push_back(p);
  }
  const SpeciesKernel kernel = MakeKernel(w, habitat, 15.0);
  double left = 0.0, all = 0.0;  // the integral of lambda by the midpoint rule
  for (int i = 0; i < 400; ++i)
    for (int j = 0; j < 200; ++j) {
      const double v = kernel.At({(i + 0.5) * 0.5, (j + 0.5) * 0.5});
      all += v, left += i < 200 ? v : 0.0;
    }
  class OnGrid final : public WindowCover {
   public:
    explicit OnGrid(const Window& w) : w_(w) {}
    bool Covers(Point p) const override { return w_.Locate(p) != Location::kOutside; }
    Point Placed(Point p) const override { return {std::round(p.x * 10) / 10, std::round(p.y * 10) / 10}; }

   private:
    const Window& w_;
  };
  const OnGrid cover(w);
  ThomasFit fit;
  fit.fitted = true, fit.kappa = 0.004, fit.sigma = 1.5, fit.mu = 5.0, fit.bandwidth = kernel.sigma;
  const std::int64_t n = 400;
  const std::vector<double> radii = {2.0, 4.0, 8.0};
  std::vector<double> k(radii.size(), 0.0);
  double share = 0.0;
  Mt random(4);
  std::vector<Point> pts;
  constexpr int kMaps = 300;
  for (int m = 0; m < kMaps; ++m) {
    SimulateThomas(fit, b, cover, n, random, pts, &kernel);
    ASSERT_EQ(static_cast<std::int64_t>(pts.size()), n);
    std::vector<double> weights;
    for (const Point& p : pts) {
      ASSERT_EQ(p.x, std::round(p.x * 10) / 10);
      ASSERT_NE(w.Locate(p), Location::kOutside);
      share += (p.x < 100 ? 1.0 : 0.0) / (n * kMaps);
      weights.push_back(1.0 / kernel.At(p));  // the kernel integrates to its 400 plants, as many as each map's
    }
    const std::vector<double> kk = InhomogeneousKFunction(pts, weights, w, radii);
    for (std::size_t r = 0; r < radii.size(); ++r) k[r] += kk[r] / kMaps;
  }
  EXPECT_NEAR(share, left / all, 0.01);
  for (std::size_t r = 0; r < radii.size(); ++r)
    EXPECT_NEAR(k[r] / ThomasK(fit.kappa, fit.sigma, radii[r]), 1.0, 0.08) << radii[r];
}

}  // namespace
}  // namespace kalvor::forest
