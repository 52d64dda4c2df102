// The neighbourhood statistics of a map beyond kalvor's limits.
//
// The statistics are kalvor's (plots around every plant whose circle lies
// in the window, the information of each plot's presence/absence
// combination of species, MCI, Exp(MCI), Delta MCI, the species
// contributions and the variance of the species number), computed in
// double precision with these definitions:
//   - plant j is present in the plot of radius r around plant i when
//     sqrt(dx*dx + dy*dy) <= r, with dx, dy the differences of the double
//     coordinates, or, on a map's measurement grid (Lattice), when the
//     distance of the decimal positions is at most r, decided exactly;
//     modes as kalvor's IFSUB (1 sub: the centre's species is
//     present and left out of the combination; 0 full: the centre is no
//     neighbour of itself; otherwise full with the centre its own
//     neighbour);
//   - a = pi r^2 (pi in double precision), x_k = lambda_k a with lambda_k
//     the plants of species k per unit area of the window,
//     p_k = -expm1(-x_k), q_k = exp(-x_k);
//   - the information of a plot is the sum, over the species of its
//     combination, of -ln p_k when k is present and x_k when absent (the
//     logarithm of the product, so no plot has probability 0);
//   - summed over the plots of a stage, species by species: with N_k plots
//     that hold k present and A_k that lack it,
//         sum of information = sum over k ascending of (N_k (-ln p_k) + A_k x_k),
//     MCI = that sum / n (n plots);
//   - H_k = p_k (-ln p_k) + q_k x_k; in sub mode the entropy of the others'
//     combination is h_k = (H_0 + .. + H_{k-1}) + (H_{S-1} + .. + H_{k+1}),
//     each part summed in the order written; in full mode h = H_0 + .. + H_{S-1};
//     Exp(MCI) = (sum over k ascending of c_k h_k) / n, c_k the plots
//     centred on species k; Delta MCI = MCI - Exp(MCI);
//   - contribution of species c: (its plots' information, summed as above
//     over their N_ck and A_ck) / c_c - h_c, or -h_c without a plot;
//   - variance of the species number m: (n sum m^2 - (sum m)^2) / n^2, the
//     numerator formed exactly in integers.
// Every count is an integer, the same in whatever order the plots are
// visited, and every sum runs over species in a fixed order: the values do
// not depend on the number of threads, nor on how the simulations are
// split between processes.
//
// The search: for every plot centre, the nearest plant of every species
// within its largest radius, from the cells of a grid that the circle can
// reach, row by row (each row one stretch of memory). Nothing is kept per
// centre: each centre adds its first-presence stages to per-stage count
// tables, so the memory grows with the plants (the cells, at most 16 bytes
// a plant, besides the plants themselves, sorted by cell where they are)
// and the species times the stages, not with the neighbours.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "inference/forest_map.h"
#include "inference/lattice.h"

namespace kalvor::forest {

// kalvor's IFSUB: 1 sub, 0 full, anything else full with the centre its
// own neighbour.
using PlotMode = std::int32_t;

// The integer tables of one map at every stage.
struct StageCounts {
  int stages = 0;
  int species = 0;
  std::vector<int> tracked;            // centre species whose contributions are counted
  std::vector<std::int64_t> plots;     // [s]
  std::vector<std::int64_t> centres;   // [s * species + k]: plots centred on species k
  std::vector<std::int64_t> present;   // [s * species + k]: plots with k in their combination and present
  std::vector<std::int64_t> m1, m2;    // [s]: sums of the species number m and of m * m
  // [(s * tracked.size() + t) * species + k]: plots centred on tracked[t] with k present
  std::vector<std::int64_t> present_by_centre;

  friend bool operator==(const StageCounts&, const StageCounts&) = default;
};

struct ForestStage {
  double radius = 0.0;
  double plot_size = 0.0;
  std::int64_t plots = 0;
  double mci = 0.0;
  double expected = 0.0;
  double delta = 0.0;
  double variance = 0.0;
  std::vector<double> contribution;  // per tracked species, in StageCounts::tracked order
  bool defined() const { return plots > 0; }
};

// Square cells over the bounds of a set of points, row-major: cell (cx, cy)
// holds [x0 + cx size, x0 + (cx + 1) size) x [y0 + cy size, ...), the last
// row and column everything beyond.
struct CellGeometry {
  double x0 = 0, y0 = 0, size = 1, scale = 1;
  int nx = 1, ny = 1;
  double margin = 0;  // rounding allowance of the cell bounds

  int Of(double v, double origin, int cells) const {
    const double t = (v - origin) * scale;
    if (!(t > 0.0)) return 0;
    return t >= cells - 1 ? cells - 1 : static_cast<int>(t);
  }
  int X(double x) const { return Of(x, x0, nx); }
  int Y(double y) const { return Of(y, y0, ny); }
  std::size_t Cells() const { return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny); }
  std::size_t Cell(double x, double y) const {
    return static_cast<std::size_t>(Y(y)) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(X(x));
  }

