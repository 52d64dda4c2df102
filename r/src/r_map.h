// The point map handed over from R, in the suite's own form.
#pragma once

#include <Rcpp.h>

#include <array>
#include <memory>
#include <vector>

#include "analysis/model/run_state.h"

namespace kalvor::rpkg {

struct RMap {
  std::unique_ptr<model::PointMap> map;
  std::array<double, model::kMaxSpecies + 1> dens{};  // individuals per unit area
};

// `list` holds x, y (double), species (integer identifiers 1..nsp, every one
// present), nsp and window (xmin, xmax, ymin, ymax), as the R code prepares
// them. Coordinates and the window are rounded to single precision, as
// kalvor reads them from a file; the rectangle, the counts and densities are
// formed as the reader forms them. Anything the R code should have refused
// is an R error here too.
RMap MapFromR(const Rcpp::List& list);

// The radii (increasing, checked by the R code) as the engine takes them;
// an R error when the plots of one are as wide as the window or wider.
std::vector<double> RadiiFor(const model::PointMap& map, const Rcpp::NumericVector& radii);

// Threads for a call: `requested` when it is 1 or more, otherwise the
// suite's own choice (every core, or KALVOR_THREADS when it is set).
int ThreadsFor(int requested);

}  // namespace kalvor::rpkg
