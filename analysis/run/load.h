// Loading a run: the parameter file, the point map with its limit checks,
// the densities, the rank order and the simulated maps.
//
// The load steps write nothing and never stop the run themselves: a step
// that meets a limit returns it, and the caller decides what to say.
#pragma once

#include <span>

#include "analysis/io/channel.h"
#include "analysis/io/reader.h"
#include "analysis/model/limit.h"
#include "analysis/model/run_state.h"

namespace kalvor::run {

// Opens "SAMP.ST$", reads the seven records and opens the files they name
// (point map, ranking file or "TEMP.ST%", report).
void ReadParameters(io::Channels& ch, model::RunState& s);

// The rectangle record of the point map, with width, height and area.
// Returns io::kReadOk or the error number of the failed read.
[[nodiscard]] int ReadRectangle(io::RecordReader& in, model::PointMap& m);
// The same on a channel: a failed read is the READ failure of its file.
void ReadRectangle(io::Channels& ch, int unit, model::PointMap& m);
// Sets the rectangle of a map built in memory and forms width, height and
// area exactly as the reader does.
void SetRectangle(model::PointMap& m, float xmin, float xmax, float ymin, float ymax);
// The individuals up to the record that ends the list (identifier 0, an
// unreadable record or the end of the data), with the limit checks.
// Returns the limit the data reach, or Limit::kNone; at a limit the map
// holds what was read and counted before it.
[[nodiscard]] model::Limit ReadIndividuals(io::RecordReader& in, model::PointMap& m);
// Limit::kEmptyArea for a rectangle without area (no statistic is defined
// on it), else Limit::kNone.
model::Limit CheckArea(const model::PointMap& m);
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
