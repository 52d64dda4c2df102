// The neighbours of the search for the first stages, in cells: the plants
// of every species in a grid of its own, and the few whose presence also
// depends on where the scan of the rank order stops in a grid of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analysis/stats/cell_grid.h"

namespace kalvor::stats {

// A neighbour as the search sees it.
struct GridPlant {
  float x, y;
  float reach;  // largest x met in the rank order up to this plant
  std::int32_t plant;
  std::int32_t species;
};

// The single-precision square around a centre at one radius, as the plain
// scan forms it.
struct Square {
  float x1, x2, y1, y2;
  Square(float xi, float yi, double radius) : Square(xi, xi, yi, yi, radius) {}
  // Around a box of centres: it holds the square of any centre in the box
  // at any radius up to this one (the bounds are rounded the same way).
  Square(float x0, float x1_, float y0, float y1_, double radius)
      : x1(static_cast<float>(x0 - radius)),
        x2(static_cast<float>(x1_ + radius)),
        y1(static_cast<float>(y0 - radius)),
        y2(static_cast<float>(y1_ + radius)) {}
  // The scan of the rank order, which stops at the first plant beyond x2,
  // gets as far as the plant (its reach is not beyond x2) and the plant
  // passes the square test.
  bool Holds(const GridPlant& p) const {
    // All four comparisons at once: the outcome is hard to predict.
    return !(p.x < x1) & !(p.reach > x2) & !(p.y > y2) & !(p.y < y1);
  }
};

// Plants in cells of about a given size (a quarter of the largest radius,
// so the cells around a square hold few plants outside it). Used for the
// plants whose presence also depends on where the scan of the rank order
// stops.
class PlantGrid {
 public:
  PlantGrid(const std::vector<GridPlant>& plants, double cell_size);

  bool empty() const { return plants_.empty(); }

  // Calls visit(plant) for every plant in the cells that cover the square,
  // until visit returns false.
  template <typename Visit>
  void ForEachNear(const Square& sq, Visit&& visit) const {
    const int cx0 = grid_.x.Of(sq.x1), cx1 = grid_.x.Of(sq.x2);
    const int cy0 = grid_.y.Of(sq.y1), cy1 = grid_.y.Of(sq.y2);
    for (int cy = cy0; cy <= cy1; ++cy) {
      const std::size_t row = static_cast<std::size_t>(cy) * grid_.x.cells;
      const GridPlant* p = plants_.data() + start_[row + cx0];
      const GridPlant* end = plants_.data() + start_[row + cx1 + 1];
      for (; p < end; ++p)
        if (!visit(*p)) return;
    }
  }

 private:
  CellGrid grid_;
  std::vector<std::int32_t> start_;  // first plant of every cell, row by row
  std::vector<GridPlant> plants_;
};

// A block of cells of one species' grid, rows y0..y1, columns x0..x1.
struct Block {
  int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
  bool empty() const { return x1 < x0; }
};

// Calls visit(begin, end) for the runs of places in the cells of block b
// outside block `done` (which b contains), one run per row or part of a
// row, in a grid of `columns` columns whose cells start at start[cell]
// (row by row, one past the last at the end).
template <typename Visit>
void ForEachRunOutside(const std::int32_t* start, int columns, const Block& b, const Block& done, Visit&& visit) {
  for (int cy = b.y0; cy <= b.y1; ++cy) {
    const int row = cy * columns;
    if (done.empty() || cy < done.y0 || cy > done.y1) {
      visit(start[row + b.x0], start[row + b.x1 + 1]);
      continue;
    }
    if (b.x0 < done.x0) visit(start[row + b.x0], start[row + done.x0]);
    if (done.x1 < b.x1) visit(start[row + done.x1 + 1], start[row + b.x1 + 1]);
  }
}

// The plants of every species in a grid of its own, with cells sized to the
// species' density, so that the search for one species looks at the plants
// of that species only. Plants are stored by species, then cell, row by
// row, so the cells of one row of a block hold a contiguous run of plants.
class SpeciesCells {
 public:
  struct Species {
    CellGrid grid;
    float xlo = 0, xhi = 0, ylo = 0, yhi = 0;  // bounds of its plants
    std::int32_t cells = 0;                   // first entry in start_
    std::int32_t count = 0;

    // The cells covering a square (every plant of the species inside the
    // square lies in them).
    Block Cover(const Square& sq) const {
      return {grid.x.Of(sq.x1), grid.x.Of(sq.x2), grid.y.Of(sq.y1), grid.y.Of(sq.y2)};
    }
    // The square misses every plant of the species.
    bool Misses(const Square& sq) const {
      return !(sq.x2 >= xlo) || !(sq.x1 <= xhi) || !(sq.y2 >= ylo) || !(sq.y1 <= yhi);
    }
  };

  // `plants` hold finite coordinates and species 1..nsp.
  SpeciesCells(const std::vector<GridPlant>& plants, int nsp);

  const Species& species(int k) const { return species_[k]; }
  std::span<const Species> species() const { return species_; }

  // The places of the plants of a species: begin and end.
  std::pair<std::int32_t, std::int32_t> PlantsOf(const Species& sp) const {
    return {start_[static_cast<std::size_t>(sp.cells)], start_[static_cast<std::size_t>(sp.cells) + sp.grid.cells()]};
  }

  // Calls visit(begin, end) for the runs of plants (by their places in x(),
  // y(), plant()) in the cells of block b outside block `done` (which b
  // contains), one run per row or part of a row.
  template <typename Visit>
  void ForEachRun(const Species& sp, const Block& b, const Block& done, Visit&& visit) const {
    ForEachRunOutside(start_.data() + sp.cells, sp.grid.x.cells, b, done, visit);
  }

  const float* x() const { return x_.data(); }
  const float* y() const { return y_.data(); }
  const std::int32_t* plant() const { return plant_.data(); }

  // At most: a plant's position and number, two cells a plant and 16 a
  // species.
  static std::size_t BytesFor(std::size_t plants, std::size_t nsp) {
    return plants * (2 * sizeof(float) + 3 * sizeof(std::int32_t)) + (nsp + 1) * (sizeof(Species) + 17 * sizeof(std::int32_t));
  }

 private:
  std::vector<Species> species_;
  std::vector<std::int32_t> start_;  // first plant of every cell
  std::vector<float> x_, y_;
  std::vector<std::int32_t> plant_;
};

}  // namespace kalvor::stats
