#include "inference/thomas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "inference/forest_null.h"

namespace kalvor::forest {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Calls pair(i, j, dx, dy, d) once for every pair i < j of points no farther
// apart than `reach`, through a grid of cells `reach` wide.
template <class Pair>
void ForEachClosePair(std::span<const Point> points, double reach, Pair&& pair) {
  const std::size_t n = points.size();
  if (n < 2) return;
  double x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
  for (const Point& p : points) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  // At most about 4 n cells, so that a sparse species on a large window
  // costs no more than its points.
  double cell = reach;
  const double cells_wanted = 4.0 * static_cast<double>(n);
  if ((x1 - x0) / cell * (y1 - y0) / cell > cells_wanted) cell = std::sqrt((x1 - x0) * (y1 - y0) / cells_wanted);
  const int nx = static_cast<int>(std::floor((x1 - x0) / cell)) + 1;
  const int ny = static_cast<int>(std::floor((y1 - y0) / cell)) + 1;
  auto cx = [&](double x) { return std::min(nx - 1, static_cast<int>((x - x0) / cell)); };
  auto cy = [&](double y) { return std::min(ny - 1, static_cast<int>((y - y0) / cell)); };
  // Counting sort of the points by cell.
  std::vector<std::uint32_t> start(static_cast<std::size_t>(nx) * ny + 1, 0), order(n);
  std::vector<std::uint32_t> cell_of(n);
  for (std::size_t i = 0; i < n; ++i) {
    cell_of[i] = static_cast<std::uint32_t>(cy(points[i].y) * nx + cx(points[i].x));
    ++start[cell_of[i] + 1];
  }
  for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < n; ++i) order[fill[cell_of[i]]++] = static_cast<std::uint32_t>(i);
  const int span_cells = static_cast<int>(std::ceil(reach / cell));
  const double reach2 = reach * reach;
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = points[i];
    const int ix = cx(a.x), iy = cy(a.y);
    for (int gy = std::max(0, iy - span_cells); gy <= std::min(ny - 1, iy + span_cells); ++gy)
      for (int gx = std::max(0, ix - span_cells); gx <= std::min(nx - 1, ix + span_cells); ++gx) {
        const std::size_t c = static_cast<std::size_t>(gy) * nx + gx;
        for (std::uint32_t k = start[c]; k < start[c + 1]; ++k) {
          const std::uint32_t j = order[k];
          if (j <= i) continue;
          const double dx = points[j].x - a.x, dy = points[j].y - a.y;
          const double d2 = dx * dx + dy * dy;
          if (d2 <= reach2) pair(i, j, dx, dy, std::sqrt(d2));
        }
      }
  }
}

// The index of the first radius >= d (radii increasing), radii.size() when none.
std::size_t FirstRadiusFrom(std::span<const double> radii, double d) {
  return static_cast<std::size_t>(std::lower_bound(radii.begin(), radii.end(), d) - radii.begin());
}

// q-th power, with the common q = 1/4 as two square roots.
double Power(double v, double q) { return q == 0.25 ? std::sqrt(std::sqrt(v)) : std::pow(v, q); }

struct Contrast {
  std::span<const double> radii;
  std::vector<double> observed_q;  // K_hat(r)^q
  double q, p, step;

  double operator()(double log_kappa, double log_sigma) const {
    const double kappa = std::exp(log_kappa), sigma = std::exp(log_sigma);
    double sum = 0.0;
    for (std::size_t k = 0; k < radii.size(); ++k) {
      if (std::isnan(observed_q[k])) continue;
      const double gap = std::abs(observed_q[k] - Power(ThomasK(kappa, sigma, radii[k]), q));
      sum += p == 2.0 ? gap * gap : std::pow(gap, p);
    }
    return sum * step;
  }
};

