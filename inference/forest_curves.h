// The curves of a test on a map of any size: the observed curve and the
// curve of each simulated map, at the stage radii.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "inference/forest_engine.h"
#include "inference/forest_null.h"

namespace kalvor::forest {

// The grid on which a map's distances are decided exactly at `radii`: its
// resolution, when it fits the largest radius; none otherwise.
std::optional<Lattice> MapLattice(const ForestMap& map, std::span<const double> radii);

struct ForestStatistic {
  enum class Kind { kDelta, kMci, kSpecies };
  Kind kind = Kind::kDelta;
  int species = 0;  // 0-based, for kSpecies
};

// The curve of a map: the statistics `parts` at every stage radius, part
// after part: value [part * stages + s] is part `part` at radius s. A stage
// without a plot leaves every part undefined there (NaN).
class ForestCurves {
 public:
  // `map` must outlive the object, and `kernels` (ForestKernels, for the
  // kernel models). `radii` positive and non-decreasing.
  ForestCurves(const ForestMap& map, std::span<const double> radii, PlotMode mode,
               std::vector<ForestStatistic> parts, ForestNullModel null_model,
               std::span<const SpeciesKernel> kernels = {});

  int stages() const { return static_cast<int>(radii_.size()); }
  // The grid on which distances are decided exactly, for the observed map
  // and every simulated one: the map's resolution, when it fits the radii.
  const std::optional<Lattice>& lattice() const { return lattice_; }
  // Values per curve.
  int points() const { return static_cast<int>(parts_.size() * radii_.size()); }

  // The values of every stage of the map itself, with the contributions of
  // the `tracked` species.
  std::vector<ForestStage> ObservedStages(const std::vector<int>& tracked, const ParallelFor& parallel = {}) const;

  // The observed curve into `out` (points() values). Returns the first
  // stage without a plot, or -1.
  int Observed(std::span<double> out, const ParallelFor& parallel = {}) const;

  // Working space of one thread, reused from simulation to simulation.
  struct Workspace {
    std::vector<double> x, y;
    std::vector<std::int32_t> species;
    std::vector<std::uint16_t> stages;
    ForestCounter counter;
    StageCounts counts;
  };
  Workspace NewWorkspace() const;

  // The curve of one simulated map drawn from `random`. Returns as Observed.
  int Simulated(RandomSource& random, Workspace& workspace, std::span<double> out) const;

  // Bytes held for the test: the map, and for each thread its working space.
  static std::size_t MemoryFor(std::size_t plants, int species, int stages, int threads);

 private:
  int CurveOf(const std::vector<ForestStage>& values, std::span<double> out) const;

  const ForestMap& map_;
  std::vector<double> radii_;
  PlotMode mode_;
  std::vector<ForestStatistic> parts_;
  std::vector<int> tracked_;     // the species whose contributions are parts
  std::vector<int> slot_;        // per part: its index in tracked_ (species parts)
  ForestNullModel null_model_;
  std::span<const SpeciesKernel> kernels_;
  std::optional<Lattice> lattice_;
  std::vector<double> densities_;
  PlotEligibility eligibility_;
  std::vector<std::uint16_t> observed_stages_;  // leading stages of each plant as a centre
};

}  // namespace kalvor::forest
