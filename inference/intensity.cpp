#include "inference/intensity.h"

#include <algorithm>
#include <numeric>
#include <array>
#include <limits>

namespace kalvor::forest {
namespace {

// Beyond this many bandwidths a kernel's density is dropped: exp(-32) of
// its peak, about 1e-14.
constexpr double kReach = 8.0;

// The normal probability of [low, high] with standard deviation sigma
// around 0.
double NormalProbability(double low, double high, double sigma) {
  const double scale = 1.0 / (sigma * std::numbers::sqrt2);
  return 0.5 * (std::erf(high * scale) - std::erf(low * scale));
}

// 8-point Gauss-Legendre nodes and weights on [-1, 1].
constexpr std::array<double, 4> kNodes = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                          0.9602898564975363};
constexpr std::array<double, 4> kWeights = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                            0.1012285362903763};

// (1 - exp(-q / 2 sigma^2)) / q, bounded near q = 0.
double SectorFactor(double q, double two_sigma2) {
  return q > 0.0 ? -std::expm1(-q / two_sigma2) / q : 1.0 / two_sigma2;
}

// d times the integral of SectorFactor(d^2 + t^2) over t in [t0, t1], the
// line at distance d > 0 from the centre.
double EdgeIntegral(double d, double t0, double t1, double sigma) {
  const double reach = kReach * sigma;
  const double near = reach > d ? std::sqrt(reach * reach - d * d) : 0.0;
  const double two_sigma2 = 2.0 * sigma * sigma;
  double sum = 0.0;
  // Far parts: the factor is 1 / q there, whose integral is an arc tangent.
  auto far = [&](double a, double b) {
    if (b > a) sum += std::atan(b / d) - std::atan(a / d);
  };
  far(t0, std::min(t1, -near));
  far(std::max(t0, near), t1);
  const double a = std::max(t0, -near), b = std::min(t1, near);
  if (b > a) {
    const int pieces = std::max(1, static_cast<int>(std::ceil((b - a) / (0.5 * sigma))));
    const double h = (b - a) / pieces;
    for (int k = 0; k < pieces; ++k) {
      const double mid = a + (k + 0.5) * h, half = 0.5 * h;
      double piece = 0.0;
      for (std::size_t j = 0; j < kNodes.size(); ++j) {
        const double lo = mid - half * kNodes[j], hi = mid + half * kNodes[j];
        piece += kWeights[j] * (SectorFactor(d * d + lo * lo, two_sigma2) + SectorFactor(d * d + hi * hi, two_sigma2));
      }
      sum += d * half * piece;
    }
  }
  return sum;
}

// The signed mass (positive when counter-clockwise) of the region a ring
// bounds.
double RingMass(const Ring& ring, Point c, double sigma) {
  double sum = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point a = ring[i], b = ring[(i + 1) % ring.size()];
    const double ex = b.x - a.x, ey = b.y - a.y;
    const double length = std::hypot(ex, ey);
    if (length == 0.0) continue;
    const double ux = ex / length, uy = ey / length;
    const double ax = a.x - c.x, ay = a.y - c.y;
    const double cross = ax * uy - ay * ux;  // the signed distance of the line, positive: a, b counter-clockwise
    if (cross == 0.0) continue;               // the triangle is flat
    const double t0 = ax * ux + ay * uy;
    const double integral = EdgeIntegral(std::abs(cross), t0, t0 + length, sigma);
    sum += cross > 0.0 ? integral : -integral;
  }
  return sum / (2.0 * std::numbers::pi);
}

}  // namespace

