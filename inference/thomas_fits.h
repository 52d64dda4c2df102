// The Thomas fits of every species of a test's map, and their table.
#pragma once

#include <string>
#include <vector>

#include "inference/tested_map.h"
#include "inference/thomas.h"

namespace kalvor::ktest {

// The fit of each species, by identifier from 1 at index 0, on `threads`
// threads (the fits do not depend on them). kalvor's map: in its rectangle;
// a map of any size: in its window.
std::vector<forest::ThomasFit> FitSpecies(const TestMap& map, const forest::ThomasFitOptions& options, int threads);

// The table of the fits: a header line, then one tab-separated line per
// species with plants: species (name or number), n, kappa, sigma, mu,
// contrast (each in its shortest exact form), and "thomas" or "csr: " and
// why.
std::string FitsTable(const TestMap& map, const std::vector<forest::ThomasFit>& fits);

// One line for the report: how many species were fitted, the ranges of
// sigma and mu over them, and the species placed by csr.
std::string FitsSummary(const std::vector<forest::ThomasFit>& fits, const forest::ThomasFitOptions& options,
                        double rmax);

}  // namespace kalvor::ktest
