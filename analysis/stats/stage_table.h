// The table the stage engine walks: for every plant the stages at which it
// is a plot centre, and for every plot centre and species the first stage
// at which the species is present in the plot, exactly as the plain scan of
// the rank order decides it.
//
// The search costs about one lookup per centre and species, however many
// neighbours the largest plot holds. The plants of every species lie in a
// grid of their own, with cells sized to the species' density. The centres
// go in tiles of 32 near ones; for a tile and a species, the plants in the
// cells around the tile out to the radius of one stage (the stage the tile
// before needed) are compared with the 32 centres side by side, and the
// cells widen only while some centre's first stage lies beyond the stages
// they settle. The squared distance of a centre's nearest plant gives its
// first stage from a table made once per pass by the exact comparisons of
// the plain scan (a plant at that distance counts from that stage on);
// only a plant within a hair of a radius is settled plant by plant. A
// species so sparse that few centres lie near any of its plants goes the
// other way round: each of its plants is compared with the centres around
// it (in rows of cells, side by side), which gives every centre the squared
// distance of its nearest plant of the species at less cost than the tiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "analysis/stats/stage.h"

namespace kalvor::stats {

class Workers;

inline constexpr std::uint16_t kNeverPresent = 0xFFFF;
// Stage numbers must stay below kNeverPresent.
inline constexpr int kMaxTableStages = kNeverPresent - 1;

// Where the scan of the rank order gets to, per plant: the largest x met in
// the order up to the plant's first place, and whether the order lists the
// plant at all.
struct ScanReach {
  std::vector<float> reach;
  std::vector<std::uint8_t> listed;
};

// From the rank order in.idx (plant numbers 1..n; numbers outside are
// passed over).
ScanReach ReachOfScan(const PassInput& in);

// The first stages by blocks of kBlock plants in plant order, species by
// species within a block, so a stage can take the plants of a block side by
// side: entry (i, k) at ((i / kBlock) * nsp + k - 1) * kBlock + i % kBlock.
struct StageTable {
  static constexpr int kBlock = 8;

  int stages = 0;
  int nsp = 0;
  int blocks = 0;
  std::vector<std::uint16_t> centre_stages;  // per plant: stages 0..k-1 have it as a plot centre
  std::vector<std::uint16_t> block_stages;   // per block: the most stages of its plants as centre
  std::vector<std::uint16_t> first;          // per plant and species 1..nsp: first stage present
  std::vector<std::int32_t> own;             // per plant (blocks filled up with 0): its species

  static std::size_t Place(int plant, int species, int nsp) {
    return (static_cast<std::size_t>(plant / kBlock) * nsp + species - 1) * kBlock + plant % kBlock;
  }
  std::uint16_t First(int plant, int species) const { return first[Place(plant, species, nsp)]; }
};

// How the first stages of a species are found: around tiles of near
// centres, or from the species' plants, each compared with the centres
// around it (for species so sparse that few centres lie near any plant).
// Both give the same table; kCheapest picks one per species.
enum class PresenceSearchWay { kCheapest, kAroundCentres, kFromPlants };

// The table of the stages at `radii`, which must be in non-decreasing order
// and fewer than kMaxTableStages. Plants of identifiers outside 1..nsp never
// count as present. With `workers` the work is spread over its threads.
void BuildStageTable(const PassInput& in, const ScanReach& scan, std::span<const double> radii, Workers* workers,
                     StageTable& table, PresenceSearchWay way = PresenceSearchWay::kCheapest);

// Bytes a table and its building hold at most for a map.
std::size_t StageTableMemory(const model::PointMap& map);

// Calls body(t) for every t in [0, count): spread over the workers' threads,
// or one after another on this thread without them.
void RunEach(Workers* workers, int count, const std::function<void(int)>& body);

}  // namespace kalvor::stats