  // The points of the cells that the circle of squared radius `limit2`
  // around (xi, yi) can reach, row by row: stretch(from, to) with each
  // row's places from..to - 1 of the points sorted by cell (`start`: the
  // first place of every cell). `span`: the radius with its margins.
  template <typename Stretch>
  void Rows(const std::int32_t* start, double xi, double yi, double limit2, double span, Stretch&& stretch) const {
    for (int cy = Y(yi - span), last_row = Y(yi + span); cy <= last_row; ++cy) {
      const double bottom = y0 + cy * size, top = y0 + (cy + 1) * size;
      const double gap = std::max(0.0, std::max(bottom - yi, yi - top) - margin);
      const double rest2 = limit2 - gap * gap;
      if (rest2 < 0.0) continue;
      const double half = std::sqrt(rest2) + 2 * margin;
      const std::size_t row = static_cast<std::size_t>(cy) * static_cast<std::size_t>(nx);
      stretch(static_cast<std::uint32_t>(start[row + static_cast<std::size_t>(X(xi - half))]),
              static_cast<std::uint32_t>(start[row + static_cast<std::size_t>(X(xi + half)) + 1]));
    }
  }
};

// Cells of at least `least` over the bounds of the points (some), at most
// about two per point and 65536 along each side.
CellGeometry CellsOver(std::span<const double> x, std::span<const double> y, double least);

// Search and counting for one set of stages, reusable for many maps (one
// per thread: it keeps working space).
class ForestCounter {
 public:
  // `radii`: positive, non-decreasing. `tracked`: the centre species whose
  // contributions are wanted (each 0..species - 1). With a lattice, the
  // positions counted are in its whole steps (Lattice::Steps) and every
  // plant lies on it.
  ForestCounter(std::span<const double> radii, int species, PlotMode mode, std::vector<int> tracked,
                std::optional<Lattice> lattice = std::nullopt);

  // Counts of one map. `centre_stages[i]`: the number of leading stages at
  // which plant i is a plot centre (PlotEligibility::Stages). `parallel`
  // may be empty.
  void Count(std::span<const double> x, std::span<const double> y, std::span<const std::int32_t> species,
             std::span<const std::uint16_t> centre_stages, StageCounts& out, const ParallelFor& parallel = {});
  // The same counts from plants the counter may reorder: it sorts them into
  // its cell order where they are (Count copies them first, 22 bytes a
  // plant).
  void CountInPlace(std::span<double> x, std::span<double> y, std::span<std::int32_t> species,
                    std::span<std::uint16_t> centre_stages, StageCounts& out, const ParallelFor& parallel = {});

  // The cells of a map (kept with the search).
  using CellGeometry = forest::CellGeometry;

  // Bytes of working space for a map of `plants` plants counted in place,
  // besides the map.
  static std::size_t MemoryFor(std::size_t plants, int species, int stages, int tracked);

 private:
  // Clears `out` for the stages; the cells for the plants, or false when no
  // plant is a centre.
  bool Prepare(std::span<const double> x, std::span<const double> y, std::span<const std::uint16_t> centre_stages,
               StageCounts& out, CellGeometry& g);
  // The counts of plants in cell order.
  void CountSorted(const CellGeometry& g, std::span<const double> x, std::span<const double> y,
                   std::span<const std::int32_t> species, std::span<const std::uint16_t> centre_stages,
                   StageCounts& out, const ParallelFor& parallel) const;

  std::vector<double> radii_;  // in steps of the lattice, when there is one
  // The largest squared distance (in squared steps, on a lattice) within
  // each radius.
  std::vector<double> within_;
  std::optional<Lattice> lattice_;
  int species_;
  PlotMode mode_;
  std::vector<int> tracked_;
  std::vector<int> slot_of_;  // species -> index in tracked_, or -1
  // The plants in cell order, and the sorting: reused from map to map.
  std::vector<double> gx_, gy_;
  std::vector<std::int32_t> gsp_;
  std::vector<std::uint16_t> gstages_;
  std::vector<std::int32_t> cell_start_, cursor_;  // first plant of each cell (and one past the last)
};

// The information of each species at one plot size, as defined above:
// absent[k] = x_k, present[k] = -ln p_k, others[k] = h_k (sub mode) or h.
struct SpeciesInformation {
  std::vector<double> absent, present, others;
};
SpeciesInformation InformationAt(std::span<const double> densities, double plot_size, bool sub);

// Whether kalvor's IFSUB `mode` is sub mode (the centre's species left out).
bool SubMode(PlotMode mode);

// The largest squared distance whose square root is within each radius
// (with a lattice: whole squared steps, the radius in steps): comparing a
// squared distance with it decides the presence exactly.
std::vector<double> WithinSquared(std::span<const double> radii, const std::optional<Lattice>& lattice);

// The contribution of centre species c at one stage, as defined above:
// `present[k]` of its `centred` plots hold species k.
double SpeciesContribution(std::span<const std::int64_t> present, std::int64_t centred,
                           const SpeciesInformation& information, std::size_t c, bool sub);

// The values of every stage from the counts, as defined above.
// `densities`: plants per unit area of the window, per species.
std::vector<ForestStage> StageValues(const StageCounts& counts, std::span<const double> radii,
                                     std::span<const double> densities, PlotMode mode);

// Area of a plot of radius r: pi r^2 in double precision.
double ForestPlotSize(double radius);

}  // namespace kalvor::forest
