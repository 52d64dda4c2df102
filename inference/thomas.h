// The Thomas cluster process of one species: parents Poisson of intensity
// kappa, each with a Poisson number of offspring of mean mu, displaced from
// their parent by independent normal steps of spread sigma in x and in y.
// Fitted to a species' plants by minimum contrast on the K function and
// simulated in the window with the species' number of plants kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "inference/intensity.h"
#include "inference/window.h"

namespace kalvor::forest {

class RandomSource;

// The choices of the fit. The contrast is the integral over (0, rmax] of
// |K_hat(r)^q - K(r)^q|^p, taken as the sum over the r grid times its step.
struct ThomasFitOptions {
  double rmax = 0.0;  // 0: a quarter of the shorter side of the window's bounds
  double q = 0.25;
  double p = 2.0;
  int min_plants = 20;  // fewer: the species is placed by csr
  int steps = 64;       // the r grid: rmax / steps, 2 rmax / steps, ..., rmax
};

struct ThomasFit {
  std::int64_t n = 0;
  // False: the species is placed by csr, `fallback` says why (too few
  // plants, or no clustering found: the contrast is least with kappa at its
  // upper bound, where the process is Poisson).
  bool fitted = false;
  std::string fallback;
  double kappa = 0.0;     // parents per unit area
  double sigma = 0.0;     // in the map's units
  double mu = 0.0;        // offspring per parent: the species' intensity / kappa
  double contrast = 0.0;  // the least contrast reached (fitted species)
  // The inhomogeneous fit: the bandwidth of the kernel estimate of the
  // species' intensity (placed by that estimate when not fitted); 0: the
  // homogeneous process.
  double bandwidth = 0.0;
};

// The K function of the points at `radii` (positive, increasing), edge
// corrected in the window: in a rectangle by the translation correction,
// each pair weighted by |W| / |W and W shifted by their difference|; in a
// polygon window by the border correction, the centres farther than r from
// the boundary. Pairs at distance d count at every r >= d. Scaled by
// |W| / (n (n - 1)); NaN for fewer than two points (or, border corrected,
// no centre at r).
std::vector<double> KFunction(std::span<const Point> points, const Window& window, std::span<const double> radii);

// The inhomogeneous K function of points of intensity lambda_i = 1 /
// weights[i] at each: every pair weighted by 1 / (lambda_i lambda_j) =
// weights[i] weights[j]. Rectangle: (1 / |W|) times the sum over ordered
// pairs at distance <= r of that weight times the translation correction;
// polygon: the border correction, the sum over centres farther than r from
// the boundary of weights[i] times their neighbours' weights, over the sum
// of those centres' weights. The same K as KFunction when every weight is
// |W| / n, up to n (n - 1) for n^2.
std::vector<double> InhomogeneousKFunction(std::span<const Point> points, std::span<const double> weights,
                                           const Window& window, std::span<const double> radii);

// The weights of the inhomogeneous K of a species' own plants `points`
// (those `kernel` was made of, in its order): 1 / lambda_-i(x_i), lambda_-i
// the kernel estimate at plant i from the others (its own term left out,
// as it would weigh a plant by itself), scaled so that they sum to |W|, the
// value whose estimate they are (then a constant intensity gives |W| / n).
// A plant with no other within 8 bandwidths keeps its own term.
std::vector<double> InverseIntensityAtPlants(const SpeciesKernel& kernel, const Window& window,
                                             std::span<const Point> points);

// K(r) = pi r^2 + (1 - exp(-r^2 / (4 sigma^2))) / kappa.
double ThomasK(double kappa, double sigma, double r);

// The minimum-contrast fit of the points in the window. The search runs
// over log kappa in [log(1 / |W|), log(1000 lambda)] and log sigma in
// [log(step / 4), log(2 rmax)], from the best of a 24 x 24 grid, by
// Nelder-Mead held to those bounds.
//
// With `intensity` (the species' kernel estimate of its own plants), the
// inhomogeneous Thomas process: the same contrast on the inhomogeneous K
// function, weighted by InverseIntensityAtPlants. The K of that process is
// the homogeneous Thomas K of its kappa and sigma, so the same search
// applies; "no clustering found" then means the species is placed by its
// kernel alone.
ThomasFit FitThomas(std::span<const Point> points, const Window& window, const ThomasFitOptions& options,
                    const SpeciesKernel* intensity = nullptr);

// The r the fit uses on `window`: rmax from the options or a quarter of the
// shorter side of the bounds.
double FitRange(const Window& window, const ThomasFitOptions& options);

// Tells whether a point lies in the window (inside or on its boundary).
class WindowCover {
 public:
  virtual ~WindowCover() = default;
  virtual bool Covers(Point p) const = 0;
  // Where a point drawn at p is placed: p itself, or on a measurement grid
  // its nearest grid point; Covers is asked of that place.
  virtual Point Placed(Point p) const { return p; }
};

// Exactly n points of the fitted process in the window. Parents are drawn
// one after another, uniform in the window's bounds widened by 4 sigma on
// every side (clusters of parents outside reach in), each with its Poisson
// offspring, those outside the window dropped, until the window holds n or
// more; n of them are kept, chosen at random. Unfitted species: n points
// uniform in the window (csr).
//
// With `intensity` (lambda, the kernel estimate of bandwidth s the fit was
// made with), the inhomogeneous process: a Cox process driven by
// Lambda(u) = lambda(u) / kappa times the sum over parents c of the normal
// density of spread sigma at u - c. Its intensity is lambda (the parents
// are Poisson of intensity kappa), its pair correlation that of the
// homogeneous process of the same kappa and sigma, hence its inhomogeneous
// K is the K of the fit. lambda is a sum of normal densities of spread s
// around the plants x_i, each over its mass m_i in the window, and the
// product of two normal densities is a normal density again:
// phi_sigma(u - c) phi_s(u - x_i) = phi_tau(c - x_i) times the normal
// density at u of mean (s^2 c + sigma^2 x_i) / tau^2 and spread
// sigma s / tau, tau^2 = sigma^2 + s^2. So parent c has a Poisson number of
// offspring of mean sum_i w_i / kappa, w_i = phi_tau(c - x_i) / m_i (the
// plants within 8 tau), each of them from plant i with probability
// w_i / sum w and placed by that normal law: an exact draw of Lambda with
// no bound on lambda and no thinning. Parents lie in the bounds widened by
// 4 sigma as above, and the window's n plants are chosen in the same way.
// Unfitted species: n points drawn from the kernel (DrawFromKernel).
void SimulateThomas(const ThomasFit& fit, const Box& bounds, const WindowCover& window, std::int64_t n,
                    RandomSource& random, std::vector<Point>& out, const SpeciesKernel* intensity = nullptr);

}  // namespace kalvor::forest
