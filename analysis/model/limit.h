// The limits at which a run stops after a one-line message: the data do not
// fit the run state's tables, or no statistic can be formed from them.
#pragma once

#include <cstdint>

namespace kalvor::model {

enum class Limit : std::uint8_t {
  kNone = 0,
  kSpeciesId,     // an identifier above 100 (or below 0: it has no species slot)
  kIndividuals,   // the 15,000th individual accepted
  kSpeciesCount,  // more than 100 distinct identifiers
  kEmptyArea,     // a rectangle without area
  kRankOrder,     // a saved rank order that is no order of these plants
  kStages,        // more stages than the stage tables hold
};

}  // namespace kalvor::model
