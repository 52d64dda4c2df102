// Drawing a figure of maps: the title, the colour scale with its bar, and
// the panels side by side in rows (a small multiple), each with its title,
// its raster or points, the window's outline and axes in the map's units.
#pragma once

#include <string>

#include "tools/plot/map_figure.h"
#include "tools/plot/render.h"

namespace kalvor::plotter {

// Every panel keeps the map's proportions. Without a page width the texts
// are 11 points and one panel is about 800 points wide, a small multiple
// about 1180 points across; with one (options.page_width) the page keeps
// that width and the texts are options.font_size.
std::string RenderMapFigure(const MapFigure& figure, ImageFormat format, const RenderOptions& options);

}  // namespace kalvor::plotter
