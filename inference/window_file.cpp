#include "inference/window_file.h"

#include <utility>

#include "tools/common/window_text.h"

namespace kalvor::forest {

Window ReadWindowText(std::string_view text) { return Window::FromPolygons(ReadWindowPolygons(text)); }

std::vector<Polygon> ReadWindowPolygons(std::string_view text) {
  std::vector<tools::WindowPolygon> read;
  try {
    read = tools::ReadWindowRings(text);
  } catch (const tools::WindowTextError& e) {
    throw WindowError(e.what());
  }
  const auto ring = [](const tools::WindowRing& r) {
    Ring out;
    out.reserve(r.size());
    for (const tools::WindowVertex& v : r) out.push_back({v.x, v.y});
    return out;
  };
  std::vector<Polygon> polygons;
  polygons.reserve(read.size());
  for (const tools::WindowPolygon& p : read) {
    Polygon polygon{ring(p.outer), {}};
    for (const tools::WindowRing& hole : p.holes) polygon.holes.push_back(ring(hole));
    polygons.push_back(std::move(polygon));
  }
  return polygons;
}

}  // namespace kalvor::forest
