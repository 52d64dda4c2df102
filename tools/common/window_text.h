// Reading a polygon window from text, in one of two forms.
//
// Well-known text, as GIS programs export a polygon layer:
//     POLYGON ((0 0, 100 0, 100 60, 0 60, 0 0), (40 20, 60 20, 60 40, 40 40, 40 20))
//     MULTIPOLYGON (((...)), ((...), (...)))
// optionally after "SRID=n;"; the first ring of a polygon is its outer
// ring, the others its holes; 3-D and measured coordinates are refused.
//
// A plain vertex list: a line "outer" starts a polygon, a line "hole" a hole
// in the polygon above it, and every other line holds one vertex "x y"
// (blanks, a tab or a comma between). Blank lines and lines starting with #
// are skipped. Rings need not repeat their first vertex.
//
// Only the text is read here: kalvor-test checks the rings as a window, and
// kalvor-plot draws them.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kalvor::tools {

// The most vertices a window file may hold.
inline constexpr std::size_t kMaxWindowVertices = 4'000'000;

struct WindowVertex {
  double x = 0.0, y = 0.0;
};

// Vertices in the file's order.
using WindowRing = std::vector<WindowVertex>;

struct WindowPolygon {
  WindowRing outer;
  std::vector<WindowRing> holes;
};

// A fault of the text, in the user's words ("line 3: ...").
class WindowTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The polygons of the text, in either form, not checked as a window.
// Throws WindowTextError.
std::vector<WindowPolygon> ReadWindowRings(std::string_view text);

}  // namespace kalvor::tools
