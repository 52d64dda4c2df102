#include "analysis/stats/plant_cells.h"

#include <algorithm>

namespace kalvor::stats {

PlantGrid::PlantGrid(const std::vector<GridPlant>& plants, double cell_size) {
  Bounds b;
  for (const GridPlant& p : plants) b.Add(p.x, p.y);
  // Keep the cell count in proportion to the plants.
  grid_.Fit(b, cell_size, 2L * static_cast<long>(plants.size()) + 16);
  plants_.resize(plants.size());
  start_ = SortByCell(
      plants.size(), grid_.cells(), [&](std::size_t i) { return grid_.CellOf(plants[i].x, plants[i].y); },
      [&](std::size_t i, std::int32_t at) { plants_[at] = plants[i]; });
}

SpeciesCells::SpeciesCells(const std::vector<GridPlant>& plants, int nsp) : species_(static_cast<std::size_t>(nsp) + 1) {
  std::vector<Bounds> bounds(species_.size());
  for (const GridPlant& p : plants) {
    bounds[p.species].Add(p.x, p.y);
    ++species_[p.species].count;
  }
  std::size_t cells = 0;
  for (int k = 1; k <= nsp; ++k) {
    Species& sp = species_[k];
    const Bounds& b = bounds[k];
    sp.xlo = static_cast<float>(b.x0), sp.xhi = static_cast<float>(b.x1);
    sp.ylo = static_cast<float>(b.y0), sp.yhi = static_cast<float>(b.y1);
    // About one plant per cell where the species is spread evenly.
    sp.grid.Fit(b, EvenCellSize(b, sp.count, 1), 2L * sp.count + 16);
    sp.cells = static_cast<std::int32_t>(cells);
    cells += sp.grid.cells();
  }
  x_.resize(plants.size());
  y_.resize(plants.size());
  plant_.resize(plants.size());
  start_ = SortByCell(
      plants.size(), cells,
      [&](std::size_t i) {
        const GridPlant& p = plants[i];
        const Species& sp = species_[p.species];
        return static_cast<std::size_t>(sp.cells) + sp.grid.CellOf(p.x, p.y);
      },
      [&](std::size_t i, std::int32_t at) {
        const GridPlant& p = plants[i];
        x_[at] = p.x, y_[at] = p.y, plant_[at] = p.plant;
      });
}

}  // namespace kalvor::stats
