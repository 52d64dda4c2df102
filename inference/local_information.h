// The plots one by one: for every plot centre at each chosen radius, the
// information of its species combination and its own term of Delta MCI,
// with the definitions of the large-map engine (forest_engine.h). Over the
// centres of a stage the terms sum to that stage's MCI and Delta MCI.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "inference/forest_engine.h"
#include "inference/forest_map.h"
#include "inference/tested_map.h"

namespace kalvor::forest {

struct LocalTerm {
  std::int64_t plant = 0;  // the centre, 0-based in the map's order
  int stage = 0;           // index of its radius
  double x = 0.0, y = 0.0;
  int species = 0;         // index into LocalInformation::species
  double information = 0.0;  // -ln of the probability of the plot's combination
  // (information - h of the centre's species) / n, n the plots of the
  // stage: its part in Delta MCI; information / n is its part in MCI.
  double delta_part = 0.0;
};

struct LocalInformation {
  std::vector<double> radii;
  std::vector<std::string> species;  // the name of each species index of the terms' plants
  std::vector<std::int64_t> plots;  // per stage
  std::vector<LocalTerm> terms;     // stage by stage, centres in map order
};

// The local terms of `map` at `radii` (positive, non-decreasing) in `mode`
// (kalvor's IFSUB). `parallel` may be empty.
LocalInformation LocalTerms(const ForestMap& map, std::span<const double> radii, PlotMode mode,
                            const ParallelFor& parallel = {});

}  // namespace kalvor::forest

namespace kalvor::ktest {

// The local terms of a map however given: kalvor's point map is taken as
// a map of any size in its rectangle (its single-precision coordinates
// exactly), so the terms are those of the large-map engine. `threads` 1:
// on the calling thread.
forest::LocalInformation LocalTermsOf(const TestMap& map, std::span<const double> radii, std::int32_t ifsub,
                                      int threads);

}  // namespace kalvor::ktest
