#include "inference/window.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>

namespace kalvor::forest {
namespace {

// The shortest text that reads back as v, without an exponent for
// ordinary magnitudes (500000, not 5e+05).
std::string Number(double v) {
  char buffer[400];
  const double m = std::fabs(v);
  const bool plain = m == 0.0 || (m >= 1e-5 && m < 1e16);
  const auto r = plain ? std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed)
                       : std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

std::string PointText(Point p) { return "(" + Number(p.x) + ", " + Number(p.y) + ")"; }

// "polygon 2's outer ring", "polygon 1's hole 3".
std::string RingName(std::size_t polygon, std::size_t ring) {
  std::string name = "polygon " + std::to_string(polygon + 1) + "'s ";
  return ring == 0 ? name + "outer ring" : name + "hole " + std::to_string(ring);
}

struct RingRef {
  std::size_t polygon = 0;
  std::size_t ring = 0;  // 0 the outer ring, h the hole h
  const Ring* points = nullptr;
};

// Merges repeated consecutive vertices (and the closing copy of the first)
// and checks what a single ring needs.
void CleanRing(Ring& ring, const std::string& name) {
  for (std::size_t i = 0; i < ring.size(); ++i)
    if (!ExactRange(ring[i].x) || !ExactRange(ring[i].y))
      throw WindowError(name + ", vertex " + std::to_string(i + 1) + ": coordinate out of range " +
                        PointText(ring[i]) + " (magnitudes from 1e-100 to 1e100, or 0)");
  Ring kept;
  for (const Point& p : ring)
    if (kept.empty() || !(kept.back() == p)) kept.push_back(p);
  while (kept.size() > 1 && kept.front() == kept.back()) kept.pop_back();
  if (kept.size() < 3) throw WindowError(name + " has fewer than 3 distinct vertices");
  bool flat = true;
  for (std::size_t i = 2; i < kept.size() && flat; ++i) flat = Orientation(kept[0], kept[1], kept[i]) == 0;
  if (flat) throw WindowError(name + " has no area: its vertices lie on one line");
  ring = std::move(kept);
}

// Lexicographic order of points: by x, then by y.
bool LexLess(Point p, Point q) { return p.x < q.x || (p.x == q.x && p.y < q.y); }

struct SweepEdge {
  Point left, right;  // in lexicographic order
  std::size_t ring;   // index into the list of rings
  std::size_t index;  // edge number within its ring: from vertex index to index + 1
};

// +1 when s lies above t where both cross the sweep line, -1 below: the
// edge that starts later is judged against the line of the other (its
// far end when it starts on that line). Consistent while no two edges in
// the sweep meet; where they do, the neighbours of the edge show it.
int Above(const std::vector<SweepEdge>& edges, std::size_t si, std::size_t ti) {
  const SweepEdge& s = edges[si];
  const SweepEdge& t = edges[ti];
  if (LexLess(s.left, t.left)) return -Above(edges, ti, si);
  int o = Orientation(t.left, t.right, s.left);
  if (o == 0) o = Orientation(t.left, t.right, s.right);
  if (o == 0) return si < ti ? -1 : 1;  // on one line: they overlap
  return o;
}

// No two edges meet, except consecutive edges of a ring at their common
// vertex (and only there). A sweep over the vertices in lexicographic order
// keeps the edges it crosses ordered from below to above and tests each
// edge against its neighbours only: O(n log n) for n edges, stopping at the
// first meeting found.
//
// Returns the ring directly around each ring (-1 for none), found as the
// sweep reaches the ring's first vertex: the edge just below that vertex
// belongs to the ring around it when that ring's inside lies above the
// edge, and else to a ring beside it, whose own surrounding ring is the one.
std::vector<std::ptrdiff_t> CheckEdgesApart(const std::vector<RingRef>& rings) {
  std::vector<SweepEdge> edges;
  for (std::size_t r = 0; r < rings.size(); ++r) {
    const Ring& ring = *rings[r].points;
    for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
      const Point a = ring[i], b = ring[(i + 1) % n];
      edges.push_back({LexLess(a, b) ? a : b, LexLess(a, b) ? b : a, r, i});
    }
  }
  const auto fault = [&](std::size_t first_met, std::size_t second_met) {
    // Named in the order of the rings and edges, whatever the sweep met first.
    const SweepEdge& u = edges[std::min(first_met, second_met)];
    const SweepEdge& v = edges[std::max(first_met, second_met)];
    const std::string first = RingName(rings[u.ring].polygon, rings[u.ring].ring);
    const std::string second = RingName(rings[v.ring].polygon, rings[v.ring].ring);
    const std::string what = u.ring == v.ring ? first + " crosses or touches itself"
                                              : first + " and " + second + " cross or touch";
    return WindowError(what + ": the edges " + PointText(u.left) + "-" + PointText(u.right) + " and " +
                       PointText(v.left) + "-" + PointText(v.right) + " meet");
  };
  // The first edge of each ring in the list, so that edge e of a ring of n
  // follows edge first + (e.index + 1) % n.
  std::vector<std::size_t> first_edge(rings.size());
  for (std::size_t e = edges.size(); e-- > 0;) first_edge[edges[e].ring] = e;
  const auto next = [&](std::size_t e) {
    const std::size_t n = rings[edges[e].ring].points->size();
    return first_edge[edges[e].ring] + (edges[e].index + 1) % n;
  };
  const auto consecutive = [&](std::size_t e, std::size_t f) { return next(e) == f || next(f) == e; };

