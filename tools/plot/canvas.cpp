#include "tools/plot/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "tools/common/text.h"

namespace kalvor::plotter {
namespace {

cairo_t* Cairo(void* cr) { return static_cast<cairo_t*>(cr); }

void SelectFont(cairo_t* cr, const Font& font) {
  cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                         font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, font.size);
}

double Shift(Align align) { return align == Align::kLeft ? 0.0 : (align == Align::kCentre ? 0.5 : 1.0); }

// Coordinates with two decimals at most: the SVG stays short and the same
// figure gives the same bytes.
std::string N(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string Hex(const Color& c) {
  const auto byte = [](double u) { return static_cast<unsigned>(std::lround(std::clamp(u, 0.0, 1.0) * 255.0)); };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
  return text;
}

std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// A cairo image surface of the pixels (premultiplied: a pixel is drawn
// whole or not at all). The caller destroys it.
cairo_surface_t* PixelSurface(int columns, int rows, std::span<const std::uint32_t> argb) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, columns, rows);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw std::runtime_error("drawing failed: cannot hold a raster of " + std::to_string(columns) + " x " +
                             std::to_string(rows) + " pixels");
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int r = 0; r < rows; ++r) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(r) * stride);
    for (int c = 0; c < columns; ++c) {
      row[c] = argb[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)];
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string Base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

}  // namespace

std::string PictureText(std::string_view text) { return tools::EscapeControls(tools::AsUtf8(text)); }

// ---- text measure ------------------------------------------------------------

