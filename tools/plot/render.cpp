#include "tools/plot/render.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "tools/plot/axis.h"
#include "tools/plot/canvas.h"

namespace kalvor::plotter {
namespace {

// Page geometry in points.
constexpr double kLeft = 90;          // room for the y tick labels and axis name
constexpr double kPlotWidth = 720;
constexpr double kLegendGap = 22;
constexpr double kSwatch = 30;        // swatch and the gap before its text
constexpr double kMinLegendWidth = 200;
constexpr double kMinLegendColumn = 120;
constexpr double kMaxLegendColumn = 330;
constexpr double kColumnGap = 14;
constexpr double kRight = 16;
constexpr double kHeader = 70;        // title and subtitle
constexpr double kPanelTop = 30;      // panel title above the plot area
constexpr double kPlotHeight = 300;
constexpr double kPanelBottom = 56;   // tick labels and the axis name
constexpr double kLegendRow = 16;
constexpr double kFootnoteRow = 16;
constexpr int kMaxLegendColumns = 4;
constexpr int kMaxLabelLines = 3;
constexpr Font kLegendFont{12, false};
constexpr Font kFootnoteFont{11, false};
constexpr Color kBlack{0, 0, 0};
constexpr Color kGrid{0.87, 0.87, 0.87};

struct Frame {
  double x, y, w, h;
  Axis xa, ya;
  double X(double v) const { return x + (v - xa.low) / (xa.high - xa.low) * w; }
  double Y(double v) const { return y + h - (v - ya.low) / (ya.high - ya.low) * h; }
};

// One entry of a panel's legend: a swatch and a label of one to three lines.
enum class EntryKind { kLine, kBand, kAbove, kBelow, kVerdict };
struct LegendEntry {
  EntryKind kind;
  const Line* line = nullptr;
  std::vector<std::string> text;
};

struct LegendLayout {
  std::vector<double> column_widths;
  double plot_height = kPlotHeight;
  std::vector<std::vector<LegendEntry>> columns;
  double Width() const {
    double width = 0;
    for (const double w : column_widths) width += w;
    return std::max(width, kMinLegendWidth);
  }
};

// A label broken at blanks into lines that fit; a word too long for a line,
// and whatever does not fit into the last line, is cut with an ellipsis.
std::vector<std::string> Wrapped(const std::string& label, double width, const Font& font, const TextMeasure& measure) {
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
    if (static_cast<int>(lines.size()) == kMaxLabelLines - 1) {
      current += at < label.size() ? " " + label.substr(at) : "";
      break;
    }
  }
  lines.push_back(cut(current));
  return lines;
}

std::vector<LegendEntry> Entries(const Panel& p) {
  std::vector<LegendEntry> entries;
  for (const Line& l : p.lines) entries.push_back({EntryKind::kLine, &l, {l.label}});
  if (p.band) entries.push_back({EntryKind::kBand, nullptr, {p.band->label}});
  const auto has = [&](Side side) {
    return std::any_of(p.marks.begin(), p.marks.end(), [&](const OutsideMark& m) { return m.side == side; });
  };
  if (has(Side::kAbove)) entries.push_back({EntryKind::kAbove, nullptr, {p.above_label}});
  if (has(Side::kBelow)) entries.push_back({EntryKind::kBelow, nullptr, {p.below_label}});
  if (p.band && !p.lines.empty()) {
    const std::string of = " of " + std::to_string(p.compared_stages) + " radii";
    const std::string verdict = p.compared_stages == 0 ? "no radius matches the envelope"
                                : p.marks.empty()      ? "inside at all" + of.substr(3)
                                                       : "outside at " + std::to_string(p.marks.size()) + of;
    entries.push_back({EntryKind::kVerdict, nullptr, {verdict}});
  }
  return entries;
}

Font EntryFont(const LegendEntry& e) { return Font{kLegendFont.size, e.kind == EntryKind::kVerdict}; }
double Indent(const LegendEntry& e) { return e.kind == EntryKind::kVerdict ? 0 : kSwatch; }

// The legend beside a panel: labels wrapped to at most kMaxLegendColumn,
// each column as wide as its widest label; a long list of species spreads
// over up to four columns and, past that, makes its panel taller.
LegendLayout LayOutLegend(const Panel& p, const TextMeasure& measure) {
  LegendLayout layout;
  std::vector<LegendEntry> entries = Entries(p);
  for (LegendEntry& e : entries) {
    e.text = Wrapped(e.text[0], kMaxLegendColumn - kColumnGap - Indent(e), EntryFont(e), measure);
  }
  const auto pack = [&](std::size_t per_column) {
    std::vector<std::vector<LegendEntry>> columns(1);
    std::size_t used = 0;
    for (const LegendEntry& e : entries) {
      if (used > 0 && used + e.text.size() > per_column) columns.emplace_back(), used = 0;
      columns.back().push_back(e);
      used += e.text.size();
    }
    return columns;
  };
  auto per_column = static_cast<std::size_t>(kPlotHeight / kLegendRow);
  layout.columns = pack(per_column);
  while (static_cast<int>(layout.columns.size()) > kMaxLegendColumns) layout.columns = pack(++per_column);
  layout.plot_height = std::max(kPlotHeight, static_cast<double>(per_column) * kLegendRow);
  for (const std::vector<LegendEntry>& column : layout.columns) {
    double widest = 0;
    for (const LegendEntry& e : column) {
      for (const std::string& line : e.text) widest = std::max(widest, Indent(e) + measure.Width(line, EntryFont(e)));
    }
    layout.column_widths.push_back(std::clamp(widest + kColumnGap, kMinLegendColumn, kMaxLegendColumn));
  }
  return layout;
}

void Triangle(Canvas& c, double x, double y, double size, Side side) {
  const double d = side == Side::kAbove ? -1 : 1;
  c.MoveTo(x, y + d * size);
  c.LineTo(x - size * 0.9, y - d * size * 0.6);
  c.LineTo(x + size * 0.9, y - d * size * 0.6);
  c.ClosePath();
}

void YRange(const Panel& p, double* low, double* high) {
  *low = std::numeric_limits<double>::infinity();
  *high = -std::numeric_limits<double>::infinity();
  auto take = [&](double v) {
    if (std::isfinite(v)) *low = std::min(*low, v), *high = std::max(*high, v);
  };
  for (const Line& l : p.lines) std::for_each(l.y.begin(), l.y.end(), take);
  if (p.band) {
    std::for_each(p.band->low.begin(), p.band->low.end(), take);
    std::for_each(p.band->high.begin(), p.band->high.end(), take);
  }
  if (p.zero_line) take(0.0);
  if (!std::isfinite(*low)) *low = 0, *high = 1;
  // A little room so that no point sits on the frame.
  const double pad = (*high - *low) * 0.04;
  *low -= pad;
  *high += pad;
}

void DrawBand(Canvas& c, const Frame& f, const Band& band) {
  // One polygon per stretch of stages where both edges are known.
  std::size_t i = 0;
  const std::size_t n = band.x.size();
  auto known = [&](std::size_t k) {
    return std::isfinite(band.x[k]) && std::isfinite(band.low[k]) && std::isfinite(band.high[k]);
  };
  while (i < n) {
    while (i < n && !known(i)) ++i;
    std::size_t j = i;
    while (j < n && known(j)) ++j;
    if (j - i == 1) {  // a single stage: a short bar shows it
      c.Rectangle(f.X(band.x[i]) - 3, f.Y(band.high[i]), 6, f.Y(band.low[i]) - f.Y(band.high[i]));
    } else if (j > i) {
      c.MoveTo(f.X(band.x[i]), f.Y(band.high[i]));
      for (std::size_t k = i + 1; k < j; ++k) c.LineTo(f.X(band.x[k]), f.Y(band.high[k]));
      for (std::size_t k = j; k-- > i;) c.LineTo(f.X(band.x[k]), f.Y(band.low[k]));
      c.ClosePath();
    }
    i = j;
  }
  c.Fill(band.color);
  // Thin edges keep the band's outline visible where it is narrow.
  for (const std::vector<double>* edge : {&band.low, &band.high}) {
    bool pen_down = false;
    for (std::size_t k = 0; k < n; ++k) {
      if (!known(k)) {
        pen_down = false;
        continue;
      }
      if (pen_down) c.LineTo(f.X(band.x[k]), f.Y((*edge)[k]));
      else c.MoveTo(f.X(band.x[k]), f.Y((*edge)[k]));
      pen_down = true;
    }
  }
  c.Stroke(kBandEdgeColor, 1.0, {});
}

void DrawLine(Canvas& c, const Frame& f, const Line& line) {
  bool pen_down = false;
  for (std::size_t k = 0; k < line.x.size(); ++k) {
    if (!std::isfinite(line.x[k]) || !std::isfinite(line.y[k])) {
      pen_down = false;
      continue;
    }
    if (pen_down) c.LineTo(f.X(line.x[k]), f.Y(line.y[k]));
    else c.MoveTo(f.X(line.x[k]), f.Y(line.y[k]));
    pen_down = true;
  }
  c.Stroke(line.color, kSeriesLineWidth, DashPattern(line.stroke));
  // A dot on every stage, so single stages between gaps show as well.
  for (std::size_t k = 0; k < line.x.size(); ++k) {
    if (std::isfinite(line.x[k]) && std::isfinite(line.y[k])) c.Circle(f.X(line.x[k]), f.Y(line.y[k]), 2.6);
  }
  c.Fill(line.color);
}

void DrawAxes(Canvas& c, const Frame& f, const Panel& p, const std::string& x_label, const TextMeasure& measure) {
  for (const double t : f.xa.ticks) c.MoveTo(f.X(t), f.y), c.LineTo(f.X(t), f.y + f.h);
  for (const double t : f.ya.ticks) c.MoveTo(f.x, f.Y(t)), c.LineTo(f.x + f.w, f.Y(t));
  c.Stroke(kGrid, 0.5, {});

  c.Rectangle(f.x, f.y, f.w, f.h);
  for (const double t : f.xa.ticks) c.MoveTo(f.X(t), f.y + f.h), c.LineTo(f.X(t), f.y + f.h + 5);
  for (const double t : f.ya.ticks) c.MoveTo(f.x, f.Y(t)), c.LineTo(f.x - 5, f.Y(t));
  c.Stroke(kBlack, 1.0, {});

  const Font tick_font{12, false};
  for (const double t : f.xa.ticks) c.Text(TickLabel(t, f.xa.step), f.X(t), f.y + f.h + 19, tick_font, Align::kCentre, kBlack);
  double widest = 0;
  for (const double t : f.ya.ticks) {
    const std::string label = TickLabel(t, f.ya.step);
    widest = std::max(widest, measure.Width(label, tick_font));
    c.Text(label, f.x - 8, f.Y(t) + 4, tick_font, Align::kRight, kBlack);
  }
  c.Text(PictureText(x_label), f.x + f.w / 2, f.y + f.h + 42, Font{13, false}, Align::kCentre, kBlack);
  // The axis name stands clear of the widest tick label.
  c.Text(PictureText(p.y_label), std::min(22.0, f.x - 8 - widest - 8), f.y + f.h / 2, Font{13, false}, Align::kCentre,
         kBlack, true);
  c.Text(PictureText(p.title), f.x, f.y - 10, Font{15, true}, Align::kLeft, kBlack);
}

// A swatch of a line style made of filled pieces (no stroke: see
// kSeriesLineWidth).
void LineSwatch(Canvas& c, double x, double y, const Line& l) {
  const std::vector<double> dash = DashPattern(l.stroke);
  constexpr double kLength = 22;
  if (dash.empty()) {
    c.Rectangle(x, y, kLength, 3);
  } else {
    double at = 0;
    for (std::size_t k = 0; at < kLength; ++k) {
      const double piece = dash[k % dash.size()];
      if (k % 2 == 0) c.Rectangle(x + at, y, std::min(piece, kLength - at), 3);
      at += piece;
    }
  }
  c.Fill(l.color);
}

void DrawLegend(Canvas& c, const Frame& f, const LegendLayout& layout) {
  double x = f.x + f.w + kLegendGap;
  for (std::size_t column = 0; column < layout.columns.size(); x += layout.column_widths[column++]) {
    double y = f.y + 8;
    for (const LegendEntry& e : layout.columns[column]) {
      switch (e.kind) {
        case EntryKind::kLine: LineSwatch(c, x, y + 4, *e.line); break;
        case EntryKind::kBand:
          c.Rectangle(x, y, 22, 11);
          c.Fill(kBandColor);
          break;
        case EntryKind::kAbove:
        case EntryKind::kBelow: {
          const Side side = e.kind == EntryKind::kAbove ? Side::kAbove : Side::kBelow;
          Triangle(c, x + 11, y + 6, 6, side);
          c.Fill(side == Side::kAbove ? kAboveColor : kBelowColor);
          break;
        }
        case EntryKind::kVerdict: break;
      }
      const bool verdict = e.kind == EntryKind::kVerdict;
      for (const std::string& text : e.text) {
        c.Text(PictureText(text), verdict ? x : x + kSwatch, y + 10, Font{kLegendFont.size, verdict}, Align::kLeft,
               kBlack);
        y += kLegendRow;
      }
    }
  }
}

struct Page {
  PageGeometry geometry;
  std::vector<LegendLayout> legends;
  std::vector<std::vector<std::string>> footnotes;  // each wrapped to the page
  Axis x_axis;
};

Page Measure(const Figure& figure, const TextMeasure& measure, ImageSize size) {
  Page page{};
  double legend_width = kMinLegendWidth;
  double height = kHeader;
  for (const Panel& p : figure.panels) {
    page.legends.push_back(LayOutLegend(p, measure));
    const LegendLayout& l = page.legends.back();
    legend_width = std::max(legend_width, l.Width());
    height += kPanelTop + l.plot_height + kPanelBottom;
  }
  page.geometry.width = kLeft + kPlotWidth + kLegendGap + legend_width + kRight;
  for (const std::string& note : figure.footnotes) {
    page.footnotes.push_back(Wrapped(PictureText(note), page.geometry.width - kLeft - kRight, kFootnoteFont, measure));
    height += static_cast<double>(page.footnotes.back().size()) * kFootnoteRow;
  }
  page.geometry.height = height + 12;
  // Whole points, so that the PNG's pixels are the SVG's points.
  page.geometry.width = std::ceil(page.geometry.width);
  page.geometry.height = std::ceil(page.geometry.height);

  PageGeometry& g = page.geometry;
  if (size.width > 0 && size.height > 0) {
    g.image_width = size.width, g.image_height = size.height;
  } else if (size.width > 0) {
    g.image_width = size.width, g.image_height = std::round(g.height * size.width / g.width);
  } else {
    g.image_width = g.width, g.image_height = g.height;
  }

  double low = std::numeric_limits<double>::infinity(), high = -low;
  auto take = [&](double v) {
    if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
  };
  for (const Panel& p : figure.panels) {
    for (const Line& l : p.lines) std::for_each(l.x.begin(), l.x.end(), take);
    if (p.band) std::for_each(p.band->x.begin(), p.band->x.end(), take);
  }
  if (!std::isfinite(low)) low = 0, high = 1;
  const double pad = (high - low) * 0.03;
  page.x_axis = MakeAxis(low - pad, high + pad, 8);
  return page;
}

void Draw(Canvas& c, const Figure& figure, const Page& page, const TextMeasure& measure) {
  c.Rectangle(0, 0, page.geometry.width, page.geometry.height);
  c.Fill(Color{1, 1, 1});
  c.Text(PictureText(figure.title), kLeft, 32, Font{19, true}, Align::kLeft, kBlack);
  c.Text(PictureText(figure.subtitle), kLeft, 54, Font{12, false}, Align::kLeft, kBlack);

  double top = kHeader;
  for (std::size_t i = 0; i < figure.panels.size(); ++i) {
    const Panel& p = figure.panels[i];
    const LegendLayout& legend = page.legends[i];
    double low = 0, high = 0;
    YRange(p, &low, &high);
    const Frame f{kLeft, top + kPanelTop, kPlotWidth, legend.plot_height, page.x_axis, MakeAxis(low, high)};

    DrawAxes(c, f, p, figure.x_label, measure);
    c.BeginClip(f.x, f.y, f.w, f.h);
    if (p.band) DrawBand(c, f, *p.band);
    if (p.zero_line && 0.0 > f.ya.low && 0.0 < f.ya.high) {
      c.MoveTo(f.x, f.Y(0));
      c.LineTo(f.x + f.w, f.Y(0));
      const double dash[] = {2.0, 3.0};
      c.Stroke(Color{0.45, 0.45, 0.45}, 1.0, dash);
    }
    for (const Line& l : p.lines) DrawLine(c, f, l);
    for (const Side side : {Side::kAbove, Side::kBelow}) {
      bool any = false;
      for (const OutsideMark& m : p.marks) {
        if (m.side != side) continue;
        Triangle(c, f.X(m.radius), f.Y(m.delta_mci), 7, m.side);
        any = true;
      }
      if (any) c.Fill(side == Side::kAbove ? kAboveColor : kBelowColor);
    }
    c.EndClip();
    DrawLegend(c, f, legend);
    top += kPanelTop + legend.plot_height + kPanelBottom;
  }
  for (const std::vector<std::string>& note : page.footnotes) {
    for (const std::string& line : note) {
      c.Text(line, kLeft, top + 10, kFootnoteFont, Align::kLeft, Color{0.25, 0.25, 0.25});
      top += kFootnoteRow;
    }
  }
}

// Called from cairo: no exception may pass through it.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    return CAIRO_STATUS_NO_MEMORY;
  }
  return CAIRO_STATUS_SUCCESS;
}

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// Out of memory is the program's own failure (its status), not the picture's.
void Check(cairo_status_t status) {
  if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("drawing failed: ") + cairo_status_to_string(status));
}

}  // namespace