  // A ring that turns back along itself at a vertex: a -> b -> c with c on
  // ab or a on bc.
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const Ring& ring = *rings[edges[e].ring].points;
    const std::size_t i = edges[e].index, n = ring.size();
    const Point a = ring[i], b = ring[(i + 1) % n], c = ring[(i + 2) % n];
    if (Orientation(a, b, c) == 0 && (OnSegment(a, b, c) || OnSegment(b, c, a))) throw fault(e, next(e));
  }
  // Every vertex is the end of the two edges at it; one point that is two
  // vertices is where their edges meet. Vertices are then distinct points.
  std::vector<std::pair<Point, std::size_t>> vertices;  // (vertex, the edge that starts there)
  vertices.reserve(edges.size());
  for (std::size_t e = 0; e < edges.size(); ++e) vertices.push_back({(*rings[edges[e].ring].points)[edges[e].index], e});
  std::sort(vertices.begin(), vertices.end(), [](const auto& p, const auto& q) {
    return LexLess(p.first, q.first) || (p.first == q.first && p.second < q.second);
  });
  for (std::size_t k = 1; k < vertices.size(); ++k)
    if (vertices[k].first == vertices[k - 1].first) throw fault(vertices[k - 1].second, vertices[k].second);

  // At each vertex the edges that end there leave the sweep, then those
  // that start there enter it.
  std::vector<std::size_t> previous(edges.size());
  for (std::size_t e = 0; e < edges.size(); ++e) previous[next(e)] = e;
  const auto below = [&](std::size_t s, std::size_t t) { return Above(edges, s, t) < 0; };
  std::set<std::size_t, decltype(below)> sweep(below);
  std::vector<std::set<std::size_t, decltype(below)>::iterator> at(edges.size(), sweep.end());
  const auto check = [&](std::size_t e, std::size_t f) {
    if (!consecutive(e, f) && SegmentsMeet(edges[e].left, edges[e].right, edges[f].left, edges[f].right))
      throw fault(e, f);
  };
  std::vector<std::ptrdiff_t> around(rings.size(), -1);
  std::vector<char> counter_clockwise(rings.size());
  for (std::size_t r = 0; r < rings.size(); ++r) counter_clockwise[r] = DoubledSignedArea(*rings[r].points) > 0;
  std::vector<char> reached(rings.size(), 0);
  for (const auto& [vertex, starting] : vertices) {
    const std::size_t incident[] = {previous[starting], starting};
    for (const std::size_t e : incident) {
      if (!(edges[e].right == vertex)) continue;
      auto it = sweep.erase(at[e]);
      if (it != sweep.end() && it != sweep.begin()) check(*std::prev(it), *it);
    }
    for (const std::size_t e : incident) {
      if (!(edges[e].left == vertex)) continue;
      const auto it = sweep.insert(e).first;
      at[e] = it;
      if (it != sweep.begin()) check(*std::prev(it), e);
      if (std::next(it) != sweep.end()) check(e, *std::next(it));
    }
    const std::size_t ring = edges[starting].ring;
    if (reached[ring]) continue;
    // The ring's first vertex: both its edges start here and lie next to
    // each other in the sweep.
    reached[ring] = 1;
    auto lowest = std::min(at[starting], at[previous[starting]], [&](auto p, auto q) { return below(*p, *q); });
    if (lowest == sweep.begin()) continue;
    const SweepEdge& under = edges[*std::prev(lowest)];
    // The edge runs from its ring's vertex `index` to the next: left to
    // right when that vertex is its left end.
    const bool rightwards = (*rings[under.ring].points)[under.index] == under.left;
    around[ring] = rightwards == static_cast<bool>(counter_clockwise[under.ring]) ? static_cast<std::ptrdiff_t>(under.ring)
                                                                                   : around[under.ring];
  }
  return around;
}

