// Reading the files kalvor-plot draws as maps: kalvor-test's kernel
// estimates of intensity (--intensity), its local terms of every plot
// (--local), and the window they lie in (a window file, kalvor's point map
// or a rectangle).
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/window_text.h"

namespace kalvor::plotter {

// ---- intensity ---------------------------------------------------------------

inline constexpr std::string_view kIntensityHeader = "# kalvor-test intensity";

// The most cells read over all the grids of a file.
inline constexpr std::size_t kMaxIntensityCells = 20'000'000;

struct IntensityGrid {
  std::string id;    // the species' number, from 1
  std::string name;  // the table's name; empty on a map that numbers its species
  double sigma = 0;  // the kernel's bandwidth, map units
  long long plants = 0;
  int columns = 0, rows = 0;
  double xmin = 0, ymin = 0, cell = 0;  // the lower-left corner and the side of a cell
  std::vector<double> values;           // plants per unit area, row by row, the lowest y first; 0 outside the window
  std::string label() const { return name.empty() ? id : name; }
};

struct IntensityFile {
  std::vector<IntensityGrid> grids;  // in the file's order
};

bool IsIntensityFile(std::string_view text);

// Throws GraphFileError (graph_file.h) with the line for a wrong first line,
// a species line that cannot be read, a grid row of another number of
// values, a value that is negative or no number, a file cut short, more
// cells than kMaxIntensityCells, or no grid.
IntensityFile ReadIntensityFile(std::istream& in);
IntensityFile ReadIntensityFile(std::string_view text);

// ---- local terms -------------------------------------------------------------

// The columns the local file begins with; columns after them (added by later
// versions) are read past.
inline constexpr std::string_view kLocalHeader = "plant,x,y,species,radius,information,mci_part,delta_part";

struct LocalPlot {
  double x = 0, y = 0;
  double information = 0;  // of the plot's species combination, nats
  double mci_part = 0, delta_part = 0;
};

struct LocalRadius {
  std::string radius;  // as written
  std::vector<LocalPlot> plots;
};

struct LocalFile {
  std::vector<LocalRadius> radii;  // in the file's order
};

bool IsLocalFile(std::string_view text);

// Throws GraphFileError with the line for a wrong header, a row of fewer
// fields than the header, a number that cannot be read, a radius seen
// before that comes again after another, or no row.
LocalFile ReadLocalFile(std::istream& in);
LocalFile ReadLocalFile(std::string_view text);

// ---- the window --------------------------------------------------------------

struct WindowOutline {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  std::vector<tools::WindowPolygon> polygons;  // empty: the rectangle
};

// "XMIN,XMAX,YMIN,YMAX"; throws std::invalid_argument naming what is wrong.
WindowOutline RectangleOutline(const std::string& text);

// The window of a window file (either form) or the rectangle on the first
// line of kalvor's point map. Throws GraphFileError.
WindowOutline ReadWindowOutline(std::string_view text);

}  // namespace kalvor::plotter
