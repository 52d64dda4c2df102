// The window of a map: the sampled area, a rectangle or one or more
// polygons with holes, and the plot rule on it: a plant is the centre of a
// plot of radius r when the whole circle of radius r around it lies in the
// window (inside the outer ring, outside every hole; a circle that touches
// the boundary counts as inside).
//
// A polygon window is valid only when its rings are simple and apart: no
// ring crosses or touches itself or another ring, every hole lies inside
// its own outer ring and outside its other holes, and distinct polygons do
// not overlap. Then "inside" is the same for the even-odd rule and for the
// polygons taken one by one, and the distance from a point to the boundary
// is the distance to the nearest edge.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "inference/exact.h"

namespace kalvor::forest {

struct Box {
  double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
};

// Vertices in order, the first not repeated at the end.
using Ring = std::vector<Point>;

struct Polygon {
  Ring outer;
  std::vector<Ring> holes;
};

// A window that cannot be used, with the reason in the user's words.
class WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Location { kOutside, kBoundary, kInside };

struct Edge {
  Point a, b;
};

class Window {
 public:
  // Throws WindowError unless xmin < xmax and ymin < ymax, all in range.
  static Window Rectangle(double xmin, double xmax, double ymin, double ymax);
  // Checks the polygons as above and throws WindowError naming the first
  // fault (ring and vertex numbers from 1). Consecutive repeated vertices
  // are merged.
  static Window FromPolygons(std::vector<Polygon> polygons);

  bool is_rectangle() const { return polygons_.empty(); }
  const Box& bounds() const { return bounds_; }
  // Rectangle: width times height. Polygons: the outer rings' areas less
  // the holes', each by the shoelace formula, in the order given.
  double area() const { return area_; }
  const std::vector<Polygon>& polygons() const { return polygons_; }
  // Every edge of every ring (empty for a rectangle).
  std::span<const Edge> edges() const { return edges_; }
  int hole_count() const;
  int vertex_count() const;

  // Exact: the boundary itself is kBoundary.
  Location Locate(Point p) const;
  // Whether the circle of `radius` around p lies in the window. Rectangle:
  // x - r >= xmin, x + r <= xmax, y - r >= ymin and y + r <= ymax, formed in
  // double precision. Polygons: p inside and BoundaryDistance(p) >= r.
  bool HoldsCircle(Point p, double radius) const;
  // Polygons: the smallest distance from p to an edge (SegmentDistance).
  // Rectangle: the distance to the nearest side.
  double BoundaryDistance(Point p) const;

  // "rectangle 0..1000 x 0..500" or "2 polygons with 1 hole, 40 vertices".
  std::string Describe() const;

 private:
  Box bounds_;
  double area_ = 0.0;
  std::vector<Polygon> polygons_;
  std::vector<Edge> edges_;
};

// Distance from p to the segment ab, in double precision: to the nearer
// end when the foot of the perpendicular lies outside the segment, else
// |cross product| / length.
double SegmentDistance(Point a, Point b, Point p);

// Twice the signed area of a ring (positive when counter-clockwise), by
// the shoelace formula relative to its first vertex.
double DoubledSignedArea(const Ring& ring);

// The number of leading stages at which a plant is a plot centre, for
// every plant of a map: the rule of Window::HoldsCircle at each of the
// stage radii (non-decreasing). Polygons are looked up through a grid of
// their edges, so a plant costs about the same whatever the number of
// edges; the answers are those of Window::HoldsCircle.
class PlotEligibility {
 public:
  PlotEligibility(const Window& window, std::span<const double> radii);
  int Stages(Point p) const;
  // Whether p lies inside the window or on its boundary.
  bool Covers(Point p) const;

 private:
  // -1 outside (or on the boundary); otherwise the distance to the
  // boundary, or +infinity when no edge lies within the largest radius.
  double Clearance(Point p) const;
  Location LocateNear(Point p, std::size_t row) const;

  const Window& window_;
  std::vector<double> radii_;
  // Polygon windows: cells at least a little larger than the largest radius
  // each way.
  double x0_ = 0, y0_ = 0, x_scale_ = 0, y_scale_ = 0;
  int nx_ = 0, ny_ = 0;
  std::vector<std::uint32_t> cell_start_, cell_edges_;  // edges whose box meets each cell
  std::vector<std::uint32_t> row_start_, row_edges_;    // edges whose box meets each row of cells
  // Cells with no edge in the 3 x 3 block around them: their points share
  // one location and lie beyond the largest radius from the boundary.
  std::vector<std::int8_t> settled_;  // 0 not settled, 1 inside, -1 outside
  int CellX(double x) const;
  int CellY(double y) const;
};

}  // namespace kalvor::forest