struct TextMeasure::Context {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

TextMeasure::TextMeasure() : context_(std::make_unique<Context>()) {
  context_->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  context_->cr = cairo_create(context_->surface);
  if (const cairo_status_t status = cairo_status(context_->cr); status != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(context_->cr);
    cairo_surface_destroy(context_->surface);
    if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    throw std::runtime_error("drawing failed: cannot measure texts");
  }
}

TextMeasure::~TextMeasure() {
  cairo_destroy(context_->cr);
  cairo_surface_destroy(context_->surface);
}

double TextMeasure::Width(std::string_view utf8, const Font& font) const {
  SelectFont(context_->cr, font);
  const std::string text(utf8);
  cairo_text_extents_t extents;
  cairo_text_extents(context_->cr, text.c_str(), &extents);
  return extents.x_advance;
}

std::vector<std::string> WrappedText(const std::string& label, double width, const Font& font,
                                     const TextMeasure& measure, int max_lines) {
  const std::string ellipsis = "\u2026";
  const auto cut = [&](std::string text) {
    if (measure.Width(text, font) <= width) return text;
    while (!text.empty() && measure.Width(text + ellipsis, font) > width) {
      text.pop_back();
      while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
      if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    }
    return text + ellipsis;
  };
  std::vector<std::string> lines;
  std::string current;
  std::size_t at = 0;
  while (at < label.size()) {
    const std::size_t blank = label.find(' ', at);
    const std::string word = label.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
    at = blank == std::string::npos ? label.size() : blank + 1;
    const std::string joined = current.empty() ? word : current + " " + word;
    if (current.empty() || measure.Width(joined, font) <= width) {
      current = joined;
      continue;
    }
    lines.push_back(cut(current));
    current = word;
    if (static_cast<int>(lines.size()) == max_lines - 1) {
      current += at < label.size() ? " " + label.substr(at) : "";
      break;
    }
  }
  lines.push_back(cut(current));
  return lines;
}

// ---- SVG -------------------------------------------------------------------------

SvgCanvas::SvgCanvas(const PageGeometry& page) {
  out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + N(page.image_width) + "pt\" height=\"" +
          N(page.image_height) + "pt\" viewBox=\"0 0 " + N(page.width) + " " + N(page.height) + "\">\n";
}

void SvgCanvas::MoveTo(double x, double y) { path_ += "M " + N(x) + " " + N(y) + " "; }
void SvgCanvas::LineTo(double x, double y) { path_ += "L " + N(x) + " " + N(y) + " "; }
void SvgCanvas::ClosePath() { path_ += "Z "; }

void SvgCanvas::Rectangle(double x, double y, double w, double h) {
  path_ += "M " + N(x) + " " + N(y) + " h " + N(w) + " v " + N(h) + " h " + N(-w) + " Z ";
}

void SvgCanvas::Circle(double x, double y, double r) {
  path_ += "M " + N(x + r) + " " + N(y) + " a " + N(r) + " " + N(r) + " 0 1 0 " + N(-2 * r) + " 0 a " + N(r) + " " +
           N(r) + " 0 1 0 " + N(2 * r) + " 0 Z ";
}

void SvgCanvas::Fill(const Color& color) {
  if (!path_.empty()) {
    path_.pop_back();
    out_ += "<path d=\"" + path_ + "\" fill=\"" + Hex(color) + "\"/>\n";
  }
  path_.clear();
}

void SvgCanvas::Stroke(const Color& color, double width, std::span<const double> dash) {
  if (!path_.empty()) {
    path_.pop_back();
    out_ += "<path d=\"" + path_ + "\" fill=\"none\" stroke=\"" + Hex(color) + "\" stroke-width=\"" + N(width) +
            "\" stroke-linejoin=\"round\"";
    if (!dash.empty()) {
      std::string pattern;
      for (const double d : dash) pattern += (pattern.empty() ? "" : " ") + N(d);
      out_ += " stroke-dasharray=\"" + pattern + "\"";
    }
    out_ += "/>\n";
  }
  path_.clear();
}

void SvgCanvas::Image(double x, double y, double w, double h, int columns, int rows,
                      std::span<const std::uint32_t> argb) {
  cairo_surface_t* surface = PixelSurface(columns, rows, argb);
  std::string png;
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, AppendBytes, &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("drawing failed: cannot encode a raster");
  out_ += "<image x=\"" + N(x) + "\" y=\"" + N(y) + "\" width=\"" + N(w) + "\" height=\"" + N(h) +
          "\" preserveAspectRatio=\"none\" style=\"image-rendering:pixelated\" href=\"data:image/png;base64," +
          Base64(png) + "\"/>\n";
}

void SvgCanvas::BeginClip(double x, double y, double w, double h) {
  const std::string id = "clip" + std::to_string(++clips_);
  out_ += "<clipPath id=\"" + id + "\"><rect x=\"" + N(x) + "\" y=\"" + N(y) + "\" width=\"" + N(w) + "\" height=\"" +
          N(h) + "\"/></clipPath>\n<g clip-path=\"url(#" + id + ")\">\n";
}

void SvgCanvas::EndClip() { out_ += "</g>\n"; }

void SvgCanvas::Text(std::string_view utf8, double x, double y, const Font& font, Align align, const Color& color,
                     bool vertical) {
  out_ += "<text x=\"" + N(x) + "\" y=\"" + N(y) + "\" font-family=\"" + std::string(kFontFamily) +
          ", sans-serif\" font-size=\"" + N(font.size) + "\"";
  if (font.bold) out_ += " font-weight=\"bold\"";
  if (align == Align::kCentre) out_ += " text-anchor=\"middle\"";
  if (align == Align::kRight) out_ += " text-anchor=\"end\"";
  out_ += " fill=\"" + Hex(color) + "\"";
  if (vertical) out_ += " transform=\"rotate(-90 " + N(x) + " " + N(y) + ")\"";
  out_ += " xml:space=\"preserve\">" + XmlEscaped(utf8) + "</text>\n";
}

std::string SvgCanvas::Finish() {
  out_ += "</svg>\n";
  return std::move(out_);
}

// ---- cairo -------------------------------------------------------------------

CairoCanvas::CairoCanvas(void* cairo_context) : cr_(cairo_context) {}

void CairoCanvas::MoveTo(double x, double y) { cairo_move_to(Cairo(cr_), x, y); }
void CairoCanvas::LineTo(double x, double y) { cairo_line_to(Cairo(cr_), x, y); }
void CairoCanvas::ClosePath() { cairo_close_path(Cairo(cr_)); }
void CairoCanvas::Rectangle(double x, double y, double w, double h) { cairo_rectangle(Cairo(cr_), x, y, w, h); }

void CairoCanvas::Circle(double x, double y, double r) {
  cairo_new_sub_path(Cairo(cr_));
  cairo_arc(Cairo(cr_), x, y, r, 0, 2 * M_PI);
  cairo_close_path(Cairo(cr_));
}

void CairoCanvas::Fill(const Color& color) {
  cairo_set_source_rgb(Cairo(cr_), color.r, color.g, color.b);
  cairo_fill(Cairo(cr_));
}

void CairoCanvas::Stroke(const Color& color, double width, std::span<const double> dash) {
  cairo_t* cr = Cairo(cr_);
  cairo_set_source_rgb(cr, color.r, color.g, color.b);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_dash(cr, dash.data(), static_cast<int>(dash.size()), 0);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

void CairoCanvas::Image(double x, double y, double w, double h, int columns, int rows,
                        std::span<const std::uint32_t> argb) {
  cairo_t* cr = Cairo(cr_);
  cairo_surface_t* surface = PixelSurface(columns, rows, argb);
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, w / columns, h / rows);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

void CairoCanvas::BeginClip(double x, double y, double w, double h) {
  cairo_save(Cairo(cr_));
  cairo_rectangle(Cairo(cr_), x, y, w, h);
  cairo_clip(Cairo(cr_));
}

void CairoCanvas::EndClip() { cairo_restore(Cairo(cr_)); }

void CairoCanvas::Text(std::string_view utf8, double x, double y, const Font& font, Align align, const Color& color,
                       bool vertical) {
  cairo_t* cr = Cairo(cr_);
  const std::string text(utf8);
  SelectFont(cr, font);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  if (vertical) cairo_rotate(cr, -M_PI / 2);
  cairo_move_to(cr, -Shift(align) * extents.x_advance, 0);
  cairo_set_source_rgb(cr, color.r, color.g, color.b);
  cairo_show_text(cr, text.c_str());
  cairo_new_path(cr);
  cairo_restore(cr);
}

}  // namespace kalvor::plotter