// Nelder-Mead on (log kappa, log sigma) held to the box [lo, hi], from
// `start` with initial steps `scale`.
std::pair<std::array<double, 2>, double> Minimise(const Contrast& f, std::array<double, 2> start,
                                                  std::array<double, 2> scale, std::array<double, 2> lo,
                                                  std::array<double, 2> hi) {
  using V = std::array<double, 2>;
  auto clamp = [&](V v) {
    for (int d = 0; d < 2; ++d) v[d] = std::clamp(v[d], lo[d], hi[d]);
    return v;
  };
  auto value = [&](const V& v) { return f(v[0], v[1]); };
  std::array<V, 3> s = {start, clamp({start[0] + scale[0], start[1]}), clamp({start[0], start[1] + scale[1]})};
  std::array<double, 3> fv = {value(s[0]), value(s[1]), value(s[2])};
  for (int iteration = 0; iteration < 400; ++iteration) {
    std::array<int, 3> o = {0, 1, 2};
    std::sort(o.begin(), o.end(), [&](int a, int b) { return fv[a] < fv[b]; });
    const int best = o[0], mid = o[1], worst = o[2];
    if (std::abs(fv[worst] - fv[best]) <= 1e-12 * (std::abs(fv[best]) + 1e-300) &&
        std::abs(s[worst][0] - s[best][0]) + std::abs(s[worst][1] - s[best][1]) < 1e-9)
      break;
    const V c = {(s[best][0] + s[mid][0]) / 2, (s[best][1] + s[mid][1]) / 2};
    auto along = [&](double t) { return clamp({c[0] + t * (s[worst][0] - c[0]), c[1] + t * (s[worst][1] - c[1])}); };
    const V r = along(-1.0);
    const double fr = value(r);
    if (fr < fv[best]) {
      const V e = along(-2.0);
      const double fe = value(e);
      if (fe < fr) s[worst] = e, fv[worst] = fe;
      else s[worst] = r, fv[worst] = fr;
    } else if (fr < fv[mid]) {
      s[worst] = r, fv[worst] = fr;
    } else {
      const V k = fr < fv[worst] ? along(-0.5) : along(0.5);
      const double fk = value(k);
      if (fk < std::min(fr, fv[worst])) {
        s[worst] = k, fv[worst] = fk;
      } else {  // shrink towards the best
        for (int v : {mid, worst}) {
          s[v] = {(s[v][0] + s[best][0]) / 2, (s[v][1] + s[best][1]) / 2};
          fv[v] = value(s[v]);
        }
      }
    }
  }
  const int best = static_cast<int>(std::min_element(fv.begin(), fv.end()) - fv.begin());
  return {s[best], fv[best]};
}

// Poisson of `mean` by exponential gaps: exact for any mean, its cost in
// proportion to the count it returns.
std::int64_t Poisson(double mean, RandomSource& random) {
  std::int64_t count = 0;
  for (double t = -std::log1p(-random.Uniform()); t < mean; t -= std::log1p(-random.Uniform())) ++count;
  return count;
}

Point Uniform(const Box& b, RandomSource& random) {
  const double x = (b.xmax - b.xmin) * random.Uniform() + b.xmin;
  const double y = (b.ymax - b.ymin) * random.Uniform() + b.ymin;
  return {x, y};
}

}  // namespace

double ThomasK(double kappa, double sigma, double r) {
  return std::numbers::pi * r * r + -std::expm1(-r * r / (4.0 * sigma * sigma)) / kappa;
}

double FitRange(const Window& window, const ThomasFitOptions& options) {
  if (options.rmax > 0.0) return options.rmax;
  const Box& b = window.bounds();
  return std::min(b.xmax - b.xmin, b.ymax - b.ymin) / 4.0;
}

namespace {

// KFunction and InhomogeneousKFunction: with no weights every weight is 1
// and the sums are scaled as KFunction says.
std::vector<double> WeightedK(std::span<const Point> points, std::span<const double> weights, const Window& window,
                              std::span<const double> radii) {
  const std::size_t n = points.size(), m = radii.size();
  std::vector<double> k(m, kNaN);
  if (n < 2 || m == 0) return k;
  const bool weighted = !weights.empty();
  const auto w = [&](std::size_t i) { return weighted ? weights[i] : 1.0; };
  const double area = window.area();
  const double scale = weighted ? 1.0 / area : area / (static_cast<double>(n) * static_cast<double>(n - 1));
  std::vector<double> added(m + 1, 0.0);  // the weight that starts counting at each radius
  if (window.is_rectangle()) {
    const Box& b = window.bounds();
    const double width = b.xmax - b.xmin, height = b.ymax - b.ymin;
    ForEachClosePair(points, radii.back(), [&](std::size_t i, std::size_t j, double dx, double dy, double d) {
      const double overlap = (width - std::abs(dx)) * (height - std::abs(dy));
      if (overlap > 0.0) added[FirstRadiusFrom(radii, d)] += 2.0 * area / overlap * (w(i) * w(j));
    });
    double sum = 0.0;
    for (std::size_t r = 0; r < m; ++r) k[r] = scale * (sum += added[r]);
    return k;
  }
  // Border correction: centre i counts its neighbours at the radii up to
  // its distance from the boundary; the (weighted) mean count over those
  // centres, over the intensity (n - 1) / |W| when unweighted.
  std::vector<double> boundary(n), removed(m + 1, 0.0);
  std::vector<double> centres(m + 1, 0.0);
  const auto beyond = [&](std::size_t centre) {  // the first radius past the centre's boundary distance
    return static_cast<std::size_t>(std::upper_bound(radii.begin(), radii.end(), boundary[centre]) - radii.begin());
  };
  for (std::size_t i = 0; i < n; ++i) {
    boundary[i] = window.BoundaryDistance(points[i]);
    centres[0] += w(i), centres[beyond(i)] -= w(i);
  }
  auto count = [&](std::size_t centre, std::size_t other, double d) {
    const std::size_t from = FirstRadiusFrom(radii, d), last = beyond(centre);
    const double weight = w(centre) * w(other);
    if (from < last) added[from] += weight, removed[last] += weight;
  };
  ForEachClosePair(points, radii.back(), [&](std::size_t i, std::size_t j, double, double, double d) {
    count(i, j, d), count(j, i, d);
  });
  double sum = 0.0, at = 0.0;
  for (std::size_t r = 0; r < m; ++r) {
    sum += added[r] - removed[r];
    at += centres[r];
    if (at > 0.0) k[r] = weighted ? sum / at : sum / at * area / static_cast<double>(n - 1);
  }
  return k;
}

}  // namespace

