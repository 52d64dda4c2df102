// The kernel estimates of a test written as text: a grid of values per
// species, for kalvor-plot and for the user's own tools.
#pragma once

#include <string>

#include "inference/global_test.h"

namespace kalvor::ktest {

// The cells along the longer side of the window's bounds.
inline constexpr int kIntensityCells = 200;

// "# kalvor-test intensity" and then, for every species placed by a kernel,
// the line "species K SIGMA PLANTS COLUMNS ROWS XMIN YMIN CELL NAME" (K from
// 1, NAME empty on a map that numbers its species) and ROWS lines of
// COLUMNS values, plants per unit area at the cells' centres, the lowest y
// first, 0 outside the window. Numbers in their shortest exact form.
std::string IntensityText(const TestOutcome& outcome);

// What hpp:auto and focal:K,hpp:auto chose, for a note: "bandwidth by
// likelihood cross-validation: 0.041" for one species, "bandwidths by
// likelihood cross-validation: 0.035 to 0.057 (median 0.044) over 6
// species" for more (4 significant digits); "" for a bandwidth given.
std::string BandwidthNote(const TestOutcome& outcome);

}  // namespace kalvor::ktest
