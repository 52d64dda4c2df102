// Drawing the species heat map: the species' names down the left, one
// column per radius, cells coloured by the standardised departure on a
// blue-white-red scale with its legend bar, a dot where the curve lies above
// its envelope and a ring where it lies below; under it, the share of the
// species above and below their envelopes at each radius.
#pragma once

#include <string>

#include "tools/plot/heat_map.h"
#include "tools/plot/render.h"

namespace kalvor::plotter {

// Every row is at least the text's size high, so that 300 names stay
// readable: the image grows in height with the rows. Without a page width
// the texts are 11 points; with one (options.page_width) the page keeps that
// width and the texts are options.font_size.
std::string RenderHeatMap(const HeatMap& map, ImageFormat format, const RenderOptions& options);

// The height of a row for texts of this size, in points.
inline double HeatRowHeight(double font_size) { return 1.2 * font_size; }

}  // namespace kalvor::plotter
