// The measurement grid of a map: coordinates recorded to 0.1 m (or 0.01 m,
// or 1 m) are whole multiples of that step. On the grid, "distance <= r"
// is decided exactly, as it reads in decimals for the coordinates as
// written and the radius as shown (the shortest decimal text of its
// single-precision value: 0.3 for 0.1 + 0.1 + 0.1): the squared distance in
// whole steps, D = dx^2 + dy^2, is compared with the largest whole number
// of squared steps within r^2, formed in integer arithmetic. Every value
// below is a whole number held in a double; the grid is used only where
// every such number is exact (a lattice "fits").
#pragma once

#include <optional>
#include <span>

#include "inference/window.h"

namespace kalvor::forest {

// The steps 10^exponent a lattice takes.
inline constexpr int kFinestStepExponent = -22;
inline constexpr int kCoarsestStepExponent = 7;

class Lattice {
 public:
  // The grid of step 10^exponent for a map in `bounds` tested up to
  // `largest_radius`, or nothing when it does not fit: a coordinate beyond
  // 2^50 steps, a radius beyond 2^26 steps (its squared steps would pass
  // 2^52), or an exponent out of range.
  static std::optional<Lattice> For(int exponent, const Box& bounds, double largest_radius);

  int exponent() const { return exponent_; }
  // The step as a double (the nearest one to 10^exponent).
  double step() const { return step_; }

  // The whole number of steps of a coordinate that lies on the grid (the
  // double nearest a whole multiple of the step).
  double Steps(double v) const;
  // The double nearest `k` steps, as a table's decimal is read.
  double At(double k) const;
  // The first and last whole steps at or inside [low, high].
  double FirstAtOrAbove(double low) const;
  double LastAtOrBelow(double high) const;
  // A radius in steps, for the reach of a search (not exact).
  double Scaled(double radius) const { return radius / step_; }

  // The largest whole D with D steps^2 <= r^2, r the radius as shown.
  double WithinSquared(double radius) const;
  // Whether r^2 is a whole number of squared steps, so that a pair of
  // plants can lie at exactly r.
  bool Tie(double radius) const;

 private:
  Lattice(int exponent, double step, double power) : exponent_(exponent), step_(step), power_(power) {}
  int exponent_;
  double step_;
  double power_;  // 10^|exponent|, exact
};

// The exponent of the largest power of ten (at most 10^kCoarsestStepExponent)
// of which every value, written as its shortest decimal text, is a whole
// multiple: the resolution of positions handed over as doubles (96.8 reads
// as the decimal 96.8, as a table's text would).
int ShortestTextResolution(std::span<const double> values);

// The pairs of plants at exactly one of the radii, on the grid.
struct RadiusTies {
  std::size_t plants = 0;  // plants with another at exactly one of the radii
  int radii = 0;           // radii at which some pair lies
};
RadiusTies TiesAtRadii(std::span<const Point> plants, const Lattice& lattice, std::span<const double> radii);

}  // namespace kalvor::forest
