// The Thomas fits of every species of a test's map, and their table.
#pragma once

#include <string>
#include <vector>

#include <span>

#include "inference/null_model.h"
#include "inference/tested_map.h"
#include "inference/thomas.h"

namespace kalvor::ktest {

// The fit of each species the null model places by a Thomas process (every
// one, or the focal species alone; the others left with n = 0), by
// identifier from 1 at index 0, on `threads` threads (the fits do not
// depend on them). kalvor's map: in its rectangle; a map of any size: in its
// window. thomas with kernels: inhomogeneous, each species' intensity its
// kernel from `kernels` (as TestOutcome holds them).
std::vector<forest::ThomasFit> FitSpecies(const TestMap& map, const NullModel& model,
                                          std::span<const forest::SpeciesKernel> kernels,
                                          const forest::ThomasFitOptions& options, int threads);

// The model a species is placed by: "thomas", "thomas,hpp:S" (S its
// kernel's bandwidth), or when not fitted "csr: " or "hpp:S: " and why.
std::string FitModel(const forest::ThomasFit& fit);

// The table of the fits: a header line, then one tab-separated line per
// species with plants: species (name or number), n, kappa, sigma, mu,
// contrast (each in its shortest exact form), and its FitModel.
std::string FitsTable(const TestMap& map, const std::vector<forest::ThomasFit>& fits);

// One line for the report: how many species were fitted and on which K
// function, the ranges of sigma and mu over them, and the species placed
// by csr (or by their kernel).
std::string FitsSummary(const std::vector<forest::ThomasFit>& fits, const forest::ThomasFitOptions& options,
                        double rmax);

}  // namespace kalvor::ktest
