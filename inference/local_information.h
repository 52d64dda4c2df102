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
#include "inference/extreme_values.h"
#include "inference/forest_map.h"
#include "inference/global_envelope.h"
#include "inference/intensity.h"
#include "inference/null_model.h"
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

// Whether `model` keeps the plants of species `number` (from 1: kalvor's
// identifier, or a table's species index + 1) where they stand, so that a
// plot centred on one of them exists in every simulated map: every plant
// under labels (and labels:K,J), the plants of the other species under
// torus:K and focal:K; none under csr, torus, hpp, thomas and each species
// in turn as the focal one.
bool KeepsPlantsOf(const NullModel& model, int number);

// The pointwise envelope under the null model of every local term's
// information: for each plot centre the null model keeps in place and each
// radius, the k-th smallest and k-th largest of its plot's information
// over the simulated maps 1..nsim (the test's maps: the same seed, null
// model and kernels), k and the level as the pointwise band's
// (PointwiseEnvelope); a one-sided alternative leaves the other side open
// (-inf, +inf). Streamed: 16 k + 16 bytes a term (ExtremeValues), whatever
// nsim.
struct LocalNullRequest {
  const TestMap* map = nullptr;
  std::span<const double> stage_radii;  // the run's radii: the grid and plot centres of its simulations
  std::int32_t ifsub = 1;
  NullModel null_model;  // resolved (a focal species by number)
  std::span<const forest::SpeciesKernel> kernels;
  std::uint64_t seed = 1;
  int nsim = 0;
  double alpha = 0.05;
  Alternative alternative = Alternative::kTwoSided;
  int threads = 1;
};

struct LocalEnvelope {
  bool defined = false;  // the null model keeps some plant in place and there are simulations
  int k = 0;
  double level = 0.0;
  // Per term of the observed local information; NaN where its plant is moved.
  std::vector<double> low, high;
};

LocalEnvelope LocalNullEnvelope(const LocalNullRequest& request, const forest::LocalInformation& observed);

// The same in two steps, for a run split over processes: the extremes of
// simulations first..last (a slice), merged (ExtremeValues::Merge) and
// made the envelope.
struct LocalExtremes {
  bool defined = false;
  int k = 0;
  double level = 0.0;
  std::vector<char> kept;    // per term: its plant kept in place
  ExtremeValues values{0, 1};  // per term (rows of terms not kept stay empty)
};
LocalExtremes LocalNullExtremes(const LocalNullRequest& request, const forest::LocalInformation& observed, int first,
                                int last);
LocalEnvelope EnvelopeOf(const LocalExtremes& extremes, Alternative alternative);

}  // namespace kalvor::ktest
