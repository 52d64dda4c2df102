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

// The layout of a page, in points. The figure's own layout is made for a
// screen (about 1180 points wide, 12-point texts); a journal figure is laid
// out at its printed width with its texts at a stated size, every length
// scaled with the text, and the legends under their panels.
struct Metrics {
  double scale = 1;              // of every length and text against the figure's own layout
  double left = 90;              // room for the y tick labels and axis name
  double plot_width = 720;
  double legend_gap = 22;
  double swatch = 30;            // swatch and the gap before its text
  double min_legend_width = 200;
  double min_legend_column = 120;
  double max_legend_column = 330;
  double column_gap = 14;
  double right = 16;
  double header = 70;            // title and subtitle
  double panel_top = 30;         // panel title above the plot area
  double plot_height = 300;
  double panel_bottom = 56;      // tick labels and the axis name
  double legend_row = 16;
  double footnote_row = 16;
  bool legend_below = false;     // legends under their panels, across the page
  double page_width = 0;         // the page's width when it is fixed (legend below)
  Font legend_font{12, false};
  Font footnote_font{11, false};
  Font tick_font{12, false};
  Font axis_font{13, false};
  Font panel_font{15, true};
  Font title_font{19, true};
  Font subtitle_font{12, false};
  double S(double length) const { return length * scale; }
};

constexpr int kMaxLegendColumns = 4;
constexpr int kMaxLabelLines = 3;
constexpr Color kBlack{0, 0, 0};
constexpr Color kGrid{0.87, 0.87, 0.87};

// The journal layout: the page width given, texts at font_size points (tick
// labels and legend), titles a little larger.
Metrics JournalMetrics(double page_width, double font_size, bool has_title, bool has_subtitle) {
  Metrics m;
  m.scale = font_size / 12;
  const auto scaled = [&](Font f) { return Font{f.size * m.scale, f.bold}; };
  for (Font* f : {&m.legend_font, &m.footnote_font, &m.tick_font, &m.panel_font, &m.title_font, &m.subtitle_font}) {
    *f = scaled(*f);
  }
  m.axis_font = Font{font_size, false};
  m.footnote_font = Font{font_size * 0.9, false};
  m.panel_font = Font{font_size, true};
  m.title_font = Font{font_size * 1.25, true};
  m.subtitle_font = Font{font_size, false};
  for (double* length : {&m.left, &m.legend_gap, &m.swatch, &m.min_legend_width, &m.min_legend_column,
                         &m.max_legend_column, &m.column_gap, &m.right, &m.panel_top, &m.panel_bottom, &m.legend_row,
                         &m.footnote_row}) {
    *length *= m.scale;
  }
  m.left = std::max(m.left * 0.75, 4.5 * font_size);
  // Room for half the last tick label of the radius axis.
  m.right = std::max(m.right, 2 * font_size);
  m.header = (has_title ? 2.0 * font_size : 0) + (has_subtitle ? 1.5 * font_size : 0) + (has_title ? 0.5 * font_size : 0);
  m.page_width = page_width;
  m.plot_width = std::max(page_width - m.left - m.right, 6 * font_size);
  m.plot_height = std::max(m.plot_width * 0.5, 10 * font_size);
  m.max_legend_column = std::max(m.plot_width, m.min_legend_column);
  m.legend_below = true;
  return m;
}

struct Frame {
  double x, y, w, h;
  Axis xa, ya;
  double X(double v) const { return x + (v - xa.low) / (xa.high - xa.low) * w; }
  double Y(double v) const { return y + h - (v - ya.low) / (ya.high - ya.low) * h; }
};

// One entry of a panel's legend: a swatch and a label of one to three lines.
enum class EntryKind { kLine, kOthers, kBand, kAbove, kBelow, kVerdict };
struct LegendEntry {
  EntryKind kind;
  const Line* line = nullptr;
  std::vector<std::string> text;
};

// Beside the panel: columns top to bottom. Under it (legend_below): rows
// across the page, each entry in a column of the same width.
struct LegendLayout {
  std::vector<double> column_widths;
  double plot_height = 0;
  double below_height = 0;  // of the rows under the panel
  std::vector<std::vector<LegendEntry>> columns;
  double Width(const Metrics& m) const {
    double width = 0;
    for (const double w : column_widths) width += w;
    return std::max(width, m.min_legend_width);
  }
};

