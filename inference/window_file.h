// Reading a polygon window from a file, in one of two forms.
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
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "inference/window.h"

namespace kalvor::forest {

// The largest window file read, and the most vertices it may hold (a
// larger one is refused before it is read; each vertex takes about 300
// bytes while the window is checked and indexed).
inline constexpr std::size_t kMaxWindowFileBytes = std::size_t{128} << 20;
inline constexpr std::size_t kMaxWindowVertices = 4'000'000;

// The polygons of the text, not yet checked as a window. Throws
// WindowError; a fault of the text names its line ("line 3: ...").
std::vector<Polygon> ReadWindowPolygons(std::string_view text);

// The window of the text: its polygons, checked (Window::FromPolygons).
Window ReadWindowText(std::string_view text);

}  // namespace kalvor::forest
