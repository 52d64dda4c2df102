// A species' intensity estimated from its own plants by a Gaussian kernel,
// edge-corrected in the window, and an exact sampler of it.
//
// With plants x_1..x_n of a species, bandwidth s and phi_s the isotropic
// normal density of standard deviation s in each coordinate, the estimate
// at a point u of the window W is
//
//   lambda(u) = sum_i phi_s(u - x_i) / m(x_i),   m(x) = integral over W of phi_s(v - x) dv,
//
// each plant's kernel divided by its own mass inside the window, so that
// the estimate integrates to n over W. Divided by n it is the mixture, with
// equal weights 1/n, of the kernels truncated to W: the density
// phi_s(u - x_i) 1_W(u) / m(x_i) for each i. Hence the sampler: pick a
// plant i uniformly, then add N(0, s^2) noise to x_i until the point falls
// in W, keeping the same i. (Picking i anew after each miss would draw
// from the estimate without the correction: the plants near the boundary,
// whose noise misses more often, would then weigh less.)
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "inference/exact.h"
#include "inference/forest_map.h"
#include "inference/window.h"

namespace kalvor::forest {

// The mass of the normal law centred on `centre` with standard deviation
// `sigma` in each coordinate that lies in `window`. Rectangle: the product
// of the two normal probabilities, from erf. Polygons: the signed sum, over
// the edges ab of the rings (outer rings counter-clockwise, holes
// clockwise), of the mass of the triangle (centre, a, b); that mass is
// (1 / 2 pi) times the integral along the edge's line of
// d (1 - exp(-(d^2 + t^2) / 2 sigma^2)) / (d^2 + t^2) dt (d the centre's
// distance to the line, t the position along it), taken by 8-point
// Gauss-Legendre on pieces at most sigma / 2 long within 8 sigma of the
// centre and in closed form (the arc tangent, exp(-32) dropped) beyond.
double KernelMass(const Window& window, Point centre, double sigma);

// The normal density of standard deviation `sigma` in each coordinate at
// offset (dx, dy).
inline double NormalDensity(double dx, double dy, double sigma) {
  return std::exp(-(dx * dx + dy * dy) / (2.0 * sigma * sigma)) / (2.0 * std::numbers::pi * sigma * sigma);
}

// One species' edge-corrected kernel estimate.
struct SpeciesKernel {
  double sigma = 0.0;
  std::vector<Point> plants;
  std::vector<double> mass;  // per plant: KernelMass of its kernel

  // The estimate at u (plants per unit area), every plant's term summed.
  double At(Point u) const;
};

// The plants of a kernel sorted into square cells of side `reach` over the
// window's bounds (at most 4096 along an axis; plants outside go to the
// edge cells): the plants within reach of a point lie in the 3 x 3 cells
// around its own.
class PlantCells {
 public:
  PlantCells(const Box& bounds, std::span<const Point> plants, double reach);
  // visit(j, dx, dy) for every plant j with dx^2 + dy^2 <= reach^2, where
  // (dx, dy) = u - plant j, cell after cell from the lowest row.
  template <class Visit>
  void ForEachWithin(Point u, Visit&& visit) const {
    const int cx = Cell(u.x, bounds_.xmin, nx_), cy = Cell(u.y, bounds_.ymin, ny_);
    const double reach2 = reach_ * reach_;
    for (int y = std::max(0, cy - 1); y <= std::min(ny_ - 1, cy + 1); ++y)
      for (int x = std::max(0, cx - 1); x <= std::min(nx_ - 1, cx + 1); ++x) {
        const std::size_t c = static_cast<std::size_t>(y) * static_cast<std::size_t>(nx_) + static_cast<std::size_t>(x);
        for (std::uint32_t at = start_[c]; at < start_[c + 1]; ++at) {
          const std::uint32_t j = order_[at];
          const double dx = u.x - plants_[j].x, dy = u.y - plants_[j].y;
          if (dx * dx + dy * dy <= reach2) visit(j, dx, dy);
        }
      }
  }

 private:
  int Cell(double v, double low, int count) const {
    const double c = std::floor((v - low) / reach_);
    return c < 0.0 ? 0 : c >= count ? count - 1 : static_cast<int>(c);
  }
  Box bounds_;
  std::span<const Point> plants_;
  double reach_;
  int nx_ = 1, ny_ = 1;
  std::vector<std::uint32_t> start_, order_;
};

// The estimate at each of `points`, the kernels cut at 8 bandwidths (their
// density there is exp(-32) of the peak).
std::vector<double> KernelAtEach(const SpeciesKernel& kernel, const Box& bounds, std::span<const Point> points);

SpeciesKernel MakeKernel(const Window& window, std::span<const Point> plants, double sigma);

// A kernel for each group of plants that has any (the others left empty),
// of bandwidth `sigma`, or when it is 0 the group's CrossValidatedBandwidth;
// the groups side by side on `parallel` (the largest first), the same
// kernels as one after the other.
std::vector<SpeciesKernel> KernelsOf(const Window& window, const std::vector<std::vector<Point>>& groups, double sigma,
                                     const ParallelFor& parallel = {});

// The bandwidths hpp:auto chooses from: 25 values in geometric progression
// from L / 200 to L / 4, L the shorter side of the window's bounds.
std::vector<double> BandwidthCandidates(const Window& window);

// The likelihood cross-validation score of bandwidth `sigma`: the sum over
// the plants of log lambda_-i(x_i), the estimate at each plant from the
// others (kernels cut at 8 sigma, or summed whole for a plant with no other
// within about 5.7 sigma). The integral of the estimate over the window,
// the other term of the likelihood, is n at every bandwidth since each
// kernel is divided by its mass. 0 for fewer than two plants.
double CrossValidationScore(const Window& window, std::span<const Point> plants, double sigma);

// The candidate of highest score (the larger one on a tie); the largest
// candidate for fewer than two plants.
double CrossValidatedBandwidth(const Window& window, std::span<const Point> plants);

// A draw from the estimate divided by n. `random` has Uniform() in [0, 1)
// and Below(n); `covers(p)` says whether p lies in the window. The noise is
// a normal pair by the Box-Muller transform of two uniforms.
template <class Random, class Covers>
Point DrawFromKernel(const SpeciesKernel& kernel, Random& random, const Covers& covers) {
  const Point centre = kernel.plants[random.Below(static_cast<std::uint32_t>(kernel.plants.size()))];
  for (;;) {
    const double radius = kernel.sigma * std::sqrt(-2.0 * std::log1p(-random.Uniform()));
    const double angle = 2.0 * std::numbers::pi * random.Uniform();
    const Point p{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
    if (covers(p)) return p;
  }
}

// The estimate on a grid of cells over the window's bounds: `columns` x
// `rows` values at the cells' centres, row after row from the lowest y,
// 0 at centres outside the window.
struct IntensityGrid {
  Box bounds;
  double cell = 0.0;  // the side of a cell
  int columns = 0, rows = 0;
  std::vector<double> values;
};
IntensityGrid GridOf(const SpeciesKernel& kernel, const Window& window, int cells_on_longer_side);

}  // namespace kalvor::forest
