#include "analysis/stats/cell_grid.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace kalvor::stats {
namespace {

constexpr std::size_t kOut = kNoCell;

TEST(SortByCell, PlacesItemsByCellKeepingTheirOrderWithinACell) {
  struct Case {
    std::size_t cells;
    std::vector<std::size_t> cell;       // per item
    std::vector<std::size_t> by_place;   // items in the order placed
    std::vector<std::int32_t> start;     // first place of every cell, then the count
  };
  const Case cases[] = {
      {3, {2, 0, kOut, 2, 1, 0}, {1, 5, 4, 0, 3}, {0, 2, 3, 5}},
      {1, {0, 0, 0}, {0, 1, 2}, {0, 3}},
      {4, {}, {}, {0, 0, 0, 0, 0}},
      {4, {kOut, kOut}, {}, {0, 0, 0, 0, 0}},
      {5, {4, 3, 2, 1, 0}, {4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5}},
      {3, {1, 1, 1, 1}, {0, 1, 2, 3}, {0, 0, 4, 4}},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> by_place(c.by_place.size(), 99);
    std::vector<std::int32_t> start = SortByCell(
        c.cell.size(), c.cells, [&](std::size_t i) { return c.cell[i]; },
        [&](std::size_t i, std::int32_t at) { by_place.at(static_cast<std::size_t>(at)) = i; });
    EXPECT_EQ(by_place, c.by_place) << "case of " << c.cell.size() << " items in " << c.cells << " cells";
    EXPECT_EQ(start, c.start) << "case of " << c.cell.size() << " items in " << c.cells << " cells";
  }
}

TEST(Axis, CellsRiseWithTheCoordinateAndHoldEveryValue) {
  const double inf = std::numeric_limits<double>::infinity();
  Axis a;
  a.Span(0.0, 10.0, 2.5);
  ASSERT_EQ(a.cells, 4);
  const struct {
    double v;
    int cell;
  } cases[] = {{-inf, 0}, {std::nan(""), 0}, {-1.0, 0}, {0.0, 0}, {2.49, 0}, {2.5, 1},
               {7.5, 3},  {9.99, 3},         {10.0, 3}, {1e30, 3}, {inf, 3}};
  for (const auto& c : cases) EXPECT_EQ(a.Of(c.v), c.cell) << c.v;

  a.Coarsen();
  EXPECT_EQ(a.cells, 2);
  EXPECT_EQ(a.Of(4.99), 0);
  EXPECT_EQ(a.Of(5.0), 1);

  // No span, an infinite one or no cell size: one cell for everything.
  const struct {
    double lo, hi, size;
  } single[] = {{3, 3, 1}, {0, inf, 1}, {-inf, 0, 1}, {0, 10, 0}, {0, 10, inf}, {0, 10, 100}};
  for (const auto& s : single) {
    a.Span(s.lo, s.hi, s.size);
    EXPECT_EQ(a.cells, 1) << s.lo << ".." << s.hi << " by " << s.size;
    EXPECT_EQ(a.Of(5.0), 0);
  }
  a.Span(0, 1, 1e-9);
  EXPECT_EQ(a.cells, Axis::kMostCells);
}

// The invariant the searches stand on: every point inside a box lies in the
// block of cells between the cells of the box's corners.
TEST(CellGrid, EveryPointInsideABoxLiesInTheCellsOfItsCorners) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-50.0f, 150.0f);
  for (int round = 0; round < 20; ++round) {
    Bounds b;
    std::vector<std::pair<float, float>> points(200);
    for (auto& [x, y] : points) {
      x = coord(rng), y = round % 4 == 0 ? 3.0f : coord(rng);  // some grids over a line
      b.Add(x, y);
    }
    CellGrid grid;
    const long most = 16 + round * 20;
    grid.Fit(b, EvenCellSize(b, static_cast<double>(points.size()), 1 + round % 3), most);
    ASSERT_LE(static_cast<long>(grid.cells()), std::max(most, 1L));
    for (int box = 0; box < 50; ++box) {
      float x0 = coord(rng), x1 = coord(rng), y0 = coord(rng), y1 = coord(rng);
      if (x1 < x0) std::swap(x0, x1);
      if (y1 < y0) std::swap(y0, y1);
      for (const auto& [x, y] : points) {
        if (x < x0 || x > x1 || y < y0 || y > y1) continue;
        EXPECT_GE(grid.x.Of(x), grid.x.Of(x0));
        EXPECT_LE(grid.x.Of(x), grid.x.Of(x1));
        EXPECT_GE(grid.y.Of(y), grid.y.Of(y0));
        EXPECT_LE(grid.y.Of(y), grid.y.Of(y1));
        EXPECT_EQ(grid.CellOf(x, y), static_cast<std::size_t>(grid.y.Of(y)) * grid.x.cells + grid.x.Of(x));
      }
    }
  }
}

TEST(Bounds, TakeTheFiniteCoordinatesOnly) {
  Bounds b;
  const float inf = std::numeric_limits<float>::infinity();
  b.Add(inf, 1.0f);
  b.Add(std::nanf(""), 2.0f);
  EXPECT_FALSE(b.any);
  b.Add(2.0f, -1.0f);
  b.Add(-3.0f, 4.0f);
  b.Add(1.0f, -inf);
  EXPECT_TRUE(b.any);
  EXPECT_EQ(b.x0, -3.0);
  EXPECT_EQ(b.x1, 2.0);
  EXPECT_EQ(b.y0, -1.0);
  EXPECT_EQ(b.y1, 4.0);
}

}  // namespace
}  // namespace kalvor::stats
