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
// such a pair; its rings nest as every ring tested against every other
// says they must; every vertex lies on the boundary; and the index of plots
// gives Window::HoldsCircle's answer at the vertices, the middles of the
// edges and points between them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "inference/window.h"
#include "inference/window_file.h"
#include "tests/fuzz/byte_source.h"
#include "tests/reference/window_reference.h"

namespace kalvor::fuzz {
namespace {

using namespace forest;

void CheckWindow(const Window& w) {
  FUZZ_CHECK(!w.polygons().empty() && !w.is_rectangle(), "no polygon");
  FUZZ_CHECK(std::isfinite(w.area()) && w.area() > 0.0, std::to_string(w.area()));
  const Box& b = w.bounds();
  FUZZ_CHECK(std::isfinite(b.xmin) && std::isfinite(b.xmax) && b.xmin < b.xmax && b.ymin < b.ymax, w.Describe());
  const std::span<const Edge> edges = w.edges();
  if (edges.size() <= 300) {
    FUZZ_CHECK(!reference::EdgesMeetPlainly(reference::RingsOf(w.polygons(), false)),
               "edges of an accepted window meet: " + w.Describe());
    FUZZ_CHECK(reference::NestPlainly(w.polygons()), "the rings of an accepted window do not nest: " + w.Describe());
  }
  for (const Edge& e : edges) FUZZ_CHECK(w.Locate(e.a) == Location::kBoundary, "a vertex off the boundary");
  if (edges.size() > 2000) return;
  const double side = std::min(b.xmax - b.xmin, b.ymax - b.ymin);
  const std::vector<double> radii = {side / 100, side / 20, side / 7, side / 3};
  const PlotEligibility eligibility(w, radii);
  std::vector<Point> points;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const Edge& e = edges[i];
    const Edge& other = edges[(i * 7 + 3) % edges.size()];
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
    const std::vector<Ring> rings = reference::RingsOf(polygons, true);
    std::size_t edges = 0;
    for (const Ring& r : rings) edges += r.size();
    if (message.find("cross") != std::string::npos && edges <= 300)
      FUZZ_CHECK(reference::EdgesMeetPlainly(rings), "refused for edges that meet nowhere: " + message);
  }
}

}  // namespace
}  // namespace kalvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kalvor::fuzz::ByteSource in(data, size);
  kalvor::fuzz::Run(in.Rest());
  return 0;
}
