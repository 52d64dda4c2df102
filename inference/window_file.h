// Reading a polygon window from a file (the forms of
// tools/common/window_text.h), checked as a window.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "inference/window.h"
#include "tools/common/window_text.h"

namespace kalvor::forest {

// The largest window file read, and the most vertices it may hold (a
// larger one is refused before it is read; each vertex takes about 300
// bytes while the window is checked and indexed).
inline constexpr std::size_t kMaxWindowFileBytes = std::size_t{128} << 20;
inline constexpr std::size_t kMaxWindowVertices = tools::kMaxWindowVertices;

// The polygons of the text, not yet checked as a window. Throws
// WindowError; a fault of the text names its line ("line 3: ...").
std::vector<Polygon> ReadWindowPolygons(std::string_view text);

// The window of the text: its polygons, checked (Window::FromPolygons).
Window ReadWindowText(std::string_view text);

}  // namespace kalvor::forest