// Outer rings must lie inside an even number of rings (in no other
// polygon, or on an island in another polygon's hole), and each hole
// inside its own outer ring and in no ring besides those around it.
// `parent`: the ring directly around each ring, or -1.
void CheckNesting(const std::vector<RingRef>& rings, const std::vector<std::ptrdiff_t>& parent) {
  const std::size_t count = rings.size();
  std::vector<std::vector<std::size_t>> around(count);  // the rings that contain ring r
  for (std::size_t r = 0; r < count; ++r)
    for (std::ptrdiff_t o = parent[r]; o >= 0; o = parent[static_cast<std::size_t>(o)])
      around[r].push_back(static_cast<std::size_t>(o));
  std::size_t outer = 0;
  for (std::size_t r = 0; r < count; ++r) {
    const RingRef& ring = rings[r];
    const std::string name = RingName(ring.polygon, ring.ring);
    if (ring.ring == 0) {
      outer = r;
      if (around[r].size() % 2 == 1) {
        // The innermost ring that holds it tells the user where it lies.
        std::size_t host = around[r].front();
        for (std::size_t o : around[r])
          if (around[o].size() > around[host].size()) host = o;
        throw WindowError("polygon " + std::to_string(ring.polygon + 1) + " lies inside " +
                          RingName(rings[host].polygon, rings[host].ring) + ": polygons must not overlap");
      }
      continue;
    }
    const std::vector<std::size_t>& mine = around[r];
    if (std::find(mine.begin(), mine.end(), outer) == mine.end())
      throw WindowError(name + " is not inside its outer ring");
    for (std::size_t o : mine)
      if (rings[o].polygon == ring.polygon && rings[o].ring != 0)
        throw WindowError(name + " lies inside " + RingName(rings[o].polygon, rings[o].ring) +
                          ": holes must not overlap");
    if (mine.size() != around[outer].size() + 1)
      throw WindowError(name + " lies inside another polygon: polygons must not overlap");
  }
}

// The even-odd test of a point over the edges of a window, one at a time.
class EvenOdd {
 public:
  explicit EvenOdd(Point p) : p_(p) {}
  // Counts the edge if it crosses the ray from the point to the right;
  // false when the point lies on the edge.
  bool Take(const Edge& e) {
    if ((e.a.y > p_.y) != (e.b.y > p_.y)) {
      const int o = Orientation(e.a, e.b, p_);
      if (o == 0) return false;
      if ((o > 0) == (e.b.y > e.a.y)) inside_ = !inside_;
      return true;
    }
    return !OnSegment(e.a, e.b, p_);
  }
  Location Result() const { return inside_ ? Location::kInside : Location::kOutside; }

 private:
  Point p_;
  bool inside_ = false;
};

}  // namespace

