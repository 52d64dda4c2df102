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
// The search: for every plot centre and species, only the first presence,
// the nearest plant of the species. The plants of every species lie in a
// grid of their own, with cells sized to the species' density; the centres
// go in tiles of near ones, and for a tile and a species the plants in the
// cells around the tile out to the radius of one stage (the stage the tile
// before needed) are compared with every centre of the tile side by side,
// the cells widening only while some centre's first stage may lie beyond
// the stages they settle. The squared distance of a centre's nearest plant,
// formed as the plain scan forms it, gives its first stage by the exact
// thresholds. Nothing is kept per centre: each tile adds its first-presence
// stages to per-stage count tables, so the memory grows with the plants
// (the cells, their sort and a band of the centres' order, at most 12
// bytes a plant and 136 bytes a species, besides the plants themselves,
// sorted by species and cell where they are) and the species times the
// stages, not with the neighbours.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/stats/cell_grid.h"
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

  // The plants of one species in a grid of its own, with cells sized to
  // the species' density (about one plant a cell where it is spread
  // evenly).
  struct SpeciesGrid {
    stats::CellGrid grid;
    double xlo = 0, xhi = 0, ylo = 0, yhi = 0;  // bounds of its plants
    std::int32_t cells = 0;                    // its first cell in the counter's cell starts
    std::int32_t count = 0;

    std::size_t CellOf(double x, double y) const {
      return static_cast<std::size_t>(cells) +
             static_cast<std::size_t>(grid.y.Of(y)) * static_cast<std::size_t>(grid.x.cells) +
             static_cast<std::size_t>(grid.x.Of(x));
    }
  };

  // The most plot centres whose order is held at once: the centres are
  // taken in bands of rows of cells of at most that many (or one row).
  static constexpr std::size_t kBandCentres = std::size_t{1} << 16;
  void HoldCentres(std::size_t most) { band_centres_ = most; }

  // Bytes of working space for a map of `plants` plants counted in place,
  // besides the map.
  static std::size_t MemoryFor(std::size_t plants, int species, int stages, int tracked);

 private:
  // Clears `out` for the stages; the grids of the species, or false when
  // no plant is a centre.
  bool Prepare(std::span<const double> x, std::span<const double> y, std::span<const std::int32_t> species,
               std::span<const std::uint16_t> centre_stages, StageCounts& out);
  // Sorts plants where they are into groups of consecutive places.
  template <typename Bound, typename GroupOf, typename Swap>
  void PlaceInGroups(std::size_t groups, Bound&& bound, GroupOf&& group_of, Swap&& swap);
  // The counts of plants sorted by species and cell.
  void CountSorted(std::span<const double> x, std::span<const double> y, std::span<const std::int32_t> species,
                   std::span<const std::uint16_t> centre_stages, StageCounts& out, const ParallelFor& parallel);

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
  std::vector<SpeciesGrid> grids_;
  std::vector<std::int32_t> cell_start_;  // first plant of each cell (and one past the last)
  std::vector<std::int32_t> cursor_;      // the in-place sort's cursors
  std::vector<std::int32_t> scratch_;     // the centres of a band in their order
  std::vector<std::int32_t> band_start_;  // the band's centres before each of its cells, while they are placed
  double margin_ = 0;                     // rounding allowance of the reach around a tile
  std::size_t band_centres_ = kBandCentres;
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
