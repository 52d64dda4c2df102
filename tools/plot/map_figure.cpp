#include "tools/plot/map_figure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "tools/plot/axis.h"
#include "tools/plot/heat_map.h"

namespace kalvor::plotter {
namespace {

// Samples of a perceptually even scale from dark violet to yellow, at
// t = 0, 1/8, ..., 1, that readers with any common form of colour blindness
// read in order, and that prints readably in grey.
constexpr Color kSequential[] = {
    {0.267004, 0.004874, 0.329415}, {0.278826, 0.175490, 0.483397}, {0.229739, 0.322361, 0.545706},
    {0.172719, 0.448791, 0.557885}, {0.127568, 0.566949, 0.550556}, {0.157851, 0.683765, 0.501686},
    {0.369214, 0.788888, 0.382914}, {0.678489, 0.863742, 0.189503}, {0.993248, 0.906157, 0.143936},
};

std::string Short(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

double Single(const std::string& text) {
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return static_cast<double>(static_cast<float>(v));
}

// Ticks at round values from low to high.
std::vector<std::pair<double, std::string>> LinearTicks(double low, double high) {
  const Axis axis = MakeAxis(low, high, 5);
  std::vector<std::pair<double, std::string>> ticks;
  for (const double t : axis.ticks) {
    if (t >= low - 1e-12 * (high - low) && t <= high + 1e-12 * (high - low)) ticks.emplace_back(t, TickLabel(t, axis.step));
  }
  return ticks;
}

void FitOutline(MapPanel& panel, const std::optional<WindowOutline>& outline) {
  if (!outline) return;
  panel.xmin = outline->xmin, panel.xmax = outline->xmax;
  panel.ymin = outline->ymin, panel.ymax = outline->ymax;
}

}  // namespace

Color SequentialColor(double t) {
  if (std::isnan(t)) return kNoValueColor;
  const double at = std::clamp(t, 0.0, 1.0) * 8;
  const int i = std::min(static_cast<int>(at), 7);
  const double u = at - i;
  const Color& a = kSequential[i];
  const Color& b = kSequential[i + 1];
  return Color{a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u};
}

Color ColourScale::At(double value) const {
  if (kind == ScaleKind::kDiverging) {
    const double middle = (low + high) / 2, half = (high - low) / 2;
    return DepartureColor(value - middle, half);
  }
  return SequentialColor((value - low) / (high - low));
}

MapFigure BuildIntensityFigure(const IntensityFile& file, const std::string& species,
                               const std::optional<WindowOutline>& outline, const LengthUnit& unit) {
  MapFigure figure;
  figure.outline = outline;
  std::vector<const IntensityGrid*> grids;
  for (const IntensityGrid& g : file.grids) {
    if (species.empty() || g.name == species || g.id == species) {
      grids.push_back(&g);
      if (!species.empty()) break;
    }
  }
  if (grids.empty()) {
    std::string names;
    for (std::size_t i = 0; i < file.grids.size() && i < 10; ++i) names += (i ? ", " : "") + file.grids[i].label();
    if (file.grids.size() > 10) names += ", ...";
    throw std::invalid_argument("no species " + species + " in the intensity file (it holds " + names + ")");
  }
  // Each grid over its species' mean density: plants over the area of the
  // cells inside the window (those of a positive intensity), where the
  // edge-corrected kernels hold all of the species' plants.
  double largest = 1;
  for (const IntensityGrid* g : grids) {
    MapPanel panel;
    panel.title = g->label() + " (" + std::to_string(g->plants) + (g->plants == 1 ? " plant" : " plants") +
                  ", \u03c3 " + Short(g->sigma * unit.scale) +
                  (unit.name.empty() ? "" : " " + unit.name) + ")";
    panel.xmin = g->xmin, panel.xmax = g->xmin + g->columns * g->cell;
    panel.ymin = g->ymin, panel.ymax = g->ymin + g->rows * g->cell;
    FitOutline(panel, outline);
    const std::size_t inside =
        static_cast<std::size_t>(std::count_if(g->values.begin(), g->values.end(), [](double v) { return v > 0; }));
    const double mean = inside == 0 ? 0 : static_cast<double>(g->plants) / (static_cast<double>(inside) * g->cell * g->cell);
    MapRaster raster{g->columns, g->rows, g->xmin, g->ymin, g->cell, {}};
    raster.values.reserve(g->values.size());
    for (const double v : g->values) {
      if (v > 0 && mean > 0) {
        raster.values.push_back(std::log2(v / mean));
        largest = std::max(largest, v / mean);
      } else {
        raster.values.push_back(std::nan(""));
      }
    }
    panel.raster = std::move(raster);
    figure.panels.push_back(std::move(panel));
  }
  // One scale for every panel, from 1/L to L times the mean density, L the
  // power of two at or above the largest ratio (at most 1024).
  const int power = std::clamp(static_cast<int>(std::ceil(std::log2(largest) - 1e-9)), 1, 10);
  figure.scale.kind = ScaleKind::kSequential;
  figure.scale.low = -power, figure.scale.high = power;
  const int step = power <= 4 ? 1 : (power + 3) / 4;
  for (int k = -power; k <= power; ++k) {
    if (k % step != 0 && k != -power && k != power) continue;
    const std::string whole = std::to_string(1LL << std::abs(k));
    figure.scale.ticks.emplace_back(k, k < 0 ? "1/" + whole : whole);
  }
  figure.scale.name = "intensity over the species' mean density in the window (logarithmic scale)";
  if (grids.size() == 1) {
    const IntensityGrid& g = *grids.front();
    figure.title = "Kernel estimate of the intensity of " + g.label();
  } else {
    figure.title = "Kernel estimates of the intensity of " + std::to_string(grids.size()) + " species";
  }
  figure.subtitle = "each species' plants per unit area over its mean density, the bandwidth \u03c3 in " +
                    (unit.name.empty() ? std::string("map units") : unit.name);
  if (!outline) {
    figure.footnotes.push_back("The window is not drawn: give the map or the window file the test read "
                               "(--window-file, or --window XMIN,XMAX,YMIN,YMAX).");
  }
  return figure;
}

std::optional<std::size_t> FindLocalRadius(const LocalFile& file, const std::string& text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  for (std::size_t i = 0; i < file.radii.size(); ++i) {
    if (Single(file.radii[i].radius) == static_cast<double>(static_cast<float>(v))) return i;
  }
  return std::nullopt;
}

MapFigure BuildLocalFigure(const LocalFile& file, std::size_t radius, LocalTermKind term,
                           const std::optional<WindowOutline>& outline) {
  const LocalRadius& at = file.radii.at(radius);
  const double n = static_cast<double>(at.plots.size());
  MapFigure figure;
  figure.outline = outline;
  MapPanel panel;
  double sum = 0;
  std::vector<double> sizes;
  sizes.reserve(at.plots.size());
  double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL;
  for (const LocalPlot& p : at.plots) {
    // The plot's part in Delta MCI times the plots: its information less
    // the information its centre's species expects, in nats.
    const double v = term == LocalTermKind::kDelta ? p.delta_part * n : p.information;
    sum += term == LocalTermKind::kDelta ? p.delta_part : p.mci_part;
    panel.points.x.push_back(p.x);
    panel.points.y.push_back(p.y);
    panel.points.values.push_back(v);
    sizes.push_back(std::fabs(v));
    xmin = std::min(xmin, p.x), xmax = std::max(xmax, p.x);
    ymin = std::min(ymin, p.y), ymax = std::max(ymax, p.y);
  }
  const double r = Single(at.radius);
  // Every centre's circle lies in the window: the centres' extent grown by
  // the radius lies in it too.
  panel.xmin = xmin - r, panel.xmax = xmax + r, panel.ymin = ymin - r, panel.ymax = ymax + r;
  if (!(panel.xmax > panel.xmin)) panel.xmin -= 1, panel.xmax += 1;
  if (!(panel.ymax > panel.ymin)) panel.ymin -= 1, panel.ymax += 1;
  FitOutline(panel, outline);
  const std::size_t k = static_cast<std::size_t>(0.99 * static_cast<double>(sizes.size() - 1));
  std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(k), sizes.end());
  const double limit = NiceCeiling(sizes[k]);
  const std::string plots = std::to_string(at.plots.size()) + (at.plots.size() == 1 ? " plot" : " plots");
  if (term == LocalTermKind::kDelta) {
    figure.scale.kind = ScaleKind::kDiverging;
    figure.scale.low = -limit, figure.scale.high = limit;
    figure.scale.name = "information of the plot less its expectation under independence (nats); their mean over the " +
                        plots + " is Delta MCI = " + Short(sum);
    figure.title = "Local information at radius " + at.radius + ": each plot's part in Delta MCI";
  } else {
    figure.scale.kind = ScaleKind::kSequential;
    figure.scale.low = 0, figure.scale.high = limit;
    figure.scale.name = "information of the plot's species combination, \u2212ln \u03c1 (nats); their mean over the " +
                        plots + " is MCI = " + Short(sum);
    figure.title = "Local information at radius " + at.radius + ": the information of each plot";
  }
  figure.scale.ticks = LinearTicks(figure.scale.low, figure.scale.high);
  figure.subtitle = "each plot centre coloured by the term of its plot, the most extreme drawn on top";
  figure.footnotes.push_back("The scale ends at the 99th percentile of the values' size, rounded up; the values beyond "
                             "it take its end colours.");
  if (!outline) {
    figure.footnotes.push_back("The window is not drawn: give the map or the window file the test read "
                               "(--window-file, or --window XMIN,XMAX,YMIN,YMAX).");
  }
  figure.panels.push_back(std::move(panel));
  return figure;
}

}  // namespace kalvor::plotter