double SegmentDistance(Point a, Point b, Point p) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double px = p.x - a.x, py = p.y - a.y;
  const double t = px * dx + py * dy;
  if (t <= 0.0) return std::sqrt(px * px + py * py);
  const double length2 = dx * dx + dy * dy;
  if (t >= length2) {
    const double qx = p.x - b.x, qy = p.y - b.y;
    return std::sqrt(qx * qx + qy * qy);
  }
  return std::fabs(px * dy - py * dx) / std::sqrt(length2);
}

double DoubledSignedArea(const Ring& ring) {
  double sum = 0.0;
  const Point o = ring.front();
  for (std::size_t i = 1; i + 1 < ring.size(); ++i)
    sum += (ring[i].x - o.x) * (ring[i + 1].y - o.y) - (ring[i + 1].x - o.x) * (ring[i].y - o.y);
  return sum;
}

Window Window::Rectangle(double xmin, double xmax, double ymin, double ymax) {
  for (double v : {xmin, xmax, ymin, ymax})
    if (!ExactRange(v))
      throw WindowError("window coordinate out of range: " + Number(v) + " (magnitudes from 1e-100 to 1e100, or 0)");
  if (!(xmin < xmax) || !(ymin < ymax))
    throw WindowError("the window " + Number(xmin) + "," + Number(xmax) + "," + Number(ymin) + "," + Number(ymax) +
                      " spans no rectangle: XMIN < XMAX and YMIN < YMAX are needed");
  Window w;
  w.bounds_ = {xmin, xmax, ymin, ymax};
  w.area_ = (xmax - xmin) * (ymax - ymin);
  return w;
}

