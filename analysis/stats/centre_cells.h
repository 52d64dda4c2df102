// The plot centres (plants that are a centre at some stage) in cells: in an
// order that keeps near centres together, and in rows of cells for the
// search that compares a plant with the centres around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/model/run_state.h"
#include "analysis/stats/cell_grid.h"
#include "analysis/stats/lanes.h"

namespace kalvor::stats {

// `centre_stages` holds for every plant the stages at which it is a plot
// centre (0: none).

// The bounds of the plot centres; returns their number.
std::int32_t CentreBounds(const model::PointMap& m, const std::vector<std::uint16_t>& centre_stages, Bounds& b);

// The plot centres in an order that keeps near centres together: by the
// cells of a grid of about two centres each, taken along a Z curve (the
// bits of the column and the row interleaved), so that any run of
// consecutive centres stays compact.
std::vector<std::int32_t> SpatialOrder(const model::PointMap& m, const std::vector<std::uint16_t>& centre_stages);

// The plot centres in rows of cells (cells of about eight centres), each
// row by column, so the centres near a point lie in a few runs of
// consecutive places: the search from the other side, for a species so
// sparse that comparing each of its plants with the centres around it
// costs less than looking for the species around every centre. Positions in
// places padded to whole vectors of lanes, the padding far away.
class CentreRows {
 public:
  CentreRows(const model::PointMap& m, const std::vector<std::uint16_t>& centre_stages);

  std::int32_t count() const { return static_cast<std::int32_t>(plant_.size()); }
  std::size_t padded() const { return x_.size(); }
  const double* x() const { return x_.data(); }
  const double* y() const { return y_.data(); }
  // The centre at a place, and the place of a plant (-1: not a centre).
  std::int32_t plant(std::int32_t at) const { return plant_[static_cast<std::size_t>(at)]; }
  std::int32_t slot(std::int32_t i) const { return slot_[static_cast<std::size_t>(i)]; }
  // By place, padded: the centre's first entry in the table, its stages as
  // a centre (0 in the padding) and its species.
  const std::int32_t* place() const { return place_.data(); }
  const std::int32_t* last() const { return last_.data(); }
  const std::int32_t* own() const { return own_.data(); }

  // Calls visit(begin, end) for the runs of centres, one a row, in the
  // cells that cover [x0, x1] x [y0, y1] (every centre inside lies in them).
  template <typename Visit>
  void ForEachRun(double x0, double x1, double y0, double y1, Visit&& visit) const {
    const int cx0 = grid_.x.Of(x0), cx1 = grid_.x.Of(x1);
    const int cy0 = grid_.y.Of(y0), cy1 = grid_.y.Of(y1);
    for (int cy = cy0; cy <= cy1; ++cy) {
      const std::size_t row = static_cast<std::size_t>(cy) * grid_.x.cells;
      visit(start_[row + cx0], start_[row + cx1 + 1]);
    }
  }

  // About the vectors of lanes compared around a point: the centres in the
  // cells that cover [x0, x1] x [y0, y1], over the lanes, and two vectors
  // for every row of cells.
  std::int64_t VectorsNear(double x0, double x1, double y0, double y1) const {
    const std::size_t cx0 = grid_.x.Of(x0), cx1 = grid_.x.Of(x1) + 1;
    const std::size_t cy0 = grid_.y.Of(y0), cy1 = grid_.y.Of(y1) + 1;
    const std::size_t columns = static_cast<std::size_t>(grid_.x.cells) + 1;
    const std::int64_t centres =
        below_[cy1 * columns + cx1] - below_[cy0 * columns + cx1] - below_[cy1 * columns + cx0] + below_[cy0 * columns + cx0];
    return centres / kLanes + 2 * static_cast<std::int64_t>(cy1 - cy0);
  }

  // Bytes the rows hold at most for n plants.
  static std::size_t BytesFor(std::size_t n) {
    // The cells (at most n + 16) with their sums (a row and a column more).
    return (n + 2 * kLanes) * (2 * sizeof(double) + 3 * sizeof(std::int32_t)) + n * 2 * sizeof(std::int32_t) +
           (2 * n + 4 * Axis::kMostCells + 64) * sizeof(std::int32_t);
  }

 private:
  CellGrid grid_;
  std::vector<std::int32_t> start_;  // first place of every cell, row by row
  std::vector<std::int32_t> below_;  // centres before a cell, both ways
  std::vector<double> x_, y_;        // by place, padded
  std::vector<std::int32_t> plant_;  // by place
  std::vector<std::int32_t> place_, last_, own_;
  std::vector<std::int32_t> slot_;  // by plant
};

}  // namespace kalvor::stats
