#include "tools/plot/heat_map_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/plot/axis.h"
#include "tools/plot/canvas.h"
#include "tools/plot/page_layout.h"

namespace kalvor::plotter {
namespace {

constexpr Color kBlack{0, 0, 0};
constexpr Color kGrey{0.35, 0.35, 0.35};
constexpr double kOwnFontSize = 11;

std::string Percent(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", share * 100);
  return text;
}

std::string ScaleText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}


// The marks' legend: a swatch and its label on a line.
enum class MarkKind { kAbove, kBelow, kNoValue };
struct MarkEntry {
  MarkKind kind;
  std::string label;
  double x = 0, baseline = 0;
};

struct Layout {
  double font = kOwnFontSize;
  double margin = 0, page_width = 0, height = 0;
  double names_width = 0;    // the column of the species' names
  double grid_x = 0, grid_w = 0, cell_w = 0, row_h = 0;
  double bar_y = 0, radii_y = 0, grid_y = 0, share_y = 0, share_h = 0;
  TextBlock title, subtitle, scale_name, share_title, footnotes;
  std::vector<MarkEntry> marks;
  std::vector<std::string> names;
  std::size_t label_step = 1;  // every how many columns a radius is labelled
};


Layout LayOut(const HeatMap& map, const RenderOptions& options, const TextMeasure& measure) {
  Layout l;
  const bool journal = options.page_width > 0;
  l.font = journal ? options.font_size : kOwnFontSize;
  const double f = l.font;
  const Font text{f, false}, small{0.9 * f, false};
  l.margin = f;
  l.row_h = HeatRowHeight(f);
  double widest = 0;
  for (const HeatRow& r : map.rows) widest = std::max(widest, measure.Width(PictureText(r.species), text));
  // The column of names also holds the share axis's labels.
  widest = std::max(widest, measure.Width("100%", small) + 0.5 * f);
  const double columns = static_cast<double>(std::max<std::size_t>(map.radii.size(), 1));
  if (journal) {
    l.page_width = options.page_width;
    l.names_width = std::min(widest + 0.5 * f, 0.4 * (l.page_width - 2 * l.margin));
    l.grid_w = std::max(l.page_width - 2 * l.margin - l.names_width - 2 * f, 4 * f);
  } else {
    l.names_width = std::min(widest + 0.5 * f, 20 * f);
    l.grid_w = std::clamp(columns * 2.5 * f, 45 * f, 80 * f);
    l.page_width = std::ceil(2 * l.margin + l.names_width + l.grid_w + 2 * f);
  }
  for (const HeatRow& r : map.rows) {
    l.names.push_back(WrappedText(PictureText(r.species), l.names_width - 0.5 * f, text, measure, 1)[0]);
  }
  l.grid_x = l.margin + l.names_width;
  l.cell_w = l.grid_w / columns;
  double widest_radius = 0;
  for (const std::string& r : map.radii) widest_radius = std::max(widest_radius, measure.Width(r, small));
  l.label_step = static_cast<std::size_t>(std::max(1.0, std::ceil((widest_radius + 0.6 * f) / l.cell_w)));

  const double across = l.page_width - 2 * l.margin;
  const double right_of_names = l.page_width - l.grid_x - l.margin;
  double y = 0.3 * f;
  l.title = Block(map.title, Font{1.25 * f, true}, across, measure, &y);
  l.subtitle = Block(map.subtitle, text, across, measure, &y);
  y += 0.6 * f;
  l.scale_name = Block("standardised departure of the species' contribution, (observed \u2212 mean) / sd", text,
                       right_of_names, measure, &y);
  l.bar_y = y + 0.3 * f;
  y = l.bar_y + 0.8 * f + 1.2 * f;  // the bar and its tick labels
  // The marks' entries flow across, onto a new line when one does not fit;
  // the grey cell's only when there is one.
  bool any_missing = false;
  for (const HeatRow& r : map.rows)
    for (const HeatCell& cell : r.cells) any_missing = any_missing || std::isnan(cell.departure);
  double x = l.grid_x;
  y += 1.3 * f;
  for (const auto& [kind, label] : {std::pair<MarkKind, std::string>{MarkKind::kAbove, "above the envelope"},
                                    std::pair<MarkKind, std::string>{MarkKind::kBelow, "below the envelope"},
                                    std::pair<MarkKind, std::string>{MarkKind::kNoValue, map.no_value_label}}) {
    if (kind == MarkKind::kNoValue && !any_missing) continue;
    const double w = 1.3 * f + measure.Width(label, text);
    if (x > l.grid_x && x + w > l.page_width - l.margin) x = l.grid_x, y += 1.3 * f;
    l.marks.push_back({kind, label, x, y});
    x += w + 1.5 * f;
  }
  y += 1.0 * f;
  y += 1.3 * f;  // the axis name
  l.radii_y = y + 1.2 * f;
  l.grid_y = l.radii_y + 0.6 * f;
  y = l.grid_y + l.row_h * static_cast<double>(map.rows.size()) + 1.0 * f;
  l.share_title = Block("Share of the species above (up) and below (down) their envelopes", Font{f, true},
                        right_of_names, measure, &y);
  l.share_y = y + 0.6 * f;
  l.share_h = 8 * f;
  y = l.share_y + l.share_h + 0.5 * f;
  std::string notes;
  l.footnotes.font = small;
  for (const std::string& note : map.footnotes) AppendBlock(&l.footnotes, Block(note, small, across, measure, &y));
  l.height = std::ceil(y + f);
  return l;
}


void DrawScale(Canvas& c, const HeatMap& map, const Layout& l) {
  const double f = l.font;
  const Font text{f, false}, small{0.9 * f, false};
  const double x = l.grid_x, w = std::min(l.grid_w, 20 * f), h = 0.8 * f;
  DrawBlock(c, l.scale_name, x, kBlack);
  // The bar as thin slices of the scale.
  constexpr int kSlices = 64;
  for (int i = 0; i < kSlices; ++i) {
    const double v = map.limit * (2.0 * (i + 0.5) / kSlices - 1);
    c.Rectangle(x + w * i / kSlices, l.bar_y, w / kSlices + 0.01, h);
    c.Fill(DepartureColor(v, map.limit));
  }
  c.Rectangle(x, l.bar_y, w, h);
  c.Stroke(kGrey, 0.05 * f, {});
  const double ticks[] = {-map.limit, 0, map.limit};
  for (int i = 0; i < 3; ++i) {
    c.Text(ScaleText(ticks[i]), x + w * i / 2, l.bar_y + h + 1.0 * f, small,
           i == 0 ? Align::kLeft : (i == 1 ? Align::kCentre : Align::kRight), kBlack);
  }
  const double r = 0.3 * f;
  for (const MarkEntry& e : l.marks) {
    const double cy = e.baseline - 0.35 * f;
    switch (e.kind) {
      case MarkKind::kAbove:
        c.Circle(e.x + 0.4 * f, cy, r);
        c.Fill(kBlack);
        break;
      case MarkKind::kBelow:
        c.Circle(e.x + 0.4 * f, cy, r);
        c.Stroke(kBlack, 0.12 * f, {});
        break;
      case MarkKind::kNoValue:
        c.Rectangle(e.x, cy - 0.4 * f, 0.8 * f, 0.8 * f);
        c.Fill(kNoValueColor);
        break;
    }
    c.Text(e.label, e.x + 1.3 * f, e.baseline, text, Align::kLeft, kBlack);
  }
}

void DrawGrid(Canvas& c, const HeatMap& map, const Layout& l) {
  const double f = l.font;
  const Font text{f, false}, small{0.9 * f, false};
  c.Text(PictureText(map.x_label), l.grid_x + l.grid_w / 2, l.radii_y - 1.2 * f, text, Align::kCentre, kBlack);
  for (std::size_t k = 0; k < map.radii.size(); k += l.label_step) {
    c.Text(map.radii[k], l.grid_x + (static_cast<double>(k) + 0.5) * l.cell_w, l.radii_y, small, Align::kCentre, kBlack);
  }
  for (std::size_t i = 0; i < map.rows.size(); ++i) {
    const HeatRow& row = map.rows[i];
    const double top = l.grid_y + static_cast<double>(i) * l.row_h;
    c.Text(l.names[i], l.grid_x - 0.4 * f, top + 0.5 * l.row_h + 0.35 * f, text, Align::kRight, kBlack);
    for (std::size_t k = 0; k < row.cells.size(); ++k) {
      c.Rectangle(l.grid_x + static_cast<double>(k) * l.cell_w, top, l.cell_w, l.row_h);
      c.Fill(DepartureColor(row.cells[k].departure, map.limit));
    }
  }
  // Marks after every cell, so that no cell covers one.
  const double r = 0.3 * std::min(l.cell_w, l.row_h);
  for (const int side : {1, -1}) {
    bool any = false;
    for (std::size_t i = 0; i < map.rows.size(); ++i) {
      for (std::size_t k = 0; k < map.rows[i].cells.size(); ++k) {
        if (map.rows[i].cells[k].exit != side) continue;
        c.Circle(l.grid_x + (static_cast<double>(k) + 0.5) * l.cell_w,
                 l.grid_y + (static_cast<double>(i) + 0.5) * l.row_h, r);
        any = true;
      }
    }
    if (!any) continue;
    if (side > 0) {
      c.Fill(kBlack);
    } else {
      c.Stroke(kBlack, 0.35 * r, {});
    }
  }
  c.Rectangle(l.grid_x, l.grid_y, l.grid_w, l.row_h * static_cast<double>(map.rows.size()));
  c.Stroke(kGrey, 0.06 * f, {});
}

// Bars up for the share above, down for the share below, under the columns.
void DrawShares(Canvas& c, const HeatMap& map, const Layout& l) {
  const double f = l.font;
  const Font small{0.9 * f, false};
  DrawBlock(c, l.share_title, l.grid_x, kBlack);
  double largest = 0;
  for (std::size_t k = 0; k < map.radii.size(); ++k) largest = std::max({largest, map.share_above[k], map.share_below[k]});
  const Axis axis = MakeAxis(0, largest > 0 ? largest : 1, 3);
  const double top = axis.high;
  const double mid = l.share_y + l.share_h / 2;
  const double unit = l.share_h / 2 / top;
  for (std::size_t k = 0; k < map.radii.size(); ++k) {
    const double x = l.grid_x + (static_cast<double>(k) + 0.15) * l.cell_w, w = 0.7 * l.cell_w;
    if (map.share_above[k] > 0) {
      c.Rectangle(x, mid - map.share_above[k] * unit, w, map.share_above[k] * unit);
      c.Fill(DepartureColor(1, 1));
    }
    if (map.share_below[k] > 0) {
      c.Rectangle(x, mid, w, map.share_below[k] * unit);
      c.Fill(DepartureColor(-1, 1));
    }
  }
  c.MoveTo(l.grid_x, mid);
  c.LineTo(l.grid_x + l.grid_w, mid);
  c.Stroke(kGrey, 0.08 * f, {});
  for (const double sign : {1.0, -1.0}) {
    c.Text(Percent(top), l.grid_x - 0.4 * f, mid - sign * top * unit + (sign > 0 ? 0.7 : 0) * f, small, Align::kRight,
           kBlack);
  }
  c.Text("0%", l.grid_x - 0.4 * f, mid + 0.35 * f, small, Align::kRight, kBlack);
  c.Text("above", l.grid_x + 0.3 * f, l.share_y + 1.0 * f, small, Align::kLeft, kGrey);
  c.Text("below", l.grid_x + 0.3 * f, l.share_y + l.share_h - 0.4 * f, small, Align::kLeft, kGrey);
  c.Rectangle(l.grid_x, l.share_y, l.grid_w, l.share_h);
  c.Stroke(kGrey, 0.06 * f, {});
}

}  // namespace

std::string RenderHeatMap(const HeatMap& map, ImageFormat format, const RenderOptions& options) {
  const TextMeasure measure;
  const Layout l = LayOut(map, options, measure);
  return RenderLaidOutPage(l.page_width, l.height, format, options, [&](Canvas& c) {
    DrawBlock(c, l.title, l.margin, kBlack);
    DrawBlock(c, l.subtitle, l.margin, kBlack);
    DrawScale(c, map, l);
    DrawGrid(c, map, l);
    DrawShares(c, map, l);
    DrawBlock(c, l.footnotes, l.margin, kGrey);
  });
}

}  // namespace kalvor::plotter
