// Helpers of the kalvor-test tests: scratch folders and small maps held in
// memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/model/run_state.h"
#include "analysis/run/load.h"
#include "inference/simulate.h"
#include "inference/stream.h"
#include "tests/support/scratch_folder.h"

namespace kalvor::ktest::testing_support {

using suite::support::ScratchFolder;

// Kolmogorov-Smirnov distance of the p-values from the uniform law.
inline double KsDistance(std::vector<double> p) {
  std::sort(p.begin(), p.end());
  const double n = static_cast<double>(p.size());
  double d = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) d = std::max({d, (i + 1) / n - p[i], p[i] - i / n});
  return d;
}

// An empty map on the rectangle [xmin, xmax] x [ymin, ymax].
inline std::unique_ptr<model::PointMap> EmptyMap(float xmin, float xmax, float ymin, float ymax) {
  auto m = std::make_unique<model::PointMap>();
  m->xmin = xmin;
  m->xmax = xmax;
  m->ymin = ymin;
  m->ymax = ymax;
  m->width = xmax - xmin;
  m->height = ymax - ymin;
  m->area = m->width * m->height;
  return m;
}

inline void AddPlant(model::PointMap& m, int species, float x, float y) {
  m.x[m.n] = x;
  m.y[m.n] = y;
  m.isp[m.n] = static_cast<std::int8_t>(species);
  ++m.n;
  if (m.nf[species]++ == 0) {
    m.ipr[species] = 1;
    ++m.nsp;
  }
}

// `counts[k]` plants of species k + 1 at uniform positions.
inline std::unique_ptr<model::PointMap> UniformMap(const std::vector<int>& counts, SimulationStream& stream,
                                                   float side = 1.0f) {
  auto m = EmptyMap(0.0f, side, 0.0f, side);
  for (std::size_t k = 0; k < counts.size(); ++k)
    for (int i = 0; i < counts[k]; ++i)
      AddPlant(*m, static_cast<int>(k) + 1, static_cast<float>(side * stream.NextUniform()),
               static_cast<float>(side * stream.NextUniform()));
  return m;
}

// The observed curve of `map` and `nsim` simulated under `model` (its
// kernels estimated from the map), on `threads` threads; every curve
// defined.
inline CurveSet NullCurves(const model::PointMap& map, const NullModel& model, const Statistic& statistic,
                           const std::vector<double>& radii, int nsim, std::uint64_t seed, int threads) {
  std::array<double, model::kMaxSpecies + 1> dens{};
  run::ComputeDensities(map, dens);
  const std::vector<forest::SpeciesKernel> kernels = MapKernels(model, map);
  SimulationPlan plan;
  plan.observed = &map;
  plan.dens = dens.data();
  plan.radii = radii;
  plan.statistic = statistic;
  plan.null_model = model;
  plan.kernels = kernels;
  plan.seed = seed;
  plan.threads = threads;
  CurveSet set(plan.points(), nsim);
  EXPECT_EQ(ObservedCurve(plan, set.curve(0)), -1);
  EXPECT_EQ(SimulateCurves(plan, set, nullptr).simulation, 0);
  return set;
}

}  // namespace kalvor::ktest::testing_support