// A label broken at blanks into lines that fit; a word too long for a line,
// and whatever does not fit into the last line, is cut with an ellipsis.
std::vector<std::string> Wrapped(const std::string& label, double width, const Font& font, const TextMeasure& measure,
                                 int max_lines = kMaxLabelLines) {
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

std::vector<LegendEntry> Entries(const Panel& p) {
  std::vector<LegendEntry> entries;
  for (const Line& l : p.lines) {
    if (l.in_legend) entries.push_back({EntryKind::kLine, &l, {l.label}});
  }
  if (!p.others_label.empty()) entries.push_back({EntryKind::kOthers, nullptr, {p.others_label}});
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

Font EntryFont(const Metrics& m, const LegendEntry& e) {
  return Font{m.legend_font.size, e.kind == EntryKind::kVerdict};
}
double Indent(const Metrics& m, const LegendEntry& e) { return e.kind == EntryKind::kVerdict ? 0 : m.swatch; }

// The legend under a panel: as many equal columns across the plot's width
// as the widest entry allows, filled row by row in the order of the entries.
LegendLayout LayOutLegendBelow(const Metrics& m, const Panel& p, const TextMeasure& measure) {
  LegendLayout layout;
  layout.plot_height = m.plot_height;
  std::vector<LegendEntry> entries = Entries(p);
  if (entries.empty()) return layout;
  const double across = m.plot_width;
  double widest = 0;
  for (const LegendEntry& e : entries) {
    widest = std::max(widest, Indent(m, e) + measure.Width(e.text[0], EntryFont(m, e)) + m.column_gap);
  }
  const int columns =
      std::clamp(static_cast<int>(across / std::max(widest, m.min_legend_column)), 1, static_cast<int>(entries.size()));
  const double width = across / columns;
  for (LegendEntry& e : entries) e.text = Wrapped(e.text[0], width - m.column_gap - Indent(m, e), EntryFont(m, e), measure);
  layout.column_widths.assign(static_cast<std::size_t>(columns), width);
  layout.columns.assign(static_cast<std::size_t>(columns), {});
  for (std::size_t row = 0; row * columns < entries.size(); ++row) {
    std::size_t lines = 1;
    for (std::size_t c = 0; c < static_cast<std::size_t>(columns) && row * columns + c < entries.size(); ++c) {
      const LegendEntry& e = entries[row * columns + c];
      lines = std::max(lines, e.text.size());
      layout.columns[c].push_back(e);
    }
    layout.below_height += static_cast<double>(lines) * m.legend_row;
  }
  layout.below_height += m.legend_row * 0.5;
  return layout;
}

// The legend beside a panel: labels wrapped to at most max_legend_column,
// each column as wide as its widest label; a long list of species spreads
// over up to four columns and, past that, makes its panel taller.
LegendLayout LayOutLegend(const Metrics& m, const Panel& p, const TextMeasure& measure) {
  if (m.legend_below) return LayOutLegendBelow(m, p, measure);
  LegendLayout layout;
  std::vector<LegendEntry> entries = Entries(p);
  for (LegendEntry& e : entries) {
    e.text = Wrapped(e.text[0], m.max_legend_column - m.column_gap - Indent(m, e), EntryFont(m, e), measure);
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
  auto per_column = static_cast<std::size_t>(m.plot_height / m.legend_row);
  layout.columns = pack(per_column);
  while (static_cast<int>(layout.columns.size()) > kMaxLegendColumns) layout.columns = pack(++per_column);
  layout.plot_height = std::max(m.plot_height, static_cast<double>(per_column) * m.legend_row);
  for (const std::vector<LegendEntry>& column : layout.columns) {
    double widest = 0;
    for (const LegendEntry& e : column) {
      for (const std::string& line : e.text) widest = std::max(widest, Indent(m, e) + measure.Width(line, EntryFont(m, e)));
    }
    layout.column_widths.push_back(std::clamp(widest + m.column_gap, m.min_legend_column, m.max_legend_column));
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

void DrawBand(Canvas& c, const Metrics& m, const Frame& f, const Band& band) {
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
      c.Rectangle(f.X(band.x[i]) - m.S(3), f.Y(band.high[i]), m.S(6), f.Y(band.low[i]) - f.Y(band.high[i]));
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
  c.Stroke(kBandEdgeColor, m.S(1.0), {});
}

void DrawLine(Canvas& c, const Metrics& m, const Frame& f, const Line& line) {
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
  std::vector<double> dash = DashPattern(line.stroke);
  for (double& d : dash) d = m.S(d);
  c.Stroke(line.color, m.S(kSeriesLineWidth), dash);
  // A dot on every stage, so single stages between gaps show as well.
  for (std::size_t k = 0; k < line.x.size(); ++k) {
    if (std::isfinite(line.x[k]) && std::isfinite(line.y[k])) c.Circle(f.X(line.x[k]), f.Y(line.y[k]), m.S(2.6));
  }
  c.Fill(line.color);
}

void DrawAxes(Canvas& c, const Metrics& m, const Frame& f, const Panel& p, const std::string& x_label,
              const TextMeasure& measure) {
  for (const double t : f.xa.ticks) c.MoveTo(f.X(t), f.y), c.LineTo(f.X(t), f.y + f.h);
  for (const double t : f.ya.ticks) c.MoveTo(f.x, f.Y(t)), c.LineTo(f.x + f.w, f.Y(t));
  c.Stroke(kGrid, m.S(0.5), {});

  c.Rectangle(f.x, f.y, f.w, f.h);
  for (const double t : f.xa.ticks) c.MoveTo(f.X(t), f.y + f.h), c.LineTo(f.X(t), f.y + f.h + m.S(5));
  for (const double t : f.ya.ticks) c.MoveTo(f.x, f.Y(t)), c.LineTo(f.x - m.S(5), f.Y(t));
  c.Stroke(kBlack, m.S(1.0), {});

  for (const double t : f.xa.ticks) {
    c.Text(TickLabel(t, f.xa.step), f.X(t), f.y + f.h + m.S(19), m.tick_font, Align::kCentre, kBlack);
  }
  double widest = 0;
  for (const double t : f.ya.ticks) {
    const std::string label = TickLabel(t, f.ya.step);
    widest = std::max(widest, measure.Width(label, m.tick_font));
    c.Text(label, f.x - m.S(8), f.Y(t) + m.S(4), m.tick_font, Align::kRight, kBlack);
  }
  c.Text(PictureText(x_label), f.x + f.w / 2, f.y + f.h + m.S(42), m.axis_font, Align::kCentre, kBlack);
  // The axis name stands clear of the widest tick label.
  c.Text(PictureText(p.y_label), std::min(m.S(22.0), f.x - m.S(16) - widest), f.y + f.h / 2, m.axis_font,
         Align::kCentre, kBlack, true);
}

// A swatch of a line style made of filled pieces (no stroke: see
// kSeriesLineWidth).
void LineSwatch(Canvas& c, const Metrics& m, double x, double y, Stroke stroke, const Color& color) {
  const std::vector<double> dash = DashPattern(stroke);
  const double length = m.S(22);
  if (dash.empty()) {
    c.Rectangle(x, y, length, m.S(3));
  } else {
    double at = 0;
    for (std::size_t k = 0; at < length; ++k) {
      const double piece = m.S(dash[k % dash.size()]);
      if (k % 2 == 0) c.Rectangle(x + at, y, std::min(piece, length - at), m.S(3));
      at += piece;
    }
  }
  c.Fill(color);
}

// One legend entry with its top at y; returns the number of text lines.
std::size_t DrawEntry(Canvas& c, const Metrics& m, double x, double y, const LegendEntry& e) {
  switch (e.kind) {
    case EntryKind::kLine: LineSwatch(c, m, x, y + m.S(4), e.line->stroke, e.line->color); break;
    case EntryKind::kOthers: LineSwatch(c, m, x, y + m.S(4), Stroke::kSolid, kOtherSpeciesColor); break;
    case EntryKind::kBand:
      c.Rectangle(x, y, m.S(22), m.S(11));
      c.Fill(kBandColor);
      break;
    case EntryKind::kAbove:
    case EntryKind::kBelow: {
      const Side side = e.kind == EntryKind::kAbove ? Side::kAbove : Side::kBelow;
      Triangle(c, x + m.S(11), y + m.S(6), m.S(6), side);
      c.Fill(side == Side::kAbove ? kAboveColor : kBelowColor);
      break;
    }
    case EntryKind::kVerdict: break;
  }
  for (const std::string& text : e.text) {
    c.Text(PictureText(text), x + Indent(m, e), y + m.S(10), EntryFont(m, e), Align::kLeft, kBlack);
    y += m.legend_row;
  }
  return e.text.size();
}

void DrawLegend(Canvas& c, const Metrics& m, const Frame& f, const LegendLayout& layout) {
  if (m.legend_below) {
    // Row by row under the axis name, as laid out.
    double y = f.y + f.h + m.panel_bottom;
    for (std::size_t row = 0; !layout.columns.empty() && row < layout.columns[0].size(); ++row) {
      std::size_t lines = 1;
      double x = f.x;
      for (std::size_t column = 0; column < layout.columns.size(); x += layout.column_widths[column++]) {
        if (row < layout.columns[column].size()) lines = std::max(lines, DrawEntry(c, m, x, y, layout.columns[column][row]));
      }
      y += static_cast<double>(lines) * m.legend_row;
    }
    return;
  }
  double x = f.x + f.w + m.legend_gap;
  for (std::size_t column = 0; column < layout.columns.size(); x += layout.column_widths[column++]) {
    double y = f.y + m.S(8);
    for (const LegendEntry& e : layout.columns[column]) {
      y += static_cast<double>(DrawEntry(c, m, x, y, e)) * m.legend_row;
    }
  }
}

// A journal page wraps its titles and notes to its width, and every line is
// kept: a text is never cut there.
constexpr int kAllLines = 1000;

struct Page {
  Metrics metrics;
  std::vector<std::string> title;     // lines of a journal page's title, and of its subtitle
  std::vector<std::string> subtitle;
  std::vector<std::vector<std::string>> panel_titles;
  PageGeometry geometry;
  std::vector<LegendLayout> legends;
  std::vector<std::vector<std::string>> footnotes;  // each wrapped to the page
  Axis x_axis;
};

double Leading(const Font& font) { return font.size * 1.3; }

// The room above a plot: its title, one line or (on a journal page) more.
double PanelTop(const Metrics& m, const std::vector<std::string>& title) {
  return m.panel_top + static_cast<double>(std::max<std::size_t>(title.size(), 1) - 1) * Leading(m.panel_font);
}

double PanelHeight(const Metrics& m, const std::vector<std::string>& title, const LegendLayout& legend) {
  return PanelTop(m, title) + legend.plot_height + m.panel_bottom + legend.below_height;
}

Page Measure(const Figure& figure, const TextMeasure& measure, const RenderOptions& options) {
  Page page{};
  page.metrics = options.page_width > 0 ? JournalMetrics(options.page_width, options.font_size,
                                                         !figure.title.empty(), !figure.subtitle.empty())
                                        : Metrics{};
  Metrics& m = page.metrics;
  if (m.legend_below) {
    const double across = m.page_width - 2 * m.S(4);
    if (!figure.title.empty()) page.title = Wrapped(PictureText(figure.title), across, m.title_font, measure, kAllLines);
    if (!figure.subtitle.empty()) {
      page.subtitle = Wrapped(PictureText(figure.subtitle), across, m.subtitle_font, measure, kAllLines);
    }
    m.header = static_cast<double>(page.title.size()) * Leading(m.title_font) +
               static_cast<double>(page.subtitle.size()) * Leading(m.subtitle_font) +
               (page.title.empty() && page.subtitle.empty() ? 0 : m.S(6));
  }
  double legend_width = m.min_legend_width;
  double height = m.header;
  for (const Panel& p : figure.panels) {
    page.panel_titles.push_back(m.legend_below ? Wrapped(PictureText(p.title), m.plot_width, m.panel_font, measure,
                                                         kAllLines)
                                               : std::vector<std::string>{PictureText(p.title)});
    page.legends.push_back(LayOutLegend(m, p, measure));
    const LegendLayout& l = page.legends.back();
    legend_width = std::max(legend_width, l.Width(m));
    height += PanelHeight(m, page.panel_titles.back(), l);
  }
  page.geometry.width = m.legend_below ? m.page_width : m.left + m.plot_width + m.legend_gap + legend_width + m.right;
  for (const std::string& note : figure.footnotes) {
    page.footnotes.push_back(Wrapped(PictureText(note), page.geometry.width - m.left - m.right, m.footnote_font, measure,
                                     m.legend_below ? kAllLines : kMaxLabelLines));
    height += static_cast<double>(page.footnotes.back().size()) * m.footnote_row;
  }
  page.geometry.height = height + m.S(12);
  // The figure's own layout in whole points, so that the PNG's pixels are
  // the SVG's points; a journal page keeps the width it was given.
  if (!m.legend_below) page.geometry.width = std::ceil(page.geometry.width);
  page.geometry.height = std::ceil(page.geometry.height);

  PageGeometry& g = page.geometry;
  const ImageSize size = options.size;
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
  // Fewer ticks where the plot is narrow, so that their labels stay apart.
  page.x_axis = MakeAxis(low - pad, high + pad, m.plot_width < 400 ? 5 : 8);
  return page;
}

void Draw(Canvas& c, const Figure& figure, const Page& page, const TextMeasure& measure) {
  const Metrics& m = page.metrics;
  c.Rectangle(0, 0, page.geometry.width, page.geometry.height);
  c.Fill(Color{1, 1, 1});
  if (m.legend_below) {
    double y = 0;
    for (const std::string& line : page.title) {
      y += Leading(m.title_font);
      c.Text(line, m.S(4), y, m.title_font, Align::kLeft, kBlack);
    }
    for (const std::string& line : page.subtitle) {
      y += Leading(m.subtitle_font);
      c.Text(line, m.S(4), y, m.subtitle_font, Align::kLeft, kBlack);
    }
  } else {
    c.Text(PictureText(figure.title), m.left, 32, m.title_font, Align::kLeft, kBlack);
    c.Text(PictureText(figure.subtitle), m.left, 54, m.subtitle_font, Align::kLeft, kBlack);
  }

  double top = m.header;
  for (std::size_t i = 0; i < figure.panels.size(); ++i) {
    const Panel& p = figure.panels[i];
    const LegendLayout& legend = page.legends[i];
    double low = 0, high = 0;
    YRange(p, &low, &high);
    const std::vector<std::string>& title = page.panel_titles[i];
    const Frame f{m.left, top + PanelTop(m, title), m.plot_width, legend.plot_height, page.x_axis,
                  MakeAxis(low, high, legend.plot_height < 200 ? 5 : 6)};

    DrawAxes(c, m, f, p, figure.x_label, measure);
    for (std::size_t line = 0; line < title.size(); ++line) {
      const double above = static_cast<double>(title.size() - 1 - line) * Leading(m.panel_font);
      c.Text(title[line], f.x, f.y - m.S(10) - above, m.panel_font, Align::kLeft, kBlack);
    }
    c.BeginClip(f.x, f.y, f.w, f.h);
    if (p.band) DrawBand(c, m, f, *p.band);
    if (p.zero_line && 0.0 > f.ya.low && 0.0 < f.ya.high) {
      c.MoveTo(f.x, f.Y(0));
      c.LineTo(f.x + f.w, f.Y(0));
      const double dash[] = {m.S(2.0), m.S(3.0)};
      c.Stroke(Color{0.45, 0.45, 0.45}, m.S(1.0), dash);
    }
    for (const Line& l : p.lines) DrawLine(c, m, f, l);
    for (const Side side : {Side::kAbove, Side::kBelow}) {
      bool any = false;
      for (const OutsideMark& mark : p.marks) {
        if (mark.side != side) continue;
        Triangle(c, f.X(mark.radius), f.Y(mark.delta_mci), m.S(7), mark.side);
        any = true;
      }
      if (any) c.Fill(side == Side::kAbove ? kAboveColor : kBelowColor);
    }
    c.EndClip();
    DrawLegend(c, m, f, legend);
    top += PanelHeight(m, title, legend);
  }
  for (const std::vector<std::string>& note : page.footnotes) {
    for (const std::string& line : note) {
      c.Text(line, m.left, top + m.S(10), m.footnote_font, Align::kLeft, Color{0.25, 0.25, 0.25});
      top += m.footnote_row;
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
  RenderOptions options;
  options.size = size;
  return RenderFigure(figure, format, options);
}

std::string RenderFigure(const Figure& figure, ImageFormat format, const RenderOptions& options) {
  const TextMeasure measure;
  Page page = Measure(figure, measure, options);
  PageGeometry& g = page.geometry;
  // A journal page is printed at its size: points for SVG and PDF, and
  // dots at the stated resolution for PNG.
  if (options.page_width > 0 && options.size.width <= 0) {
    const double dots = format == ImageFormat::kPng ? options.dpi / 72 : 1;
    g.image_width = g.width * dots;
    g.image_height = g.height * dots;
  }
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