Window Window::FromPolygons(std::vector<Polygon> polygons) {
  if (polygons.empty()) throw WindowError("the window holds no polygon");
  std::vector<RingRef> rings;
  for (std::size_t p = 0; p < polygons.size(); ++p) {
    CleanRing(polygons[p].outer, RingName(p, 0));
    for (std::size_t h = 0; h < polygons[p].holes.size(); ++h) CleanRing(polygons[p].holes[h], RingName(p, h + 1));
  }
  for (std::size_t p = 0; p < polygons.size(); ++p) {
    rings.push_back({p, 0, &polygons[p].outer});
    for (std::size_t h = 0; h < polygons[p].holes.size(); ++h) rings.push_back({p, h + 1, &polygons[p].holes[h]});
  }
  CheckNesting(rings, CheckEdgesApart(rings));

  Window w;
  Box box{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  double area = 0.0;
  for (const Polygon& polygon : polygons) {
    for (const Point& v : polygon.outer) {
      box.xmin = std::min(box.xmin, v.x), box.xmax = std::max(box.xmax, v.x);
      box.ymin = std::min(box.ymin, v.y), box.ymax = std::max(box.ymax, v.y);
    }
    area += std::fabs(DoubledSignedArea(polygon.outer)) / 2.0;
    for (const Ring& hole : polygon.holes) area -= std::fabs(DoubledSignedArea(hole)) / 2.0;
  }
  for (const Polygon& polygon : polygons) {
    auto add = [&](const Ring& ring) {
      for (std::size_t i = 0, n = ring.size(); i < n; ++i) w.edges_.push_back({ring[i], ring[(i + 1) % n]});
    };
    add(polygon.outer);
    for (const Ring& hole : polygon.holes) add(hole);
  }
  // Exact predicates accept rings whose area double precision cannot form
  // (a sliver far from 0, its coordinates many orders of magnitude larger
  // than its size); densities per unit of area need one.
  if (!(area > 0.0) || !std::isfinite(area))
    throw WindowError("the window's area comes out as " + Number(area) +
                      " in double precision: its coordinates are too large for its size; shift them nearer to 0");
  w.bounds_ = box;
  w.area_ = area;
  w.polygons_ = std::move(polygons);
  return w;
}

int Window::hole_count() const {
  int holes = 0;
  for (const Polygon& p : polygons_) holes += static_cast<int>(p.holes.size());
  return holes;
}

int Window::vertex_count() const { return is_rectangle() ? 4 : static_cast<int>(edges_.size()); }

Location Window::Locate(Point p) const {
  if (is_rectangle()) {
    const Box& b = bounds_;
    if (p.x < b.xmin || p.x > b.xmax || p.y < b.ymin || p.y > b.ymax || std::isnan(p.x) || std::isnan(p.y))
      return Location::kOutside;
    if (p.x == b.xmin || p.x == b.xmax || p.y == b.ymin || p.y == b.ymax) return Location::kBoundary;
    return Location::kInside;
  }
  EvenOdd test(p);
  for (const Edge& e : edges_)
    if (!test.Take(e)) return Location::kBoundary;
  return test.Result();
}

bool Window::HoldsCircle(Point p, double r) const {
  if (is_rectangle()) {
    const Box& b = bounds_;
    return p.x - r >= b.xmin && p.x + r <= b.xmax && p.y - r >= b.ymin && p.y + r <= b.ymax;
  }
  return Locate(p) == Location::kInside && BoundaryDistance(p) >= r;
}

double Window::BoundaryDistance(Point p) const {
  if (is_rectangle()) {
    const Box& b = bounds_;
    return std::min(std::min(p.x - b.xmin, b.xmax - p.x), std::min(p.y - b.ymin, b.ymax - p.y));
  }
  double d = std::numeric_limits<double>::infinity();
  for (const Edge& e : edges_) d = std::min(d, SegmentDistance(e.a, e.b, p));
  return d;
}

std::string Window::Describe() const {
  const Box& b = bounds_;
  if (is_rectangle())
    return "rectangle " + Number(b.xmin) + ".." + Number(b.xmax) + " x " + Number(b.ymin) + ".." + Number(b.ymax);
  const std::size_t n = polygons_.size();
  const int holes = hole_count();
  return std::to_string(n) + (n == 1 ? " polygon" : " polygons") + " with " + std::to_string(holes) +
         (holes == 1 ? " hole, " : " holes, ") + std::to_string(vertex_count()) + " vertices, area " + Number(area_);
}

PlotEligibility::PlotEligibility(const Window& window, std::span<const double> radii)
    : window_(window), radii_(radii.begin(), radii.end()) {
  if (window.is_rectangle()) return;
  const Box& b = window.bounds();
  const std::span<const Edge> edges = window.edges();
  const double reach = radii_.empty() ? 0.0 : *std::max_element(radii_.begin(), radii_.end());
  const double w = b.xmax - b.xmin, h = b.ymax - b.ymin;
  const double max_cells = std::clamp(16.0 * static_cast<double>(edges.size()), 4096.0, 4194304.0);
  // The cells are sized by the number of edges, whatever the shape of the
  // bounding box: at most max_cells of them, and so large that all edges
  // together pass through at most about 4 cells per edge (their summed
  // width and height over the side of a cell), so that the index takes
  // memory and time in proportion to the edges. Each side is a little
  // larger than the largest radius, so that an edge not met in the 3 x 3
  // cells around a point lies clearly beyond every radius.
  double span = 0.0;
  for (const Edge& e : edges) span += std::fabs(e.b.x - e.a.x) + std::fabs(e.b.y - e.a.y);
  double cell = std::max({reach * 1.01, std::sqrt(w * h / max_cells), span / (4.0 * static_cast<double>(edges.size()))});
  cell = std::max(cell, (w + h) * 1e-9);
  double columns = std::clamp(std::ceil(w / cell), 1.0, max_cells), rows = std::clamp(std::ceil(h / cell), 1.0, max_cells);
  rows = std::min(rows, std::floor(max_cells / columns));
  columns = std::min(columns, std::floor(max_cells / rows));
  nx_ = static_cast<int>(columns);
  ny_ = static_cast<int>(rows);
  // A side stays `cell` unless its count was cut, when the cells span the box.
  const double cell_w = std::max(cell, w / nx_), cell_h = std::max(cell, h / ny_);
  x0_ = b.xmin, y0_ = b.ymin, x_scale_ = 1.0 / cell_w, y_scale_ = 1.0 / cell_h;
  const std::size_t cells = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);

  // Every cell an edge passes through, found row by row from the part of
  // the edge within the row, widened by a cell on each side for rounding.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> in_cells, in_rows;  // (cell or row, edge)
  for (std::uint32_t e = 0; e < edges.size(); ++e) {
    const Point a = edges[e].a, c = edges[e].b;
    const double ylo = std::min(a.y, c.y), yhi = std::max(a.y, c.y);
    for (int cy = CellY(ylo), last = CellY(yhi); cy <= last; ++cy) {
      in_rows.push_back({static_cast<std::uint32_t>(cy), e});
      const double band0 = std::max(ylo, y0_ + cy * cell_h), band1 = std::min(yhi, y0_ + (cy + 1) * cell_h);
      double xlo = std::min(a.x, c.x), xhi = std::max(a.x, c.x);
      if (a.y != c.y) {
        const double slope = (c.x - a.x) / (c.y - a.y);
        const double x_at0 = a.x + (band0 - a.y) * slope;
        const double x_at1 = a.x + (band1 - a.y) * slope;
        // A generous bound on the rounding of the two positions.
        const double error =
            1e-14 * (std::fabs(a.x) + std::fabs(c.x) +
                     (std::fabs(band0) + std::fabs(band1) + std::fabs(a.y) + std::fabs(c.y)) * std::fabs(slope));
        xlo = std::max(xlo, std::min(x_at0, x_at1) - error);
        xhi = std::min(xhi, std::max(x_at0, x_at1) + error);
      }
      const int cx0 = std::max(0, CellX(xlo) - 1), cx1 = std::min(nx_ - 1, CellX(xhi) + 1);
      for (int cx = cx0; cx <= cx1; ++cx)
        in_cells.push_back({static_cast<std::uint32_t>(static_cast<std::size_t>(cy) * nx_ + cx), e});
    }
  }
  auto pack = [](std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs, std::size_t slots,
                 std::vector<std::uint32_t>& start, std::vector<std::uint32_t>& items) {
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    start.assign(slots + 1, 0);
    for (const auto& [slot, item] : pairs) ++start[slot + 1];
    for (std::size_t s = 1; s <= slots; ++s) start[s] += start[s - 1];
    items.resize(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) items[i] = pairs[i].second;
  };
  pack(in_cells, cells, cell_start_, cell_edges_);
  pack(in_rows, static_cast<std::size_t>(ny_), row_start_, row_edges_);

  // Whether a settled cell is inside, from the even-odd count at its
  // centre: the edges of its row that cross the row's middle line to the
  // right of the centre, found by their positions along the line sorted
  // once per row; a crossing too near a centre to tell by its rounded
  // position is decided exactly.
  settled_.assign(cells, 0);
  std::vector<std::pair<double, std::uint32_t>> crossings;  // (x where an edge crosses the middle line, edge)
  for (int cy = 0; cy < ny_; ++cy) {
    const double yc = y0_ + (cy + 0.5) * cell_h;
    crossings.clear();
    double error = 0.0;
    for (std::uint32_t i = row_start_[cy]; i < row_start_[cy + 1]; ++i) {
      const Edge& e = edges[row_edges_[i]];
      if ((e.a.y > yc) == (e.b.y > yc)) continue;
      const double slope = (e.b.x - e.a.x) / (e.b.y - e.a.y);
      crossings.push_back({e.a.x + (yc - e.a.y) * slope, row_edges_[i]});
      error = std::max(error, 1e-14 * (std::fabs(e.a.x) + std::fabs(e.b.x) +
                                       (std::fabs(yc) + std::fabs(e.a.y) + std::fabs(e.b.y)) * std::fabs(slope)));
    }
    std::sort(crossings.begin(), crossings.end());
    for (int cx = 0; cx < nx_; ++cx) {
      bool empty = true;
      for (int y = std::max(0, cy - 1); y <= std::min(ny_ - 1, cy + 1) && empty; ++y)
        for (int x = std::max(0, cx - 1); x <= std::min(nx_ - 1, cx + 1) && empty; ++x) {
          const std::size_t c = static_cast<std::size_t>(y) * nx_ + x;
          empty = cell_start_[c] == cell_start_[c + 1];
        }
      if (!empty) continue;
      const Point centre{x0_ + (cx + 0.5) * cell_w, yc};
      const auto by_x = [](const std::pair<double, std::uint32_t>& c, double x) { return c.first < x; };
      const auto near = std::lower_bound(crossings.begin(), crossings.end(), centre.x - error, by_x);
      auto beyond = near;
      std::size_t right = 0;
      for (; beyond != crossings.end() && beyond->first <= centre.x + error; ++beyond) {
        const Edge& e = edges[beyond->second];
        if ((Orientation(e.a, e.b, centre) > 0) == (e.b.y > e.a.y)) ++right;
      }
      right += static_cast<std::size_t>(crossings.end() - beyond);
      settled_[static_cast<std::size_t>(cy) * nx_ + cx] = right % 2 == 1 ? 1 : -1;
    }
  }
}

