// A figure of maps as plain data: one panel or a small multiple of panels,
// each a rectangle of the map's plane holding a raster of cells or a cloud
// of points, coloured on one scale, with the window's outline. Built here
// from kalvor-test's intensity and local files; drawing it is the
// renderer's job.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/plot/figure.h"
#include "tools/plot/map_files.h"

namespace kalvor::plotter {

enum class ScaleKind {
  kSequential,  // dark (low) to light (high), readable by colour-blind readers
  kDiverging,   // blue (low) through white (the middle) to red (high)
};

struct ColourScale {
  ScaleKind kind = ScaleKind::kSequential;
  double low = 0, high = 1;  // the values at the scale's ends; beyond them, the end colours
  std::vector<std::pair<double, std::string>> ticks;  // value and label
  std::string name;  // what the colour shows
  Color At(double value) const;
};

// The sequential scale at t from 0 (dark violet) to 1 (yellow), through
// blue and green.
Color SequentialColor(double t);

struct MapRaster {
  int columns = 0, rows = 0;
  double xmin = 0, ymin = 0, cell = 0;
  std::vector<double> values;  // on the scale, row by row, the lowest y first; NaN: not drawn
};

struct MapPoints {
  std::vector<double> x, y, values;  // values on the scale
};

struct MapPanel {
  std::string title;
  double xmin = 0, xmax = 1, ymin = 0, ymax = 1;  // the part of the plane shown
  std::optional<MapRaster> raster;
  MapPoints points;
};

struct MapFigure {
  std::string title, subtitle;
  ColourScale scale;
  std::vector<MapPanel> panels;
  std::optional<WindowOutline> outline;  // drawn over every panel when known
  std::string x_label = "x", y_label = "y";
  double unit_scale = 1;  // the axes' labels are the map's coordinates times this
  std::vector<std::string> footnotes;
};

// Every grid of the file (or the species named by `species`, its name or its
// number), each as the intensity over the species' mean density in the
// window (its plants over the area of the cells inside it), on one
// logarithmic scale. Throws std::invalid_argument naming the species when
// none has that name or number.
// The bandwidths are written in `unit` (the map's units times its scale,
// named), as the axes are; an empty name leaves them in the map's units.
struct LengthUnit {
  double scale = 1;
  std::string name;
};
MapFigure BuildIntensityFigure(const IntensityFile& file, const std::string& species,
                               const std::optional<WindowOutline>& outline, const LengthUnit& unit = {});

enum class LocalTermKind {
  kDelta,        // information less its expectation: the plot's part in Delta MCI times the plots
  kInformation,  // the information of the plot's species combination
};

// The index of the radius written `text` (compared as numbers in single
// precision), or nullopt.
std::optional<std::size_t> FindLocalRadius(const LocalFile& file, const std::string& text);

// The plots of one radius as points coloured by the term: diverging about 0
// for kDelta, sequential from 0 for kInformation, the scale's ends at the
// 99th percentile of the values' size (rounded up), so that a few extreme
// plots do not wash out the rest.
MapFigure BuildLocalFigure(const LocalFile& file, std::size_t radius, LocalTermKind term,
                           const std::optional<WindowOutline>& outline);

}  // namespace kalvor::plotter
