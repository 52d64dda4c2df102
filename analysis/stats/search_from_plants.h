// The first stages of a species so sparse that few centres lie near any of
// its plants, found the other way round: each of its plants is compared
// with the centres around it (in rows of cells, side by side), which gives
// every centre the squared distance of its nearest plant of the species.
#pragma once

#include <cstdint>

#include "analysis/model/run_state.h"
#include "analysis/stats/centre_cells.h"
#include "analysis/stats/distance_stages.h"
#include "analysis/stats/lanes.h"
#include "analysis/stats/plant_cells.h"
#include "analysis/stats/presence_search.h"

namespace kalvor::stats {

// NearestOfPlants and SettleByPlants are compiled as clones for several
// instruction sets (the attribute on their definitions only: a caller in
// another file calls the plain name, which picks the clone).

// For every centre, the squared distance of the nearest of the plants at
// places begin..end-1 of the species cells (the centre itself left out
// unless it counts), in nearest[place], among those within `reach`.
void NearestOfPlants(const CentreRows& rows, const SpeciesCells& cells, std::int32_t begin, std::int32_t end,
                     double reach, bool counts_itself, double* nearest);

// The vectors of lanes NearestOfPlants compares for a species, counted up
// to `limit` (it stops there).
std::int64_t VectorsOfPlants(const CentreRows& rows, const SpeciesCells& cells, std::int32_t begin, std::int32_t end,
                             double reach, std::int64_t limit);

// The entries of species k for every centre from the squared distance of
// its nearest plant, as the search around a tile settles them, eight
// centres side by side; the few near a radius one by one.
void SettleByPlants(const PresenceSearch& search, const CentreRows& rows, int k, const double* nearest);

// How far from a centre a plant can count at any stage up to widest - 1:
// every plant at a squared distance up to the bound of that stage lies
// within it, with a margin far above the rounding of the box formed around
// a plant. Negative when no plant can count at all, or when no finite reach
// holds them all.
double ReachOfStages(const model::PointMap& m, const DistanceStages& distance, int widest);

}  // namespace kalvor::stats
