// The plain checks a polygon window is checked against: every pair of edges
// and every pair of rings looked at.
#pragma once

#include <vector>

#include "inference/window.h"

namespace kalvor::forest::reference {

// Whether two edges of the rings meet where they may not: anywhere for
// edges of different rings or apart in one ring; beyond their common vertex
// (along one line) for consecutive edges of a ring.
inline bool EdgesMeetPlainly(const std::vector<Ring>& rings) {
  struct Numbered {
    Point a, b;
    std::size_t ring, index;
  };
  std::vector<Numbered> edges;
  for (std::size_t r = 0; r < rings.size(); ++r)
    for (std::size_t i = 0, n = rings[r].size(); i < n; ++i) edges.push_back({rings[r][i], rings[r][(i + 1) % n], r, i});
  for (std::size_t e = 0; e < edges.size(); ++e) {
    for (std::size_t f = e + 1; f < edges.size(); ++f) {
      const Numbered& u = edges[e];
      const Numbered& v = edges[f];
      const std::size_t n = rings[u.ring].size();
      const bool u_then_v = u.ring == v.ring && (u.index + 1) % n == v.index;
      const bool v_then_u = u.ring == v.ring && (v.index + 1) % n == u.index;
      if (u_then_v || v_then_u) {
        const Numbered& first = u_then_v ? u : v;
        const Numbered& second = u_then_v ? v : u;
        if (Orientation(first.a, first.b, second.b) == 0 &&
            (OnSegment(first.a, first.b, second.b) || OnSegment(second.a, second.b, first.a)))
          return true;
        continue;
      }
      if (SegmentsMeet(u.a, u.b, v.a, v.b)) return true;
    }
  }
  return false;
}

// The rings of the polygons, outer ring first, then its holes; with
// `merged`, repeated consecutive vertices (and a closing copy of the
// first) merged, as a window keeps them.
inline std::vector<Ring> RingsOf(const std::vector<Polygon>& polygons, bool merged) {
  std::vector<Ring> rings;
  const auto take = [&](const Ring& ring) {
    Ring kept;
    for (const Point& p : ring)
      if (!merged || kept.empty() || !(kept.back() == p)) kept.push_back(p);
    while (merged && kept.size() > 1 && kept.front() == kept.back()) kept.pop_back();
    rings.push_back(kept);
  };
  for (const Polygon& p : polygons) {
    take(p.outer);
    for (const Ring& h : p.holes) take(h);
  }
  return rings;
}

// Whether p lies inside the ring, by the even-odd rule over all its edges.
inline bool InsidePlainly(const Ring& ring, Point p) {
  bool inside = false;
  for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
    const Point a = ring[i], b = ring[(i + 1) % n];
    if ((a.y > p.y) != (b.y > p.y) && (Orientation(a, b, p) > 0) == (b.y > a.y)) inside = !inside;
  }
  return inside;
}

// Rings that do not meet nest as a window allows, every ring tested
// against every other: each outer ring inside an even number of rings,
// each hole inside its own outer ring, in none of its polygon's other
// holes, and in no ring besides those around its outer ring.
inline bool NestPlainly(const std::vector<Polygon>& polygons) {
  std::vector<const Ring*> all;
  for (const Polygon& p : polygons) {
    all.push_back(&p.outer);
    for (const Ring& h : p.holes) all.push_back(&h);
  }
  const auto containing = [&](const Ring& r) {
    int n = 0;
    for (const Ring* o : all)
      if (o != &r && InsidePlainly(*o, r.front())) ++n;
    return n;
  };
  for (const Polygon& p : polygons) {
    const int around_outer = containing(p.outer);
    if (around_outer % 2 == 1) return false;
    for (const Ring& h : p.holes) {
      if (!InsidePlainly(p.outer, h.front()) || containing(h) != around_outer + 1) return false;
      for (const Ring& other : p.holes)
        if (&other != &h && InsidePlainly(other, h.front())) return false;
    }
  }
  return true;
}

}  // namespace kalvor::forest::reference
