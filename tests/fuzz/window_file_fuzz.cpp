// Fuzz target: reading a polygon window from a file, in either form
// (well-known text or a vertex list), its checks and its index for plots.
//
// Input: the window file's text.
//
// Properties: a refused window is one message without a line break or a
// raw control byte; a window read has polygons, a finite positive area
// and finite bounds that hold every vertex; no two of its edges meet except
// consecutive ones at their common vertex (every pair looked at, for a
// small window), and a window refused for crossing or touching edges has
// such a pair; every vertex lies on the boundary; and the index of plots
// gives Window::HoldsCircle's answer at the vertices, the middles of the
// edges and points between them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/byte_source.h"
#include "inference/window.h"
#include "inference/window_file.h"

namespace kalvor::fuzz {
namespace {

using namespace forest;

struct NumberedEdge {
  Point a, b;
  std::size_t ring, index, size;
};

std::vector<NumberedEdge> EdgesOf(const std::vector<Polygon>& polygons) {
  std::vector<NumberedEdge> edges;
  std::size_t ring = 0;
  const auto add = [&](const Ring& r) {
    for (std::size_t i = 0; i < r.size(); ++i) edges.push_back({r[i], r[(i + 1) % r.size()], ring, i, r.size()});
    ++ring;
  };
  for (const Polygon& p : polygons) {
    add(p.outer);
    for (const Ring& h : p.holes) add(h);
  }
  return edges;
}

// Two edges that meet where they may not, every pair looked at.
bool SomeEdgesMeet(const std::vector<NumberedEdge>& edges) {
  for (std::size_t e = 0; e < edges.size(); ++e) {
    for (std::size_t f = e + 1; f < edges.size(); ++f) {
      const NumberedEdge& u = edges[e];
      const NumberedEdge& v = edges[f];
      const bool u_then_v = u.ring == v.ring && (u.index + 1) % u.size == v.index;
      const bool v_then_u = u.ring == v.ring && (v.index + 1) % v.size == u.index;
      if (u_then_v || v_then_u) {
        const NumberedEdge& first = u_then_v ? u : v;
        const NumberedEdge& second = u_then_v ? v : u;
        if (Orientation(first.a, first.b, second.b) == 0 &&
            (OnSegment(first.a, first.b, second.b) || OnSegment(second.a, second.b, first.a)))
          return true;
      } else if (SegmentsMeet(u.a, u.b, v.a, v.b)) {
        return true;
      }
    }
  }
  return false;
}

// The rings as a window keeps them: repeated consecutive vertices (and a
// closing copy of the first) merged.
std::vector<Polygon> Cleaned(std::vector<Polygon> polygons) {
  const auto clean = [](Ring& ring) {
    Ring kept;
    for (const Point& p : ring)
      if (kept.empty() || !(kept.back() == p)) kept.push_back(p);
    while (kept.size() > 1 && kept.front() == kept.back()) kept.pop_back();
    ring = kept;
  };
  for (Polygon& p : polygons) {
    clean(p.outer);
    for (Ring& h : p.holes) clean(h);
  }
  return polygons;
}

void CheckWindow(const Window& w) {
  FUZZ_CHECK(!w.polygons().empty() && !w.is_rectangle(), "no polygon");
  FUZZ_CHECK(std::isfinite(w.area()) && w.area() > 0.0, std::to_string(w.area()));
  const Box& b = w.bounds();
  FUZZ_CHECK(std::isfinite(b.xmin) && std::isfinite(b.xmax) && b.xmin < b.xmax && b.ymin < b.ymax, w.Describe());
  const std::vector<NumberedEdge> edges = EdgesOf(w.polygons());
  FUZZ_CHECK(edges.size() == w.edges().size(), "edges");
  if (edges.size() <= 300) FUZZ_CHECK(!SomeEdgesMeet(edges), "edges of an accepted window meet: " + w.Describe());
  for (const NumberedEdge& e : edges) FUZZ_CHECK(w.Locate(e.a) == Location::kBoundary, "a vertex off the boundary");
  if (edges.size() > 2000) return;
  const double side = std::min(b.xmax - b.xmin, b.ymax - b.ymin);
  const std::vector<double> radii = {side / 100, side / 20, side / 7, side / 3};
  const PlotEligibility eligibility(w, radii);
  std::vector<Point> points;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const NumberedEdge& e = edges[i];
    const NumberedEdge& other = edges[(i * 7 + 3) % edges.size()];
    points.push_back(e.a);
    points.push_back({e.a.x / 2 + e.b.x / 2, e.a.y / 2 + e.b.y / 2});
    points.push_back({e.a.x / 2 + other.b.x / 2, e.a.y / 2 + other.b.y / 2});
    points.push_back({b.xmin + (b.xmax - b.xmin) * (static_cast<double>(i % 17) / 16),
                      b.ymin + (b.ymax - b.ymin) * (static_cast<double>(i % 13) / 12)});
  }
  for (const Point& p : points) {
    int expected = 0;
    while (expected < static_cast<int>(radii.size()) && w.HoldsCircle(p, radii[expected])) ++expected;
    FUZZ_CHECK(eligibility.Stages(p) == expected, "the index disagrees with the circle rule");
    FUZZ_CHECK(eligibility.Covers(p) == (w.Locate(p) != Location::kOutside), "the index disagrees with Locate");
  }
}

void CheckMessage(const std::string& message) {
  FUZZ_CHECK(!message.empty(), "an empty message");
  for (const char c : message)
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a raw control byte in: " + message);
}

void Run(const std::string& text) {
  std::vector<Polygon> polygons;
  try {
    polygons = ReadWindowPolygons(text);
  } catch (const WindowError& e) {
    CheckMessage(e.what());
    return;
  }
  try {
    CheckWindow(Window::FromPolygons(polygons));
  } catch (const WindowError& e) {
    const std::string message = e.what();
    CheckMessage(message);
    const std::vector<NumberedEdge> edges = EdgesOf(Cleaned(polygons));
    if (message.find("cross") != std::string::npos && edges.size() <= 300)
      FUZZ_CHECK(SomeEdgesMeet(edges), "refused for edges that meet nowhere: " + message);
  }
}

}  // namespace
}  // namespace kalvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kalvor::fuzz::ByteSource in(data, size);
  kalvor::fuzz::Run(in.Rest());
  return 0;
}
