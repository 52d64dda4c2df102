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
