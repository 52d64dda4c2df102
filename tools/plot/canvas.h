// What the renderer draws on: paths, filled and stroked, and lines of text.
// One canvas draws through cairo (PNG, PDF), the other writes SVG by hand so
// that its texts are text elements a drawing program can edit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/plot/figure.h"

namespace kalvor::plotter {

enum class Align { kLeft, kCentre, kRight };

struct Font {
  double size = 12;
  bool bold = false;
};

// The font of every text; the SVG names it with a generic fallback.
inline constexpr const char* kFontFamily = "DejaVu Sans";

class Canvas {
 public:
  virtual ~Canvas() = default;
  // The current path; Fill and Stroke draw it and start a new one.
  virtual void MoveTo(double x, double y) = 0;
  virtual void LineTo(double x, double y) = 0;
  virtual void ClosePath() = 0;
  virtual void Rectangle(double x, double y, double w, double h) = 0;
  virtual void Circle(double x, double y, double r) = 0;
  virtual void Fill(const Color& color) = 0;
  // dash: lengths of the strokes and gaps, empty for a solid line.
  virtual void Stroke(const Color& color, double width, std::span<const double> dash) = 0;
  // A raster of columns x rows pixels stretched over the rectangle, each
  // pixel a square of one colour (no smoothing between them): `argb` row by
  // row from the top, 0xFFRRGGBB, or 0 where nothing is drawn.
  virtual void Image(double x, double y, double w, double h, int columns, int rows,
                     std::span<const std::uint32_t> argb) = 0;
  // Everything drawn until EndClip is cut to the rectangle.
  virtual void BeginClip(double x, double y, double w, double h) = 0;
  virtual void EndClip() = 0;
  // One line of UTF-8 text with its baseline at y; `vertical` turns it a
  // quarter left around (x, y).
  virtual void Text(std::string_view utf8, double x, double y, const Font& font, Align align, const Color& color,
                    bool vertical = false) = 0;
};

// Widths of texts in the font of the canvases, for the layout.
class TextMeasure {
 public:
  TextMeasure();
  ~TextMeasure();
  TextMeasure(const TextMeasure&) = delete;
  TextMeasure& operator=(const TextMeasure&) = delete;
  double Width(std::string_view utf8, const Font& font) const;

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// A label broken at blanks into lines of at most `width` that fit; a word
// too long for a line, and whatever does not fit into the last of
// max_lines, is cut with an ellipsis.
std::vector<std::string> WrappedText(const std::string& label, double width, const Font& font,
                                     const TextMeasure& measure, int max_lines);

// The page: its natural size in points, and the size the image is given
// (the drawing scaled to fit it, centred).
struct PageGeometry {
  double width = 0, height = 0;
  double image_width = 0, image_height = 0;
};

// SVG text of what was drawn.
class SvgCanvas final : public Canvas {
 public:
  explicit SvgCanvas(const PageGeometry& page);
  void MoveTo(double x, double y) override;
  void LineTo(double x, double y) override;
  void ClosePath() override;
  void Rectangle(double x, double y, double w, double h) override;
  void Circle(double x, double y, double r) override;
  void Fill(const Color& color) override;
  void Stroke(const Color& color, double width, std::span<const double> dash) override;
  void Image(double x, double y, double w, double h, int columns, int rows,
             std::span<const std::uint32_t> argb) override;
  void BeginClip(double x, double y, double w, double h) override;
  void EndClip() override;
  void Text(std::string_view utf8, double x, double y, const Font& font, Align align, const Color& color,
            bool vertical) override;
  // The whole document; nothing may be drawn after it.
  std::string Finish();

 private:
  std::string out_;
  std::string path_;
  int clips_ = 0;
};

// A canvas over a cairo context (cairo_t), owned by the caller.
class CairoCanvas final : public Canvas {
 public:
  explicit CairoCanvas(void* cairo_context);
  void MoveTo(double x, double y) override;
  void LineTo(double x, double y) override;
  void ClosePath() override;
  void Rectangle(double x, double y, double w, double h) override;
  void Circle(double x, double y, double r) override;
  void Fill(const Color& color) override;
  void Stroke(const Color& color, double width, std::span<const double> dash) override;
  void Image(double x, double y, double w, double h, int columns, int rows,
             std::span<const std::uint32_t> argb) override;
  void BeginClip(double x, double y, double w, double h) override;
  void EndClip() override;
  void Text(std::string_view utf8, double x, double y, const Font& font, Align align, const Color& color,
            bool vertical) override;

 private:
  void* cr_;
};

// Text made fit for a picture: any byte that is not UTF-8 read as Latin-1,
// control characters shown as \xNN.
std::string PictureText(std::string_view text);

}  // namespace kalvor::plotter
