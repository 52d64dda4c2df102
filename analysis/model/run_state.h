// The run state of one analysis run: parameters, point map, species tables,
// rank order and the per-stage tables. Fixed capacities, allocated once for
// the whole run and reused by every pass.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "analysis/model/limits.h"

namespace kalvor::model {

// Values read from the parameter file. Every value starts at 0 (a null value
// in the file leaves it so).
struct Params {
  std::int32_t ia = 0;     // 0 actual map, 1 one simulated map, k >= 2 envelope of k maps
  std::int32_t iord = 0;   // 0 reuse the saved rank order (only with ia == 0)
  std::int32_t init = 0;   // seed of the random generator
  double r = 0.0;          // radius of the first stage
  float sm = 0.0f;         // largest radius
  float cr = 0.0f;         // radius increment; <= 0 means one stage at r
  std::int32_t ifsub = 0;  // 1 "SUB", anything else "FULL" (0 leaves the centre out)
  std::string title = std::string(kTitleLength, ' ');
  std::string fnin = std::string(kNameLength, ' ');
  std::string fnrank = std::string(kNameLength, ' ');
  std::string fngraph = std::string(kNameLength, ' ');
  std::string fntype = std::string(kNameLength, ' ');

  bool sub_mode() const { return ifsub == 1; }
  bool envelope_run() const { return ia >= 2; }
};

// The sampled rectangle and the mapped individuals. Plant slots are 0-based
// here (plant number i + 1 in the files); species tables are indexed by the
// identifier itself, slot 0 unused.
struct PointMap {
  float xmin = 0.0f, xmax = 0.0f, ymin = 0.0f, ymax = 0.0f;
  float width = 0.0f, height = 0.0f, area = 0.0f;
  std::int32_t n = 0;    // individuals
  std::int32_t nsp = 0;  // distinct identifiers seen
  std::array<float, kMaxPlants> x{};
  std::array<float, kMaxPlants> y{};
  std::array<std::int8_t, kMaxPlants> isp{};
  std::array<std::int32_t, kMaxSpecies + 1> nf{};
  std::array<std::int8_t, kMaxSpecies + 1> ipr{};
};

// One row of the summary table of a single-map run.
struct SummaryRow {
  std::int32_t t = 0;
  float radius = 0.0f;
  std::int32_t plots = 0;
  float variance = 0.0f;
  float expected = 0.0f;  // Exp(MCI)
  float delta = 0.0f;     // Delta MCI
};

struct RunState {
  Params params;
  float r0 = 0.0f;          // the first radius rounded to single precision
  std::int32_t isim = 0;    // pass number, from 1
  std::int32_t seed = 0;    // generator state, carried across passes
  PointMap map;
  std::array<double, kMaxSpecies + 1> dens{};        // individuals per unit area
  std::array<std::int16_t, kMaxPlants> idx{};         // rank order, plant numbers 1..n
  std::int32_t rows = 0;                              // stored summary rows
  std::array<SummaryRow, kMaxStages> summary{};
  std::array<std::array<float, kMaxSpecies + 1>, kMaxStages> contribution{};
  std::array<float, kMaxStages> emin{};
  std::array<float, kMaxStages> emax{};
};

}  // namespace kalvor::model
