// Neighbourhood statistics of one radius stage: plots around every eligible
// individual, the species present in each, the information of the observed
// combinations (MCI), its expectation under independent placement
// (Exp(MCI)), Delta MCI, the species contributions and the variance of the
// species number per plot.
#pragma once

#include <array>
#include <cstdint>

#include "analysis/model/run_state.h"

namespace kalvor::stats {

using model::kMaxSpecies;
using model::kMaxStages;

// The values the statistics of one map read; nothing is written back.
struct PassInput {
  const model::PointMap* map = nullptr;
  const double* dens = nullptr;         // indexed by species identifier
  const std::int16_t* idx = nullptr;    // rank order, plant numbers 1..n
  std::int32_t ifsub = 0;
};

struct StageResult {
  double radius = 0.0;     // current radius of the stage
  double plot_size = 0.0;  // a = radius^2 * pi
  std::int32_t plots = 0;       // n
  std::int32_t zero_plots = 0;  // z, plots whose combination has probability 0
  double mci = 0.0;
  float expected = 0.0f;   // Exp(MCI)
  double delta = 0.0;      // Delta MCI
  float variance = 0.0f;   // population variance of the species number
  // Per species (identifier-indexed): probability of presence, expected
  // number of other species (SUB mode), entropy of the other species' combination (SUB
  // mode), contribution to Delta MCI.
  std::array<double, kMaxSpecies + 1> presence{};
  std::array<float, kMaxSpecies + 1> around{};
  std::array<double, kMaxSpecies + 1> entropy{};
  std::array<double, kMaxSpecies + 1> contribution{};

  // Delta MCI is defined only when some plot has a nonzero probability.
  bool defined() const { return plots - zero_plots > 0; }
};

// The diameter reaches the rectangle's width or height.
bool PlotsTooLarge(const model::PointMap& map, double radius);

// Plot size of a radius, with pi as the single-precision constant.
double PlotSize(double radius);

// Radii of the stages of one pass starting at `start`: r, r + cr, ... by
// repeated addition while not above sm (one stage when cr <= 0). Stops at
// the first radius whose plots are too large (`*too_large` is then set and
// that radius is the last entry) and after kMaxStages + 1 entries. Returns
// the number of radii written.
int StageRadii(double start, float sm, float cr, const model::PointMap& map,
               std::array<double, kMaxStages + 1>& radii, bool* too_large);
// The same for a sampled area of `width` by `height`: the plots are too
// large when their diameter reaches either.
int StageRadii(double start, float sm, float cr, double width, double height,
               std::array<double, kMaxStages + 1>& radii, bool* too_large);

}  // namespace kalvor::stats
