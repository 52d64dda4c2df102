#include "tools/plot/map_figure_render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "tools/plot/axis.h"
#include "tools/plot/canvas.h"
#include "tools/plot/page_layout.h"

namespace kalvor::plotter {
namespace {

constexpr Color kBlack{0, 0, 0};
constexpr Color kGrey{0.35, 0.35, 0.35};
constexpr double kOwnFontSize = 11;
// The colours a cloud of points is drawn in: its values fall into this many
// classes, each drawn as one path.
constexpr int kPointClasses = 96;




// Where a panel's map lies on the page.
struct PanelBox {
  double x = 0, y = 0, w = 0, h = 0;  // the map's rectangle
  double title_y = 0;
  bool first_column = true;  // the y labels are drawn
  std::vector<std::string> title;  // its lines, each within the panel's width
};

struct Layout {
  double font = kOwnFontSize;
  double margin = 0, page_width = 0, height = 0;
  TextBlock title, subtitle, scale_name, footnotes;
  double bar_x = 0, bar_y = 0, bar_w = 0;
  std::vector<PanelBox> boxes;
  bool single = true;
};

Layout LayOut(const MapFigure& figure, const RenderOptions& options, const TextMeasure& measure) {
  Layout l;
  const bool journal = options.page_width > 0;
  l.font = journal ? options.font_size : kOwnFontSize;
  const double f = l.font;
  l.margin = f;
  l.single = figure.panels.size() == 1;
  l.page_width = journal ? options.page_width : (l.single ? 800 : 1180);
  const double across = l.page_width - 2 * l.margin;
  double y = 0.3 * f;
  l.title = Block(figure.title, Font{1.25 * f, true}, across, measure, &y);
  l.subtitle = Block(figure.subtitle, Font{f, false}, across, measure, &y);
  y += 0.5 * f;
  l.scale_name = Block(figure.scale.name, Font{f, false}, across, measure, &y);
  l.bar_x = l.margin + f;  // room for the first tick label
  l.bar_y = y + 0.6 * f;
  l.bar_w = std::min(across - 2 * f, 28 * f);
  y = l.bar_y + 0.8 * f + 1.4 * f;
  // The panels in rows, each with room for its title above and the x labels
  // under it; the y labels to the left of each row's first panel.
  const double left = (l.single ? 6.0 : 3.5) * f;
  const double gap = (l.single ? 1.5 : 1.0) * f;
  const double target = journal ? std::max(6 * f, across / 4) : 190;
  const std::size_t n = figure.panels.size();
  const std::size_t columns =
      l.single ? 1 : std::clamp<std::size_t>(static_cast<std::size_t>((across - left + gap) / (target + gap)), 1, n);
  const double w = (across - left - static_cast<double>(columns - 1) * gap) / static_cast<double>(columns);
  y += 0.5 * f;
  const double above = (l.single ? 1.0 : 2.6) * f;  // a panel's title: two lines at most
  for (std::size_t i = 0; i < n; i += columns) {
    double tallest = 0;
    for (std::size_t k = i; k < std::min(n, i + columns); ++k) {
      const MapPanel& p = figure.panels[k];
      const double aspect = (p.ymax - p.ymin) / (p.xmax - p.xmin);
      // A tall window keeps its proportions within a height of 1.25 widths.
      const double pw = std::min(w, 1.25 * w / aspect);
      PanelBox box{l.margin + left + static_cast<double>(k - i) * (w + gap), y + above, pw, pw * aspect, y + f,
                   k == i, {}};
      if (!l.single) box.title = WrappedText(PictureText(p.title), w, Font{0.9 * f, true}, measure, 2);
      tallest = std::max(tallest, box.h);
      l.boxes.push_back(box);
    }
    y += above + tallest + (l.single ? 3.2 : 1.8) * f;
  }
  l.footnotes.font = Font{0.9 * f, false};
  for (const std::string& note : figure.footnotes) AppendBlock(&l.footnotes, Block(note, l.footnotes.font, across, measure, &y));
  l.height = std::ceil(y + f);
  return l;
}

void DrawScale(Canvas& c, const MapFigure& figure, const Layout& l) {
  const double f = l.font, h = 0.8 * f;
  const ColourScale& s = figure.scale;
  DrawBlock(c, l.scale_name, l.margin, kBlack);
  constexpr int kSlices = 64;
  for (int i = 0; i < kSlices; ++i) {
    c.Rectangle(l.bar_x + l.bar_w * i / kSlices, l.bar_y, l.bar_w / kSlices + 0.01, h);
    c.Fill(s.At(s.low + (s.high - s.low) * (i + 0.5) / kSlices));
  }
  c.Rectangle(l.bar_x, l.bar_y, l.bar_w, h);
  c.Stroke(kGrey, 0.05 * f, {});
  for (const auto& [value, label] : s.ticks) {
    const double x = l.bar_x + l.bar_w * (value - s.low) / (s.high - s.low);
    c.MoveTo(x, l.bar_y + h);
    c.LineTo(x, l.bar_y + h + 0.25 * f);
    c.Stroke(kGrey, 0.06 * f, {});
    c.Text(label, x, l.bar_y + h + 1.2 * f, Font{0.9 * f, false}, Align::kCentre, kBlack);
  }
}

std::uint32_t Argb(const Color& color) {
  const auto byte = [](double u) { return static_cast<std::uint32_t>(std::lround(std::clamp(u, 0.0, 1.0) * 255.0)); };
  return 0xFF000000u | byte(color.r) << 16 | byte(color.g) << 8 | byte(color.b);
}

void DrawPanel(Canvas& c, const MapFigure& figure, const MapPanel& p, const PanelBox& b, const Layout& l) {
  const double f = l.font;
  const Font small{(l.single ? 1.0 : 0.85) * f, false};
  const double sx = b.w / (p.xmax - p.xmin), sy = b.h / (p.ymax - p.ymin);
  const auto px = [&](double x) { return b.x + (x - p.xmin) * sx; };
  const auto py = [&](double y) { return b.y + (p.ymax - y) * sy; };
  for (std::size_t i = 0; i < b.title.size(); ++i) {
    c.Text(b.title[i], b.x, b.title_y + static_cast<double>(i) * 1.1 * f, Font{0.9 * f, true}, Align::kLeft, kBlack);
  }
  c.BeginClip(b.x, b.y, b.w, b.h);
  const ColourScale& s = figure.scale;
  if (p.raster) {
    const MapRaster& r = *p.raster;
    std::vector<std::uint32_t> pixels(r.values.size(), 0);
    for (int row = 0; row < r.rows; ++row) {
      for (int col = 0; col < r.columns; ++col) {
        const double v = r.values[static_cast<std::size_t>(row) * r.columns + col];
        if (!std::isnan(v)) pixels[static_cast<std::size_t>(r.rows - 1 - row) * r.columns + col] = Argb(s.At(v));
      }
    }
    c.Image(px(r.xmin), py(r.ymin + r.rows * r.cell), r.columns * r.cell * sx, r.rows * r.cell * sy, r.columns, r.rows,
            pixels);
  }
  const MapPoints& pts = p.points;
  if (!pts.values.empty()) {
    // Small marks, so that a quarter of a million plots stay apart; each
    // class of colour one path, the most extreme drawn last.
    const double mark = std::clamp(0.45 * std::sqrt(b.w * b.h / static_cast<double>(pts.values.size())), 0.25, 3.0);
    std::vector<std::vector<std::size_t>> classes(kPointClasses);
    for (std::size_t i = 0; i < pts.values.size(); ++i) {
      const double t = std::clamp((pts.values[i] - s.low) / (s.high - s.low), 0.0, 1.0);
      classes[static_cast<std::size_t>(std::min(kPointClasses - 1, static_cast<int>(t * kPointClasses)))].push_back(i);
    }
    std::vector<int> order(kPointClasses);
    std::iota(order.begin(), order.end(), 0);
    if (s.kind == ScaleKind::kDiverging) {
      std::stable_sort(order.begin(), order.end(), [](int a, int b) {
        return std::fabs(a + 0.5 - kPointClasses / 2.0) < std::fabs(b + 0.5 - kPointClasses / 2.0);
      });
    }
    for (const int k : order) {
      if (classes[static_cast<std::size_t>(k)].empty()) continue;
      for (const std::size_t i : classes[static_cast<std::size_t>(k)]) c.Circle(px(pts.x[i]), py(pts.y[i]), mark);
      c.Fill(s.At(s.low + (s.high - s.low) * (k + 0.5) / kPointClasses));
    }
  }
  if (figure.outline) {
    const WindowOutline& o = *figure.outline;
    if (o.polygons.empty()) {
      c.Rectangle(px(o.xmin), py(o.ymax), (o.xmax - o.xmin) * sx, (o.ymax - o.ymin) * sy);
    }
    const auto ring = [&](const tools::WindowRing& r) {
      if (r.empty()) return;
      c.MoveTo(px(r[0].x), py(r[0].y));
      for (std::size_t i = 1; i < r.size(); ++i) c.LineTo(px(r[i].x), py(r[i].y));
      c.ClosePath();
    };
    for (const tools::WindowPolygon& polygon : o.polygons) {
      ring(polygon.outer);
      for (const tools::WindowRing& hole : polygon.holes) ring(hole);
    }
    c.Stroke(kBlack, (l.single ? 0.12 : 0.08) * f, {});
  }
  c.EndClip();
  c.Rectangle(b.x, b.y, b.w, b.h);
  c.Stroke(kGrey, 0.05 * f, {});
  // Axes in the map's units.
  const double u = figure.unit_scale;
  const int target = l.single ? 6 : 3;
  const Axis xa = MakeAxis(p.xmin * u, p.xmax * u, target);
  for (const double t : xa.ticks) {
    if (t < p.xmin * u - 1e-9 * std::fabs(xa.step) || t > p.xmax * u + 1e-9 * std::fabs(xa.step)) continue;
    const double x = px(t / u);
    c.MoveTo(x, b.y + b.h);
    c.LineTo(x, b.y + b.h + 0.3 * f);
    c.Stroke(kGrey, 0.06 * f, {});
    c.Text(TickLabel(t, xa.step), x, b.y + b.h + 1.2 * f, small, Align::kCentre, kBlack);
  }
  const Axis ya = MakeAxis(p.ymin * u, p.ymax * u, target);
  for (const double t : b.first_column ? ya.ticks : std::vector<double>{}) {
    if (t < p.ymin * u - 1e-9 * std::fabs(ya.step) || t > p.ymax * u + 1e-9 * std::fabs(ya.step)) continue;
    const double y = py(t / u);
    c.MoveTo(b.x, y);
    c.LineTo(b.x - 0.3 * f, y);
    c.Stroke(kGrey, 0.06 * f, {});
    c.Text(TickLabel(t, ya.step), b.x - 0.5 * f, y + 0.35 * f, small, Align::kRight, kBlack);
  }
  if (l.single) {
    c.Text(PictureText(figure.x_label), b.x + b.w / 2, b.y + b.h + 2.6 * f, Font{f, false}, Align::kCentre, kBlack);
    c.Text(PictureText(figure.y_label), b.x - 4.8 * f, b.y + b.h / 2, Font{f, false}, Align::kCentre, kBlack, true);
  }
}

}  // namespace

std::string RenderMapFigure(const MapFigure& figure, ImageFormat format, const RenderOptions& options) {
  const TextMeasure measure;
  const Layout l = LayOut(figure, options, measure);
  return RenderLaidOutPage(l.page_width, l.height, format, options, [&](Canvas& c) {
    DrawBlock(c, l.title, l.margin, kBlack);
    DrawBlock(c, l.subtitle, l.margin, kBlack);
    DrawScale(c, figure, l);
    for (std::size_t i = 0; i < figure.panels.size(); ++i) DrawPanel(c, figure, figure.panels[i], l.boxes[i], l);
    DrawBlock(c, l.footnotes, l.margin, kGrey);
  });
}

}  // namespace kalvor::plotter
