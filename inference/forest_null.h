// The null models on a map of any size and window; each keeps every
// species' number of plants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inference/forest_map.h"
#include "inference/lattice.h"

namespace kalvor::forest {

// The random numbers a simulation draws, from its own stream.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual double Uniform() = 0;                          // [0, 1)
  virtual std::uint32_t Below(std::uint32_t bound) = 0;  // 0 .. bound - 1, bound >= 1
};

enum class ForestNull {
  kCsr,     // every plant placed independently and uniformly in the window
  kLabels,  // positions kept, species labels permuted at random over them
  kTorus,   // each species shifted as a whole by its own random offset, wrapped (rectangles only)
};

struct ForestNullModel {
  ForestNull kind = ForestNull::kCsr;
  // torus: only this species is shifted, every other plant stays. labels:
  // the labels of this species and of `partner` are permuted over their
  // plants, every other plant keeps its label. -1: the whole community.
  int species = -1;
  int partner = -1;
};

// Why the null model cannot test the map, or nothing: the torus needs a
// rectangle; labels and torus two species or more; a model of one or two
// species needs plants of them (and torus of one species, plants of others).
std::optional<std::string> NullModelRefusal(const ForestNullModel& model, const ForestMap& map);

// One simulated map into x, y and species (sized as the map). csr: each
// plant in turn gets the first of its points (xmin + width u, ymin + height
// u) that the window covers. labels: Fisher-Yates over the species of the
// plants that take part, from the last down. torus: offsets (width u,
// height u) for every species in order (or for the one shifted), then its
// plants moved by the offset and wrapped. On a lattice, with the same
// draws: csr picks grid points, the grid point floor(count u) of the
// count the bounds hold along each axis (both edges included); torus
// shifts by whole steps, floor(steps u) of the width and height in steps.
void SimulateForest(const ForestNullModel& model, const ForestMap& observed, const PlotEligibility& eligibility,
                    const Lattice* lattice, RandomSource& random, std::vector<double>& x, std::vector<double>& y,
                    std::vector<std::int32_t>& species);

// v moved by `offset` and wrapped into [low, low + extent).
double WrapOnTorus(double v, double offset, double low, double extent);

}  // namespace kalvor::forest