double KernelMass(const Window& window, Point centre, double sigma) {
  if (window.is_rectangle()) {
    const Box& b = window.bounds();
    return NormalProbability(b.xmin - centre.x, b.xmax - centre.x, sigma) *
           NormalProbability(b.ymin - centre.y, b.ymax - centre.y, sigma);
  }
  double mass = 0.0;
  for (const Polygon& polygon : window.polygons()) {
    const double outer = RingMass(polygon.outer, centre, sigma);
    mass += DoubledSignedArea(polygon.outer) > 0.0 ? outer : -outer;
    for (const Ring& hole : polygon.holes) {
      const double m = RingMass(hole, centre, sigma);
      mass -= DoubledSignedArea(hole) > 0.0 ? m : -m;
    }
  }
  return std::clamp(mass, 0.0, 1.0);
}

double SpeciesKernel::At(Point u) const {
  double sum = 0.0;
  for (std::size_t i = 0; i < plants.size(); ++i)
    sum += NormalDensity(u.x - plants[i].x, u.y - plants[i].y, sigma) / mass[i];
  return sum;
}

SpeciesKernel MakeKernel(const Window& window, std::span<const Point> plants, double sigma) {
  SpeciesKernel k;
  k.sigma = sigma;
  k.plants.assign(plants.begin(), plants.end());
  k.mass.reserve(plants.size());
  for (const Point& p : plants) k.mass.push_back(KernelMass(window, p, sigma));
  return k;
}

std::vector<SpeciesKernel> KernelsOf(const Window& window, const std::vector<std::vector<Point>>& groups, double sigma,
                                     const ParallelFor& parallel) {
  std::vector<SpeciesKernel> kernels(groups.size());
  std::vector<std::size_t> order(groups.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return groups[a].size() > groups[b].size(); });
  const auto one = [&](int t) {
    const std::size_t k = order[static_cast<std::size_t>(t)];
    if (!groups[k].empty())
      kernels[k] = MakeKernel(window, groups[k], sigma > 0.0 ? sigma : CrossValidatedBandwidth(window, groups[k]));
  };
  if (parallel) {
    parallel(static_cast<int>(groups.size()), one);
  } else {
    for (std::size_t t = 0; t < groups.size(); ++t) one(static_cast<int>(t));
  }
  return kernels;
}

std::vector<double> BandwidthCandidates(const Window& window) {
  const Box& b = window.bounds();
  const double side = std::min(b.xmax - b.xmin, b.ymax - b.ymin);
  constexpr int kCount = 25;
  std::vector<double> out;
  for (int j = 0; j < kCount; ++j) out.push_back(side / 200.0 * std::pow(50.0, j / double(kCount - 1)));
  return out;
}

double CrossValidationScore(const Window& window, std::span<const Point> plants, double sigma) {
  const std::size_t n = plants.size();
  if (n < 2) return 0.0;
  const double reach = kReach * sigma;
  const PlantCells cells(window.bounds(), plants, reach);
  std::vector<double> weight(n);  // 1 / mass of each plant's kernel
  for (std::size_t i = 0; i < n; ++i) weight[i] = 1.0 / KernelMass(window, plants[i], sigma);
  double score = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0.0;
    cells.ForEachWithin(plants[i], [&](std::uint32_t j, double dx, double dy) {
      if (j != i) sum += NormalDensity(dx, dy, sigma) * weight[j];
    });
    // No other plant within about 5.7 sigma (the terms beyond the cells
    // could weigh): the plain sum over all of them.
    if (sum < std::exp(-16.0) / (2.0 * std::numbers::pi * sigma * sigma)) {
      sum = 0.0;
      for (std::size_t j = 0; j < n; ++j)
        if (j != i) sum += NormalDensity(plants[i].x - plants[j].x, plants[i].y - plants[j].y, sigma) * weight[j];
    }
    if (!(sum > 0.0)) return -std::numeric_limits<double>::infinity();
    score += std::log(sum);
  }
  return score;
}

