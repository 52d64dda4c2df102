#include "tools/plot/page_layout.h"

#include <cmath>

namespace kalvor::plotter {

TextBlock Block(const std::string& text, const Font& font, double width, const TextMeasure& measure, double* y) {
  TextBlock block{font, WrappedText(PictureText(text), width, font, measure, 6), {}};
  for (std::size_t i = 0; i < block.lines.size(); ++i) block.baselines.push_back(*y += 1.3 * font.size);
  return block;
}

void AppendBlock(TextBlock* block, const TextBlock& more) {
  block->lines.insert(block->lines.end(), more.lines.begin(), more.lines.end());
  block->baselines.insert(block->baselines.end(), more.baselines.begin(), more.baselines.end());
}

void DrawBlock(Canvas& c, const TextBlock& b, double x, const Color& color) {
  for (std::size_t i = 0; i < b.lines.size(); ++i) c.Text(b.lines[i], x, b.baselines[i], b.font, Align::kLeft, color);
}

std::string RenderLaidOutPage(double width, double height, ImageFormat format, const RenderOptions& options,
                              const std::function<void(Canvas&)>& draw) {
  PageGeometry page{width, height, width, height};
  if (options.size.width > 0) {
    page.image_width = options.size.width;
    page.image_height = options.size.height > 0 ? options.size.height : std::round(height * options.size.width / width);
  }
  return RenderPage(PrintedSize(page, format, options), format, [&](Canvas& c) {
    c.Rectangle(0, 0, width, height);
    c.Fill(Color{1, 1, 1});
    draw(c);
  });
}

}  // namespace kalvor::plotter