std::vector<double> DashPattern(Stroke stroke) {
  switch (stroke) {
    case Stroke::kSolid: return {};
    case Stroke::kDashed: return {7.0, 4.0};
    case Stroke::kDotted: return {2.0, 3.0};
    case Stroke::kDashDot: return {8.0, 3.0, 2.0, 3.0};
    case Stroke::kLongDash: return {14.0, 5.0};
  }
  return {};
}

std::string RenderFigure(const Figure& figure, ImageFormat format, ImageSize size) {
  const TextMeasure measure;
  const Page page = Measure(figure, measure, size);
  const PageGeometry& g = page.geometry;
  if (format == ImageFormat::kSvg) {
    SvgCanvas canvas(g);
    Draw(canvas, figure, page, measure);
    return canvas.Finish();
  }
  std::string bytes;
  SurfacePtr surface(format == ImageFormat::kPdf
                         ? cairo_pdf_surface_create_for_stream(Append, &bytes, g.image_width, g.image_height)
                         : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(g.image_width)),
                                                      static_cast<int>(std::ceil(g.image_height))),
                     cairo_surface_destroy);
  Check(cairo_surface_status(surface.get()));
  {
    ContextPtr cr(cairo_create(surface.get()), cairo_destroy);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    // The page scaled to the image and centred in it.
    const double scale = std::min(g.image_width / g.width, g.image_height / g.height);
    cairo_translate(cr.get(), (g.image_width - scale * g.width) / 2, (g.image_height - scale * g.height) / 2);
    cairo_scale(cr.get(), scale, scale);
    CairoCanvas canvas(cr.get());
    Draw(canvas, figure, page, measure);
    Check(cairo_status(cr.get()));
  }
  if (format == ImageFormat::kPng) Check(cairo_surface_write_to_png_stream(surface.get(), Append, &bytes));
  cairo_surface_finish(surface.get());
  Check(cairo_surface_status(surface.get()));
  return bytes;
}

void ReleaseDrawingCaches() {
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace kalvor::plotter
