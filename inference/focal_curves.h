// The contribution curve of one species on maps where only that species is
// placed anew and every other plant keeps its place: the curves of each
// species in turn as the focal one, at the cost of its own plants.
//
// A species' contribution depends only on the plots centred on its own
// plants: their number at each stage and, for every species, how many of
// them hold it. With the other plants fixed, a simulation of species c
// moves only c's centres: each is looked up among the fixed plants (one
// cell grid of the observed map, built once for every species, c's own
// observed plants passed over) and, in full mode, among c's new plants.
// The plots centred on the other species are counted once, from the
// observed map. The integer counts are those the whole-map counter gives
// for the same simulated map, and the values come from the same formulas,
// so a curve is the same bit for bit as ForestCurves' curve of that
// species' contribution under focal on that species, from the same draws.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "inference/forest_engine.h"
#include "inference/forest_null.h"

namespace kalvor::forest {

class FocalCurves {
 public:
  // `map` and `kernels` (ForestKernels, when `by_kernel`) must outlive the
  // object. `radii` positive and non-decreasing.
  FocalCurves(const ForestMap& map, std::span<const double> radii, PlotMode mode, bool by_kernel,
              std::span<const SpeciesKernel> kernels = {});

  int stages() const { return static_cast<int>(radii_.size()); }

  // Working space of one thread, reused from simulation to simulation.
  struct Workspace {
    std::vector<double> x, y;                // the focal plants' new places (in steps on a lattice)
    std::vector<std::uint16_t> stages;       // their leading stages as plot centres
    std::vector<std::int32_t> cell_start;    // full mode: the focal plants by cell
    std::vector<std::uint32_t> by_cell;
    std::vector<double> best;                // per species: the nearest squared distance
    std::vector<std::int32_t> met;
    std::vector<std::int64_t> centres;       // [s]: differences, then counts
    std::vector<std::int64_t> present;       // [s * species + k]: differences, then counts
  };
  Workspace NewWorkspace() const;

  // The contribution curve (stages() values) of species `c` (0-based) on a
  // map where its plants are placed anew from `random`, in their order, as
  // SimulateForest's focal model places them. Returns the first stage
  // without a plot (NaN there), or -1.
  int Simulated(int c, RandomSource& random, Workspace& workspace, std::span<double> out) const;

  // Bytes held: the map's sorted copy and the plants of each species.
  static std::size_t MemoryFor(std::size_t plants, int species, int stages, int threads);

  // Square cells over the bounds of a set of points, row-major: cell
  // (cx, cy) holds [x0 + cx size, x0 + (cx + 1) size) x [y0 + cy size, ...),
  // the last row and column everything beyond.
  struct CellGeometry {
    double x0 = 0, y0 = 0, size = 1, scale = 1;
    int nx = 1, ny = 1;
    double margin = 0;  // rounding allowance of the cell bounds
    int Of(double v, double origin, int cells) const;
    int X(double x) const { return Of(x, x0, nx); }
    int Y(double y) const { return Of(y, y0, ny); }
    std::size_t Cells() const { return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny); }
    std::size_t Cell(double x, double y) const {
      return static_cast<std::size_t>(Y(y)) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(X(x));
    }
  };

 private:
  const ForestMap& map_;
  std::vector<double> radii_;   // in steps of the lattice, when there is one
  std::vector<double> within_;  // the largest squared distance within each radius
  bool sub_ = true, self_ = false, skip_self_ = false;
  bool by_kernel_ = false;
  std::span<const SpeciesKernel> kernels_;
  std::optional<Lattice> lattice_;
  PlotEligibility eligibility_;
  std::vector<SpeciesInformation> information_;  // per stage
  std::vector<std::vector<std::size_t>> plants_of_;  // per species: its plants in map order
  std::vector<std::int64_t> plots_;    // [s]: plots of the observed map
  std::vector<std::int64_t> centred_;  // [s * species + k]: observed plots centred on species k
  // The observed plants in cell order (positions in steps on a lattice).
  CellGeometry grid_;
  std::vector<double> gx_, gy_;
  std::vector<std::int32_t> gsp_;
  std::vector<std::int32_t> cell_start_;
};

}  // namespace kalvor::forest