PlantCells::PlantCells(const Box& bounds, std::span<const Point> plants, double reach)
    : bounds_(bounds), plants_(plants), reach_(reach) {
  const auto cells_along = [&](double extent) {
    return static_cast<int>(std::clamp(std::floor(extent / reach) + 1.0, 1.0, 4096.0));
  };
  nx_ = cells_along(bounds.xmax - bounds.xmin), ny_ = cells_along(bounds.ymax - bounds.ymin);
  const std::size_t n = plants.size();
  start_.assign(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_) + 1, 0);
  order_.resize(n);
  std::vector<std::uint32_t> cell_of(n);
  for (std::size_t i = 0; i < n; ++i) {
    cell_of[i] = static_cast<std::uint32_t>(Cell(plants[i].y, bounds.ymin, ny_) * nx_ + Cell(plants[i].x, bounds.xmin, nx_));
    ++start_[cell_of[i] + 1];
  }
  for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
  for (std::size_t i = 0; i < n; ++i) order_[fill[cell_of[i]]++] = static_cast<std::uint32_t>(i);
}

std::vector<double> KernelAtEach(const SpeciesKernel& kernel, const Box& bounds, std::span<const Point> points) {
  const PlantCells cells(bounds, kernel.plants, kReach * kernel.sigma);
  std::vector<double> out(points.size(), 0.0);
  for (std::size_t i = 0; i < points.size(); ++i)
    cells.ForEachWithin(points[i], [&](std::uint32_t j, double dx, double dy) {
      out[i] += NormalDensity(dx, dy, kernel.sigma) / kernel.mass[j];
    });
  return out;
}

double CrossValidatedBandwidth(const Window& window, std::span<const Point> plants) {
  const std::vector<double> candidates = BandwidthCandidates(window);
  double best = candidates.back();
  double best_score = -std::numeric_limits<double>::infinity();
  if (plants.size() < 2) return best;
  for (double sigma : candidates) {
    const double score = CrossValidationScore(window, plants, sigma);
    if (score >= best_score) best = sigma, best_score = score;
  }
  return best;
}

IntensityGrid GridOf(const SpeciesKernel& kernel, const Window& window, int cells_on_longer_side) {
  IntensityGrid g;
  g.bounds = window.bounds();
  const double w = g.bounds.xmax - g.bounds.xmin, h = g.bounds.ymax - g.bounds.ymin;
  const double cell = g.cell = std::max(w, h) / cells_on_longer_side;
  g.columns = std::max(1, static_cast<int>(std::ceil(w / cell - 1e-9)));
  g.rows = std::max(1, static_cast<int>(std::ceil(h / cell - 1e-9)));
  g.values.assign(static_cast<std::size_t>(g.columns) * g.rows, 0.0);
  const double reach = kReach * kernel.sigma;
  // Each plant adds its kernel to the cells within reach of it.
  for (std::size_t i = 0; i < kernel.plants.size(); ++i) {
    const Point p = kernel.plants[i];
    const int x0 = std::max(0, static_cast<int>(std::floor((p.x - reach - g.bounds.xmin) / cell)));
    const int x1 = std::min(g.columns - 1, static_cast<int>(std::floor((p.x + reach - g.bounds.xmin) / cell)));
    const int y0 = std::max(0, static_cast<int>(std::floor((p.y - reach - g.bounds.ymin) / cell)));
    const int y1 = std::min(g.rows - 1, static_cast<int>(std::floor((p.y + reach - g.bounds.ymin) / cell)));
    for (int r = y0; r <= y1; ++r)
      for (int c = x0; c <= x1; ++c) {
        const double ux = g.bounds.xmin + (c + 0.5) * cell, uy = g.bounds.ymin + (r + 0.5) * cell;
        g.values[static_cast<std::size_t>(r) * g.columns + c] += NormalDensity(ux - p.x, uy - p.y, kernel.sigma) / kernel.mass[i];
      }
  }
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.columns; ++c)
      if (window.Locate({g.bounds.xmin + (c + 0.5) * cell, g.bounds.ymin + (r + 0.5) * cell}) == Location::kOutside)
        g.values[static_cast<std::size_t>(r) * g.columns + c] = 0.0;
  return g;
}

}  // namespace kalvor::forest
