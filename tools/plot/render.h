// Drawing a figure as an SVG, PNG or PDF image.
#pragma once

#include <string>

#include "tools/plot/figure.h"

namespace kalvor::plotter {

enum class ImageFormat { kSvg, kPng, kPdf };

// Every series line is stroked once at this width, and nothing else is: one
// stroked path per series (gaps included) is how a reader of the SVG finds
// them.
constexpr double kSeriesLineWidth = 2.0;

// The size of the image: in pixels for PNG, in points (1/72 inch) for SVG
// and PDF. Zero width: the figure's own size; zero height: the height that
// keeps the figure's proportions. The figure is scaled to fit and centred.
struct ImageSize {
  double width = 0;
  double height = 0;
};

// How a figure is laid out. Without a page width, in its own layout (about
// 1180 points wide, 12-point texts), scaled to `size` when one is given. With
// a page width (points), laid out for print at that width: texts at
// font_size points, the legends under their panels, the page of that
// physical size in SVG and PDF, and dpi dots an inch in PNG.
struct RenderOptions {
  ImageSize size;
  double page_width = 0;
  double font_size = 8;
  double dpi = 300;
};

// The image file's bytes. Throws std::runtime_error when drawing fails.
std::string RenderFigure(const Figure& figure, ImageFormat format, ImageSize size = {});
std::string RenderFigure(const Figure& figure, ImageFormat format, const RenderOptions& options);

// The dash pattern of a line style (empty for a solid line).
std::vector<double> DashPattern(Stroke stroke);

// Frees the font caches that cairo and fontconfig keep for the whole
// process. Call once when no more drawing follows (at exit), so that leak
// checkers see only real leaks.
void ReleaseDrawingCaches();

}  // namespace kalvor::plotter
