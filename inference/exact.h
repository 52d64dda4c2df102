// Exact geometric predicates on double-precision coordinates.
//
// A decision such as "is this point left of that edge" must not flip with
// the rounding of the arithmetic that forms it, or a point near an edge of
// a window could count as inside for one test and outside for another. The
// orientation below is exact: a quick floating-point evaluation decides
// whenever its error bound allows, and the rare close cases are settled by
// exact arithmetic on floating-point expansions (sums of doubles that
// represent a value without error).
//
// Exact for coordinates of magnitude up to 1e100 (the products must not
// overflow) that are zero or at least 1e-100 (nor underflow); the window
// and map readers refuse others.
#pragma once

namespace kalvor::forest {

struct Point {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The largest and smallest nonzero coordinate magnitude the predicates
// take exactly.
inline constexpr double kMaxCoordinate = 1e100;
inline constexpr double kMinCoordinate = 1e-100;
bool ExactRange(double v);

// Sign of the doubled signed area of the triangle a, b, c: +1 when c lies
// left of the line from a to b (counter-clockwise turn), -1 right, 0 on it.
int Orientation(Point a, Point b, Point c);

// Whether p lies on the closed segment from a to b.
bool OnSegment(Point a, Point b, Point p);

// Whether the closed segments ab and cd share a point.
bool SegmentsMeet(Point a, Point b, Point c, Point d);

}  // namespace kalvor::forest
