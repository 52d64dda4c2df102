// What the pictures of kalvor-plot's own layouts share: blocks of wrapped
// text laid out down the page, and the page itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/plot/canvas.h"
#include "tools/plot/render.h"

namespace kalvor::plotter {

// Lines of text, each with its baseline.
struct TextBlock {
  Font font;
  std::vector<std::string> lines;
  std::vector<double> baselines;
};

// The text wrapped to the width (at most six lines) from *y down, leaving *y
// on its last baseline.
TextBlock Block(const std::string& text, const Font& font, double width, const TextMeasure& measure, double* y);

// The lines of `more` added under those of `block` (of the same font).
void AppendBlock(TextBlock* block, const TextBlock& more);

void DrawBlock(Canvas& c, const TextBlock& b, double x, const Color& color);

// A white page of the layout's width and height (points) with what draw()
// draws on it, scaled to options.size when one is given, else printed at
// its size (RenderOptions).
std::string RenderLaidOutPage(double width, double height, ImageFormat format, const RenderOptions& options,
                              const std::function<void(Canvas&)>& draw);

}  // namespace kalvor::plotter