int PlotEligibility::CellX(double x) const {
  const double t = (x - x0_) * x_scale_;
  if (!(t > 0.0)) return 0;
  return t >= nx_ - 1 ? nx_ - 1 : static_cast<int>(t);
}

int PlotEligibility::CellY(double y) const {
  const double t = (y - y0_) * y_scale_;
  if (!(t > 0.0)) return 0;
  return t >= ny_ - 1 ? ny_ - 1 : static_cast<int>(t);
}

// Window::Locate over the edges that meet the row of cells holding p.y:
// every edge that reaches the height of p is among them.
Location PlotEligibility::LocateNear(Point p, std::size_t row) const {
  const std::span<const Edge> edges = window_.edges();
  EvenOdd test(p);
  for (std::uint32_t i = row_start_[row]; i < row_start_[row + 1]; ++i)
    if (!test.Take(edges[row_edges_[i]])) return Location::kBoundary;
  return test.Result();
}

double PlotEligibility::Clearance(Point p) const {
  const Box& b = window_.bounds();
  if (!(p.x >= b.xmin && p.x <= b.xmax && p.y >= b.ymin && p.y <= b.ymax)) return -1.0;
  const int cx = CellX(p.x), cy = CellY(p.y);
  const std::int8_t settled = settled_[static_cast<std::size_t>(cy) * nx_ + cx];
  if (settled != 0) return settled > 0 ? std::numeric_limits<double>::infinity() : -1.0;
  if (LocateNear(p, static_cast<std::size_t>(cy)) != Location::kInside) return -1.0;
  const std::span<const Edge> edges = window_.edges();
  double d = std::numeric_limits<double>::infinity();
  for (int y = std::max(0, cy - 1); y <= std::min(ny_ - 1, cy + 1); ++y)
    for (int x = std::max(0, cx - 1); x <= std::min(nx_ - 1, cx + 1); ++x) {
      const std::size_t c = static_cast<std::size_t>(y) * nx_ + x;
      for (std::uint32_t i = cell_start_[c]; i < cell_start_[c + 1]; ++i) {
        const Edge& e = edges[cell_edges_[i]];
        d = std::min(d, SegmentDistance(e.a, e.b, p));
      }
    }
  return d;
}

int PlotEligibility::Stages(Point p) const {
  const int stages = static_cast<int>(radii_.size());
  if (window_.is_rectangle()) {
    // The circle fits at a prefix of the non-decreasing radii.
    int lo = 0, hi = stages;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (window_.HoldsCircle(p, radii_[mid])) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  const double clearance = Clearance(p);
  if (clearance < 0.0) return 0;
  return static_cast<int>(std::upper_bound(radii_.begin(), radii_.end(), clearance) - radii_.begin());
}

bool PlotEligibility::Covers(Point p) const {
  if (window_.is_rectangle()) return window_.Locate(p) != Location::kOutside;
  const Box& b = window_.bounds();
  if (!(p.x >= b.xmin && p.x <= b.xmax && p.y >= b.ymin && p.y <= b.ymax)) return false;
  const int cx = CellX(p.x), cy = CellY(p.y);
  const std::int8_t settled = settled_[static_cast<std::size_t>(cy) * nx_ + cx];
  if (settled != 0) return settled > 0;
  return LocateNear(p, static_cast<std::size_t>(cy)) != Location::kOutside;
}

}  // namespace kalvor::forest
