// The plain computation the forest engine is checked against: every plot
// at every stage examines every plant.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "inference/forest_engine.h"

namespace kalvor::forest::reference {

// The counts of StageCounts, plot by plot.
inline StageCounts PlainCounts(std::span<const double> x, std::span<const double> y,
                               std::span<const std::int32_t> sp, std::span<const std::uint16_t> centre_stages,
                               std::span<const double> radii, int species, PlotMode mode,
                               const std::vector<int>& tracked) {
  const std::size_t n = x.size(), S = static_cast<std::size_t>(species), T = tracked.size();
  const int stages = static_cast<int>(radii.size());
  StageCounts c;
  c.stages = stages;
  c.species = species;
  c.tracked = tracked;
  c.plots.assign(static_cast<std::size_t>(stages), 0);
  c.centres.assign(static_cast<std::size_t>(stages) * S, 0);
  c.present.assign(static_cast<std::size_t>(stages) * S, 0);
  c.m1.assign(static_cast<std::size_t>(stages), 0);
  c.m2.assign(static_cast<std::size_t>(stages), 0);
  // Laid out by stage, then tracked species, then present species: with S = 3 and T = 2, stage 1,
  // t = 1, k = 2 is entry 3 * 2 + 1 * 3 + 2 = 11.
  c.present_by_centre.assign(static_cast<std::size_t>(stages) * T * S, 0);
  std::vector<char> present(S);
  for (int s = 0; s < stages; ++s) {
    const double r = radii[static_cast<std::size_t>(s)];
    for (std::size_t i = 0; i < n; ++i) {
      // A count of stages, not an index: a plant with 2 is a centre at stages 0 and 1 and drops
      // out from stage 2 on.
      if (centre_stages[i] <= s) continue;
      const std::size_t own = static_cast<std::size_t>(sp[i]);
      // The flags are shared by all plots, so species left from the previous one must go.
      std::fill(present.begin(), present.end(), 0);
      for (std::size_t j = 0; j < n; ++j) {
        // At distance 0 the centre would mark its own species; another plant of that species still
        // can.
        if (mode == 0 && j == i) continue;
        const double dx = x[j] - x[i], dy = y[j] - y[i];
        // Inclusive: offsets 3 and 4 lie within r = 5. Comparing squares instead could round a
        // borderline pair differently.
        if (std::sqrt(dx * dx + dy * dy) <= r) present[static_cast<std::size_t>(sp[j])] = 1;
      }
      if (mode == 1) present[own] = 0;  // present, but not in the combination
      const std::size_t row = static_cast<std::size_t>(s) * S;
      // Counted before the species, so a plot with none still enters the totals.
      ++c.plots[static_cast<std::size_t>(s)];
      ++c.centres[row + own];
      std::int64_t m = 0;
      for (std::size_t k = 0; k < S; ++k) {
        if (!present[k]) continue;
        ++m;
        ++c.present[row + k];
        for (std::size_t t = 0; t < T; ++t)
          if (static_cast<std::size_t>(tracked[t]) == own) ++c.present_by_centre[(row * T) + t * S + k];
      }
      c.m1[static_cast<std::size_t>(s)] += m;
      // Plots with 2 and 3 species give m1 = 5 and m2 = 13.
      c.m2[static_cast<std::size_t>(s)] += m * m;
    }
  }
  return c;
}

}  // namespace kalvor::forest::reference
