// Loading a run: the parameter file, the point map with its limit checks,
// the densities, the rank order and the simulated maps.
#pragma once

#include <string_view>

#include "analysis/io/channel.h"
#include "analysis/model/run_state.h"

namespace kalvor::run {

// Exit status of a run stopped after a limit message.
inline constexpr int kStatusLimit = 2;

// Writes a limit message to the console and the report, then stops the run.
[[noreturn]] void StopAfterMessage(io::Channels& ch, std::string_view message);

// Opens "SAMP.ST$", reads the seven records and opens the files they name
// (point map, ranking file or "TEMP.ST%", report).
void ReadParameters(io::Channels& ch, model::RunState& s);

// The rectangle record of the point map on its unit, with width, height, area.
void ReadRectangle(io::Channels& ch, int unit, model::PointMap& m);
// Sets the rectangle of a map built in memory and forms width, height and
// area exactly as the reader does.
void SetRectangle(model::PointMap& m, float xmin, float xmax, float ymin, float ymax);
// The individuals up to the record that ends the list, with the limit checks.
void ReadIndividuals(io::Channels& ch, int unit, model::PointMap& m);
// Individuals per unit area of every species 1..nsp.
void ComputeDensities(const model::PointMap& m, std::span<double> dens);

// Stable order of the plants by ascending x: plant numbers 1..n.
void ComputeRankOrder(const model::PointMap& m, std::span<std::int16_t> idx);
// The rank order is a permutation of 1..n in non-decreasing x.
bool RankOrderFits(const model::PointMap& m, std::span<const std::int16_t> idx);

// Draws the plants of the map at random positions in the rectangle (2 draws
// per plant, x then y), advancing the generator state `seed`.
void DrawSimulatedMap(model::PointMap& m, std::int32_t& seed);
// The same, then writes the simulated map to `unit`.
void BuildSimulatedMap(io::Channels& ch, int unit, model::PointMap& m, std::int32_t& seed);
// Reads the positions of a simulated map back from `unit` (rewound first).
void ReadSimulatedMapBack(io::Channels& ch, int unit, model::PointMap& m);

}  // namespace kalvor::run
