#include "analysis/stats/centre_cells.h"

#include <limits>

#include "analysis/stats/stage_table.h"

namespace kalvor::stats {
namespace {

// A grid over the plot centres with about `per_cell` centres a cell where
// they are spread evenly, and no more cells than centres (and 16). Returns
// the number of centres.
std::int32_t CentreGrid(const model::PointMap& m, const std::vector<std::uint16_t>& centre_stages, double per_cell,
                        CellGrid& grid) {
  Bounds b;
  const std::int32_t centres = CentreBounds(m, centre_stages, b);
  grid.Fit(b, EvenCellSize(b, centres, per_cell), centres + 16L);
  return centres;
}

}  // namespace

std::int32_t CentreBounds(const model::PointMap& m, const std::vector<std::uint16_t>& centre_stages, Bounds& b) {
  std::int32_t centres = 0;
  for (int i = 0; i < m.n; ++i) {
    if (centre_stages[i] == 0) continue;
    ++centres;
    b.Add(m.x[i], m.y[i]);
  }
  return centres;
}

std::vector<std::int32_t> SpatialOrder(const model::PointMap& m, const std::vector<std::uint16_t>& centre_stages) {
  CellGrid grid;
  const std::int32_t centres = CentreGrid(m, centre_stages, 2, grid);
  // Spreads the 12 bits of a cell number to the even bits.
  auto spread = [](std::uint32_t v) {
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
  };
  std::vector<std::int32_t> order, next;
  std::vector<std::uint32_t> key, next_key;
  order.reserve(static_cast<std::size_t>(centres));
  key.reserve(static_cast<std::size_t>(centres));
  for (int i = 0; i < m.n; ++i) {
    if (centre_stages[i] == 0) continue;
    order.push_back(i);
    key.push_back(spread(static_cast<std::uint32_t>(grid.x.Of(m.x[i]))) |
                  spread(static_cast<std::uint32_t>(grid.y.Of(m.y[i]))) << 1);
  }
  // Sorted by 12 bits of the key at a time (cells have at most 4096 columns
  // and rows: 24 bits), the stable sort keeping the order of the bits before.
  static_assert(Axis::kMostCells == 4096);
  next.resize(order.size());
  next_key.resize(key.size());
  for (int shift = 0; shift < 24; shift += 12) {
    SortByCell(
        order.size(), 4096, [&](std::size_t c) { return static_cast<std::size_t>((key[c] >> shift) & 4095u); },
        [&](std::size_t c, std::int32_t at) {
          next[at] = order[c];
          next_key[at] = key[c];
        });
    order.swap(next);
    key.swap(next_key);
  }
  return order;
}

CentreRows::CentreRows(const model::PointMap& m, const std::vector<std::uint16_t>& centre_stages) {
  const std::int32_t count = CentreGrid(m, centre_stages, 8, grid_);
  const std::size_t padded = (static_cast<std::size_t>(count) + kLanes - 1) / kLanes * kLanes + kLanes;
  x_.assign(padded, std::numeric_limits<double>::infinity());
  y_.assign(padded, std::numeric_limits<double>::infinity());
  plant_.resize(static_cast<std::size_t>(count));
  place_.assign(padded, 0);
  last_.assign(padded, 0);
  own_.assign(padded, 0);
  slot_.assign(static_cast<std::size_t>(m.n), -1);
  start_ = SortByCell(
      static_cast<std::size_t>(m.n), grid_.cells(),
      [&](std::size_t i) { return centre_stages[i] == 0 ? kNoCell : grid_.CellOf(m.x[i], m.y[i]); },
      [&](std::size_t i, std::int32_t at) {
        x_[at] = m.x[i], y_[at] = m.y[i], plant_[at] = static_cast<std::int32_t>(i), slot_[i] = at;
        place_[at] = static_cast<std::int32_t>(StageTable::Place(static_cast<int>(i), 1, m.nsp));
        last_[at] = centre_stages[i];
        own_[at] = m.isp[i];
      });
  // below_[(cy) * (columns + 1) + cx]: the centres in rows before cy and
  // columns before cx.
  const std::size_t columns = static_cast<std::size_t>(grid_.x.cells) + 1;
  below_.assign(columns * (static_cast<std::size_t>(grid_.y.cells) + 1), 0);
  for (int cy = 0; cy < grid_.y.cells; ++cy) {
    const std::size_t row = static_cast<std::size_t>(cy) * grid_.x.cells;
    for (int cx = 0; cx < grid_.x.cells; ++cx)
      below_[(cy + 1) * columns + cx + 1] = below_[cy * columns + cx + 1] + (start_[row + cx + 1] - start_[row]);
  }
}

}  // namespace kalvor::stats
