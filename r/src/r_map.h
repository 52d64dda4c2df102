// The point pattern handed over from R, in the suite's own form: kalvor's
// point map when kalvor could hold the pattern (at most 14,999 points of 100
// species in a rectangle), otherwise a map of any size in its window, a
// rectangle or polygons with holes, as kalvor-test holds a table of plants.
#pragma once

#include <Rcpp.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "inference/global_test.h"
#include "inference/local_information.h"
#include "inference/tested_map.h"

namespace kalvor::rpkg {

// kalvor's point map (kalvor.map), or a map of any size (forest).
using RMap = ktest::TestMap;

// `list` holds x, y (double), species (integer identifiers 1..nsp, every one
// present), nsp, levels (the species' names) and window: list(xrange,
// yrange, polygons), polygons NULL for a rectangle or a list of
// list(outer = list(x, y), holes = list of list(x, y)). On kalvor's map the
// coordinates and the window are taken as kalvor reads them from the
// shortest text of each value; when single precision would move a point or
// an edge by more than a millionth of the window's shorter side (projected
// coordinates), the pattern is first moved to the window's lower-left
// corner, exactly, as kalvor-import moves such a table. Anything the R code
// should have refused is an R error here too.
RMap MapFromR(const Rcpp::List& list);

// The radii (increasing, checked by the R code) as the engines take them;
// an R error when the plots of one are as wide as the window or wider, or
// (on a map of any size) when one is not positive.
std::vector<double> RadiiFor(const RMap& map, const Rcpp::NumericVector& radii);

// The R error of a refusal of the radii (RadiiRefusal).
[[noreturn]] void StopForRadii(const ktest::Refusal& refusal);

// "3 point(s) lie outside the window (the first: point 61 at (1.05, 0.5))"
// for the points `outside` of the R pattern `list`.
std::string OutsideText(const Rcpp::List& list, const std::vector<long long>& outside);

// Threads for a call: `requested` when it is 1 or more, otherwise the
// suite's own choice (every core, or KALVOR_THREADS when it is set).
int ThreadsFor(int requested);

// Every plot centre at every radius: plant (1-based), stage (1-based),
// information, mci_part, delta_part, as kalvor-test --local writes them.
Rcpp::List LocalTermsList(const forest::LocalInformation& local);

}  // namespace kalvor::rpkg
