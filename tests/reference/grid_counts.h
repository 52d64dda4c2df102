// The stage counts of a map on a measurement grid, in whole numbers only:
// positions and radii in whole steps of the grid (a table recorded to
// 0.1 m, radii in decimetres), every plot at every stage examining every
// plant. A plant is the centre of a plot of radius r when x - r >= xmin,
// x + r <= xmax, y - r >= ymin and y + r <= ymax; plant j is present in
// the plot around plant i when dx * dx + dy * dy <= r * r. Nothing is
// rounded, so a pair at exactly r is within it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "inference/forest_engine.h"

namespace kalvor::reference {

struct GridMap {
  std::int64_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;  // the rectangle, in steps
  std::vector<std::int64_t> x, y;                       // the plants, in steps
  std::vector<std::int32_t> species;                    // 0..species - 1
  int species_count = 0;
};

// The counts at the radii `radii` (in steps), with the contributions of
// every species tracked, in mode `mode` (kalvor's IFSUB).
inline forest::StageCounts GridCounts(const GridMap& m, std::span<const std::int64_t> radii, forest::PlotMode mode) {
  const std::size_t n = m.x.size(), S = static_cast<std::size_t>(m.species_count);
  forest::StageCounts c;
  c.stages = static_cast<int>(radii.size());
  c.species = m.species_count;
  for (int k = 0; k < m.species_count; ++k) c.tracked.push_back(k);
  const std::size_t stages = radii.size();
  c.plots.assign(stages, 0);
  c.centres.assign(stages * S, 0);
  c.present.assign(stages * S, 0);
  c.m1.assign(stages, 0);
  c.m2.assign(stages, 0);
  c.present_by_centre.assign(stages * S * S, 0);
  std::vector<char> present(S);
  for (std::size_t s = 0; s < stages; ++s) {
    const std::int64_t r = radii[s];
    for (std::size_t i = 0; i < n; ++i) {
      if (m.x[i] - r < m.xmin || m.x[i] + r > m.xmax || m.y[i] - r < m.ymin || m.y[i] + r > m.ymax) continue;
      const std::size_t own = static_cast<std::size_t>(m.species[i]);
      std::fill(present.begin(), present.end(), 0);
      for (std::size_t j = 0; j < n; ++j) {
        if (mode == 0 && j == i) continue;
        const std::int64_t dx = m.x[j] - m.x[i], dy = m.y[j] - m.y[i];
        if (dx * dx + dy * dy <= r * r) present[static_cast<std::size_t>(m.species[j])] = 1;
      }
      if (mode == 1) present[own] = 0;  // present, but not in the combination
      ++c.plots[s];
      ++c.centres[s * S + own];
      std::int64_t species_number = 0;
      for (std::size_t k = 0; k < S; ++k) {
        if (!present[k]) continue;
        ++species_number;
        ++c.present[s * S + k];
        ++c.present_by_centre[(s * S + own) * S + k];
      }
      c.m1[s] += species_number;
      c.m2[s] += species_number * species_number;
    }
  }
  return c;
}

}  // namespace kalvor::reference
