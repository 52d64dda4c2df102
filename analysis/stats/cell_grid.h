// A grid of cells over a rectangle of the plane, row by row, and the one
// stable counting sort that puts items into the order of their cells (or
// of any small key: the digits of a radix sort).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalvor::stats {

// One axis of a grid: cell = floor((v - origin) * scale), clamped to
// 0..cells-1. The cell is a non-decreasing function of the coordinate (even
// an infinite one has a cell, NaN falls into the first), so every point
// inside a box lies in the block of cells between the cells of the box's
// corners.
struct Axis {
  static constexpr int kMostCells = 4096;

  double origin = 0, scale = 0;
  int cells = 1;

  // Cells of about cell_size over [lo, hi] (one cell for an empty or
  // infinite span).
  void Span(double lo, double hi, double cell_size) {
    origin = lo;
    const double span = hi - lo;
    cells = 1;
    if (span > 0 && cell_size > 0 && std::isfinite(span) && std::isfinite(cell_size))
      cells = static_cast<int>(std::clamp(std::floor(span / cell_size), 1.0, static_cast<double>(kMostCells)));
    scale = span > 0 && std::isfinite(span) ? cells / span : 0.0;
  }
  // Half the cells (rounded up) over the same span.
  void Coarsen() {
    if (cells == 1) return;
    const double span = cells / scale;
    cells = (cells + 1) / 2;
    scale = cells / span;
  }
  int Of(float v) const { return Of(static_cast<double>(v)); }
  int Of(double v) const {
    if (cells == 1) return 0;
    const double t = (v - origin) * scale;
    if (!(t > 0.0)) return 0;  // also NaN
    if (t >= cells - 1) return cells - 1;
    return static_cast<int>(t);
  }
};

// The bounds of the finite coordinates added.
struct Bounds {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool any = false;
  void Add(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (!any) {
      x0 = x1 = x;
      y0 = y1 = y;
      any = true;
    }
    x0 = std::min<double>(x0, x), x1 = std::max<double>(x1, x);
    y0 = std::min<double>(y0, y), y1 = std::max<double>(y1, y);
  }
};

// The side of a cell that holds about `per_cell` of `items` points spread
// evenly over the bounds (a line of them when the bounds have no area).
inline double EvenCellSize(const Bounds& b, double items, double per_cell) {
  const double w = b.x1 - b.x0, h = b.y1 - b.y0;
  const double count = std::max(items, 1.0);
  return w * h > 0 ? std::sqrt(w * h * per_cell / count) : std::max(w, h) * per_cell / count;
}

// Two axes, cells numbered row by row.
struct CellGrid {
  Axis x, y;

  // Cells of about cell_size over the bounds, halved along both axes until
  // there are at most `most_cells`.
  void Fit(const Bounds& b, double cell_size, long most_cells) {
    x.Span(b.x0, b.x1, cell_size);
    y.Span(b.y0, b.y1, cell_size);
    while (static_cast<long>(x.cells) * y.cells > most_cells) {
      x.Coarsen();
      y.Coarsen();
    }
  }
  std::size_t cells() const { return static_cast<std::size_t>(x.cells) * static_cast<std::size_t>(y.cells); }
  std::size_t CellOf(float px, float py) const {
    return static_cast<std::size_t>(y.Of(py)) * static_cast<std::size_t>(x.cells) + static_cast<std::size_t>(x.Of(px));
  }
};

// A cell_of() result for an item that is left out of the order.
inline constexpr std::size_t kNoCell = ~std::size_t{0};

// A stable counting sort of items 0..count-1 by cell_of(item), a cell below
// `cells` (or kNoCell: left out): calls put(item, place) with the places
// 0, 1, ... in the order of the cells, items of one cell in their own order.
// Returns the first place of every cell and, last, the number placed (the
// start of the cells row by row, so cells a..b hold places
// start[a]..start[b + 1] - 1).
template <typename CellOf, typename Put>
std::vector<std::int32_t> SortByCell(std::size_t count, std::size_t cells, CellOf&& cell_of, Put&& put) {
  std::vector<std::int32_t> start(cells + 1, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t c = cell_of(i);
    if (c != kNoCell) ++start[c + 1];
  }
  for (std::size_t c = 1; c <= cells; ++c) start[c] += start[c - 1];
  std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t c = cell_of(i);
    if (c != kNoCell) put(i, fill[c]++);
  }
  return start;
}

}  // namespace kalvor::stats