std::vector<double> KFunction(std::span<const Point> points, const Window& window, std::span<const double> radii) {
  return WeightedK(points, {}, window, radii);
}

std::vector<double> InhomogeneousKFunction(std::span<const Point> points, std::span<const double> weights,
                                           const Window& window, std::span<const double> radii) {
  return WeightedK(points, weights, window, radii);
}

std::vector<double> InverseIntensityAtPlants(const SpeciesKernel& kernel, const Window& window,
                                             std::span<const Point> points) {
  std::vector<double> lambda = KernelAtEach(kernel, window.bounds(), points);
  double sum = 0.0;
  for (std::size_t i = 0; i < lambda.size(); ++i) {
    // Leave one out: the plant's own term, its kernel's peak over its mass.
    const double others = lambda[i] - NormalDensity(0.0, 0.0, kernel.sigma) / kernel.mass[i];
    lambda[i] = 1.0 / (others > 1e-9 * lambda[i] ? others : lambda[i]);
    sum += lambda[i];
  }
  const double scale = window.area() / sum;
  for (double& w : lambda) w *= scale;
  return lambda;
}

ThomasFit FitThomas(std::span<const Point> points, const Window& window, const ThomasFitOptions& options,
                    const SpeciesKernel* intensity) {
  ThomasFit fit;
  fit.n = static_cast<std::int64_t>(points.size());
  if (intensity != nullptr) fit.bandwidth = intensity->sigma;
  if (fit.n < options.min_plants) {
    fit.fallback = "fewer than " + std::to_string(options.min_plants) + " plants";
    return fit;
  }
  const double rmax = FitRange(window, options);
  const double step = rmax / options.steps;
  std::vector<double> radii(static_cast<std::size_t>(options.steps));
  for (int k = 0; k < options.steps; ++k) radii[static_cast<std::size_t>(k)] = step * (k + 1);
  std::vector<double> observed;
  if (intensity != nullptr) {
    observed = InhomogeneousKFunction(points, InverseIntensityAtPlants(*intensity, window, points), window, radii);
  } else {
    observed = KFunction(points, window, radii);
  }
  Contrast f{radii, {}, options.q, options.p, step};
  for (double v : observed) f.observed_q.push_back(std::isnan(v) ? kNaN : Power(std::max(v, 0.0), options.q));

  const double area = window.area();
  const double lambda = static_cast<double>(fit.n) / area;
  const std::array<double, 2> lo = {std::log(1.0 / area), std::log(step / 4.0)};
  const std::array<double, 2> hi = {std::log(1000.0 * lambda), std::log(2.0 * rmax)};
  constexpr int kGrid = 24;
  const std::array<double, 2> cell = {(hi[0] - lo[0]) / (kGrid - 1), (hi[1] - lo[1]) / (kGrid - 1)};
  std::array<double, 2> start = lo;
  double least = std::numeric_limits<double>::infinity();
  for (int a = 0; a < kGrid; ++a)
    for (int b = 0; b < kGrid; ++b) {
      const double v = f(lo[0] + a * cell[0], lo[1] + b * cell[1]);
      if (v < least) least = v, start = {lo[0] + a * cell[0], lo[1] + b * cell[1]};
    }
  const auto [best, contrast] = Minimise(f, start, cell, lo, hi);
  if (best[0] >= hi[0] - 1e-6) {
    fit.fallback = "no clustering found";
    return fit;
  }
  fit.fitted = true;
  fit.kappa = std::exp(best[0]);
  fit.sigma = std::exp(best[1]);
  fit.mu = lambda / fit.kappa;
  fit.contrast = contrast;
  return fit;
}

