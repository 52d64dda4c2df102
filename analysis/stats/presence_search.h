// For every plot centre and species, the first stage at which the species
// is present in the centre's plot: the search around tiles of near
// centres, and what the search from the plants shares with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/model/run_state.h"
#include "analysis/stats/distance_stages.h"
#include "analysis/stats/lanes.h"
#include "analysis/stats/plant_cells.h"
#include "analysis/stats/radius_index.h"
#include "analysis/stats/stage_table.h"

namespace kalvor::stats {

// A tile: a few vectors of lanes of near centres.
inline constexpr int kVectors = 4;
inline constexpr int kTileLanes = kLanes * kVectors;

// For every plot centre and species, the first stage at which the species
// is present in the centre's plot.
class PresenceSearch {
 public:
  PresenceSearch(const model::PointMap& m, std::span<const double> radii, const RadiusIndex& index,
                 std::int32_t ifsub, const SpeciesCells& cells, const PlantGrid& others, StageTable& table)
      : m_(m), radii_(radii), index_(index), distance_(radii), sub_(ifsub == 1), counts_itself_(ifsub != 0),
        cells_(cells), others_(others), table_(table), limit_(radii.size()),
        by_plants_(static_cast<std::size_t>(m.nsp) + 1, 0) {
    // A plant farther than sqrt(limit_[s]) from the centre is not within
    // radii[s] (the distance is rounded to single precision, so the limit
    // leaves a margin well above that rounding).
    for (std::size_t s = 0; s < radii.size(); ++s)
      limit_[s] = radii[s] >= 0 ? radii[s] * radii[s] * (1 + 0x1p-20) : -1.0;
  }

  // Fills the entries (i, k) of the table for the centres i of `centres`
  // (near ones one after another) with the first stage below
  // centre_stages[i] at which species k is present, leaving kNeverPresent
  // where there is none.
  void Run(std::span<const std::int32_t> centres) const;

  // The centres of a tile, side by side.
  struct Tile {
    int lanes = 0;
    // Per lane: the entry of species k in the table at entry[l] + (k - 1) *
    // kBlock (lanes without a centre: a spare entry). The search works on a
    // copy with the lanes of a species side by side, species k of lane l at
    // first[(k - 1) * kTileLanes + l], and the tile puts it back: the
    // entries of one centre lie together in the table.
    std::array<std::uint16_t*, kTileLanes> entry{};
    std::uint16_t* first = nullptr;
    LaneReal x[kVectors]{}, y[kVectors]{};  // positions
    LaneInt id[kVectors]{};                 // plant numbers, -1 in lanes without a centre
    LaneInt last[kVectors]{};               // stages as a centre, 0 in lanes without one
    LaneInt own[kVectors]{};                // species, -1 in lanes without a centre
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;   // bounds of the centres
  };

  const model::PointMap& map() const { return m_; }
  std::span<const double> radii() const { return radii_; }
  const RadiusIndex& index() const { return index_; }
  const DistanceStages& distance() const { return distance_; }
  bool sub() const { return sub_; }
  // The lane loops of this process compare whole vectors of lanes (the
  // AVX-512 copy) rather than halves.
  bool whole_vectors() const { return whole_vectors_; }
  bool counts_itself() const { return counts_itself_; }
  const SpeciesCells& cells() const { return cells_; }
  bool has_others() const { return !others_.empty(); }
  StageTable& table() const { return table_; }

  // Species whose entries are found from their plants (CentreRows) rather
  // than around the tiles of centres.
  void SetByPlants(int k) { by_plants_[static_cast<std::size_t>(k)] = 1; }
  bool by_plants(int k) const { return by_plants_[static_cast<std::size_t>(k)] != 0; }

  // The first stage below `cap` at which a plant of species sp counts for
  // centre i, every plant of its cells that can tested exactly; `cap` when
  // none does.
  int ExactFirstStage(int i, const SpeciesCells::Species& sp, int cap) const;

 private:
  // The first stage up to `top` at which plant p, at squared distance d2
  // from centre (xi, yi), counts in the plot; -1 when none does (the
  // square of a stage can leave out a plant its radius reaches).
  int FirstStage(float xi, float yi, const GridPlant& p, double d2, int top) const;

  GridPlant CellPlant(std::int32_t at) const {
    const float x = cells_.x()[at];
    return {x, cells_.y()[at], x, cells_.plant()[at], 0};
  }

  // The plants whose presence also depends on where the scan of the rank
  // order stops, one by one.
  void SearchOthers(int i, int last, std::uint16_t* entry) const;

  const model::PointMap& m_;
  std::span<const double> radii_;
  const RadiusIndex& index_;
  const DistanceStages distance_;
  const bool sub_, counts_itself_;
  const bool whole_vectors_ = std::string_view(LaneCopy()) == "avx512f";
  const SpeciesCells& cells_;
  const PlantGrid& others_;
  StageTable& table_;
  std::vector<double> limit_;
  std::vector<std::uint8_t> by_plants_;
};

}  // namespace kalvor::stats
