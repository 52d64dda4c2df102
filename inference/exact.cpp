#include "inference/exact.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kalvor::forest {
namespace {

// a + b = sum + error exactly (Knuth's two-sum).
inline void TwoSum(double a, double b, double& sum, double& error) {
  sum = a + b;
  const double bv = sum - a;
  const double av = sum - bv;
  error = (a - av) + (b - bv);
}

// Sign of a sum of doubles, exactly: the terms are gathered into a
// nonoverlapping expansion (Shewchuk's grow-expansion), whose largest
// nonzero component carries the sign of the whole.
template <std::size_t N>
int ExactSignOfSum(const std::array<double, N>& terms) {
  std::array<double, N> e{};
  std::size_t m = 0;
  for (double b : terms) {
    double q = b;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m; ++i) {
      double sum = 0.0, error = 0.0;
      TwoSum(q, e[i], sum, error);
      if (error != 0.0) e[kept++] = error;
      q = sum;
    }
    if (q != 0.0) e[kept++] = q;
    m = kept;
  }
  for (std::size_t i = m; i-- > 0;)
    if (e[i] != 0.0) return e[i] > 0.0 ? 1 : -1;
  return 0;
}

// Relative error bound of the quick evaluation (Shewchuk's ccwerrboundA).
constexpr double kEpsilon = 0x1.0p-53;
constexpr double kOrientationBound = (3.0 + 16.0 * kEpsilon) * kEpsilon;

}  // namespace

bool ExactRange(double v) {
  const double m = std::fabs(v);
  return std::isfinite(v) && m <= kMaxCoordinate && (m == 0.0 || m >= kMinCoordinate);
}

int Orientation(Point a, Point b, Point c) {
  const double left = (a.x - c.x) * (b.y - c.y);
  const double right = (a.y - c.y) * (b.x - c.x);
  const double det = left - right;
  const double bound = kOrientationBound * (std::fabs(left) + std::fabs(right));
  if (det > bound) return 1;
  if (-det > bound) return -1;
  // det = ax by - ax cy + bx cy - bx ay + cx ay - cx by, each product split
  // into its rounded value and its exact error (a fused multiply-add).
  std::array<double, 12> terms{};
  const std::array<std::array<double, 3>, 6> products = {{
      {a.x, b.y, 1.0}, {a.x, c.y, -1.0}, {b.x, c.y, 1.0}, {b.x, a.y, -1.0}, {c.x, a.y, 1.0}, {c.x, b.y, -1.0}}};
  for (std::size_t i = 0; i < products.size(); ++i) {
    const double u = products[i][0], v = products[i][1], sign = products[i][2];
    const double hi = u * v;
    const double lo = std::fma(u, v, -hi);
    terms[2 * i] = sign * hi;
    terms[2 * i + 1] = sign * lo;
  }
  return ExactSignOfSum(terms);
}

bool OnSegment(Point a, Point b, Point p) {
  if (p.x < std::min(a.x, b.x) || p.x > std::max(a.x, b.x)) return false;
  if (p.y < std::min(a.y, b.y) || p.y > std::max(a.y, b.y)) return false;
  return Orientation(a, b, p) == 0;
}

bool SegmentsMeet(Point a, Point b, Point c, Point d) {
  // Boxes apart: no common point (also spares the predicates).
  if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x)) return false;
  if (std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y)) return false;
  const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
  const int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;  // a proper crossing
  return (o1 == 0 && OnSegment(a, b, c)) || (o2 == 0 && OnSegment(a, b, d)) || (o3 == 0 && OnSegment(c, d, a)) ||
         (o4 == 0 && OnSegment(c, d, b));
}

}  // namespace kalvor::forest