namespace {

// n of `out` at random: the first n of a partial Fisher-Yates shuffle.
void KeepAtRandom(std::vector<Point>& out, std::int64_t n, RandomSource& random) {
  const std::size_t total = out.size(), keep = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < keep; ++i) {
    const std::size_t j = i + random.Below(static_cast<std::uint32_t>(total - i));
    std::swap(out[i], out[j]);
  }
  out.resize(keep);
}

// A pair of independent normal steps of spread `sigma` added to `centre`,
// by Box-Muller from two uniforms.
Point NormalAround(Point centre, double sigma, RandomSource& random) {
  const double radius = sigma * std::sqrt(-2.0 * std::log1p(-random.Uniform()));
  const double angle = 2.0 * std::numbers::pi * random.Uniform();
  return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

// The inhomogeneous process (see SimulateThomas), until the window holds n
// plants or more.
void InhomogeneousClusters(const ThomasFit& fit, const SpeciesKernel& kernel, const Box& wide,
                           const WindowCover& window, std::int64_t n, RandomSource& random, std::vector<Point>& out) {
  const double s = kernel.sigma, sigma = fit.sigma;
  const double tau2 = sigma * sigma + s * s, tau = std::sqrt(tau2);
  const double spread = sigma * s / tau;
  const PlantCells cells(wide, kernel.plants, 8.0 * tau);
  std::vector<std::uint32_t> near;
  std::vector<double> cumulative;
  while (static_cast<std::int64_t>(out.size()) < n) {
    const Point parent = Uniform(wide, random);
    near.clear(), cumulative.clear();
    double total = 0.0;
    cells.ForEachWithin(parent, [&](std::uint32_t j, double dx, double dy) {
      total += NormalDensity(dx, dy, tau) / kernel.mass[j];
      near.push_back(j), cumulative.push_back(total);
    });
    if (near.empty()) continue;
    const std::int64_t offspring = Poisson(total / fit.kappa, random);
    for (std::int64_t o = 0; o < offspring; ++o) {
      const double pick = random.Uniform() * total;
      const std::size_t at = std::min(
          near.size() - 1,
          static_cast<std::size_t>(std::upper_bound(cumulative.begin(), cumulative.end(), pick) - cumulative.begin()));
      const Point x = kernel.plants[near[at]];
      const Point mean = {(s * s * parent.x + sigma * sigma * x.x) / tau2, (s * s * parent.y + sigma * sigma * x.y) / tau2};
      const Point p = window.Placed(NormalAround(mean, spread, random));
      if (window.Covers(p)) out.push_back(p);
    }
  }
}

}  // namespace

void SimulateThomas(const ThomasFit& fit, const Box& bounds, const WindowCover& window, std::int64_t n,
                    RandomSource& random, std::vector<Point>& out, const SpeciesKernel* intensity) {
  out.clear();
  if (n <= 0) return;
  if (!fit.fitted) {
    while (static_cast<std::int64_t>(out.size()) < n) {
      Point p;
      if (intensity != nullptr) {
        p = window.Placed(DrawFromKernel(*intensity, random, [&](Point q) { return window.Covers(window.Placed(q)); }));
      } else {
        do p = window.Placed(Uniform(bounds, random));
        while (!window.Covers(p));
      }
      out.push_back(p);
    }
    return;
  }
  const double reach = 4.0 * fit.sigma;
  const Box wide = {bounds.xmin - reach, bounds.xmax + reach, bounds.ymin - reach, bounds.ymax + reach};
  if (intensity != nullptr) {
    InhomogeneousClusters(fit, *intensity, wide, window, n, random, out);
    KeepAtRandom(out, n, random);
    return;
  }
  // Clusters one after another until the window holds n plants or more:
  // as many parents as n plants need, where a realisation of the process
  // kept only when it holds n or more would favour more parents with fewer
  // plants each (less clustering) than the process conditioned on n.
  while (static_cast<std::int64_t>(out.size()) < n) {
    const Point parent = Uniform(wide, random);
    const std::int64_t offspring = Poisson(fit.mu, random);
    for (std::int64_t o = 0; o < offspring; ++o) {
      const Point p = window.Placed(NormalAround(parent, fit.sigma, random));
      if (window.Covers(p)) out.push_back(p);
    }
  }
  KeepAtRandom(out, n, random);
}

}  // namespace kalvor::forest
