// Many species tested at once from one set of simulations: each species'
// contribution curve on its own (extreme rank length), the p-values
// adjusted for the whole family, and where each curve leaves its envelope.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "inference/curve.h"
#include "inference/forest_map.h"
#include "inference/global_envelope.h"
#include "inference/results.h"

namespace kalvor::ktest {

// The fewest plants a species needs to be tested by default: a species of
// fewer is listed as rare. Below ten plants a species is present in few
// plots at the small radii, its contribution takes few distinct values over
// the simulations, so its p-value cannot be small while it still counts in
// every adjustment for the family.
inline constexpr long long kDefaultMinPlants = 10;

struct SpeciesRow {
  int species = 0;      // identifier
  std::string name;     // a table's name, else empty
  long long plants = 0;
  bool rare = false;    // fewer plants than the minimum: listed, not tested
  // The tests (1 for a rare species): the ERL p of its curve, the
  // family-wise adjusted p of the ERL test of every tested species' curve
  // taken together (two-step or one-step), Holm's adjusted p, Benjamini and
  // Hochberg's q-value.
  double p = 1.0, p_family = 1.0, p_holm = 1.0, q = 1.0;
  // Per stage of the run: +1 where the curve lies above its own ERL global
  // envelope at the level, -1 below, 0 inside or at a stage not tested.
  std::vector<int> exits;
  // Per stage: +1 where the curve lies above the false discovery rate
  // envelope of every tested species' points, -1 below, 0 inside or at a
  // stage not tested.
  std::vector<int> fdr_exits;
  // Per stage: (observed - mean of all curves) / their standard deviation
  // (divisor s - 1; 0 where every curve is the same); NaN at a stage not
  // tested.
  std::vector<double> departure;
  int largest_at = -1;  // the stage of the largest |departure|; -1 none
  double largest() const { return largest_at < 0 ? 0.0 : departure[static_cast<std::size_t>(largest_at)]; }
};

struct SpeciesTable {
  std::vector<SpeciesRow> rows;  // by identifier, the rare ones among them
  double alpha = 0.05;
  int tested = 0;
  bool family_envelope = true;  // p_family offered (SpeciesInput::one_world)
  // Per stage: the tested species discovered at the level (q <= alpha)
  // whose curve lies above / below its envelope there; the other tested
  // species count as neither.
  std::vector<int> above, below;
  // Per stage: the tested species whose curve lies above / below the false
  // discovery rate envelope there.
  std::vector<int> fdr_above, fdr_below;
  int neither(std::size_t stage) const { return tested - above[stage] - below[stage]; }
};

// The radii where the species' curve lies on `side` (+1 above, -1 below)
// of its envelope, blank separated, each the shortest text of its
// single-precision value ("0.04 0.06").
std::string ExitRadiiText(std::span<const int> exits, std::span<const double> radii, int side);
inline std::string ExitRadiiText(const SpeciesRow& row, std::span<const double> radii, int side) {
  return ExitRadiiText(row.exits, radii, side);
}

// Holm's step-down adjusted p-values, in the order given.
std::vector<double> HolmAdjusted(std::span<const double> p);
// Benjamini and Hochberg's step-up q-values, in the order given.
std::vector<double> BhQValues(std::span<const double> p);

// The species tests from the curves of one run: `parts` the species'
// statistics, curve part k at points k * stages .. (k + 1) * stages - 1 of
// `all`; `family` the tests of every part together (TestCurves), whose
// used points are those tested, with the false discovery rate envelope of
// those points (empty: none flagged); `plants` per part; `rare` the species left
// out (statistic and plants), listed in the table in identifier order.
struct SpeciesInput {
  const CurveSet* all = nullptr;
  const TestResults* family = nullptr;
  std::span<const Statistic> parts;
  std::span<const long long> plants;
  int stages = 0;
  std::span<const std::pair<Statistic, long long>> rare;
  double alpha = 0.05;
  Alternative alternative = Alternative::kTwoSided;
  // How the family is tested (TestCurves with a part per species): the
  // family-wise p of a species is the smallest level at which the family's
  // envelope flags its curve.
  Combination combination = Combination::kTwoStep;
  // Runs the species' own tests side by side; empty: one after the other.
  forest::ParallelFor parallel = {};
  // Curve c of every part comes from one simulated map. False: each part
  // from simulations of its own (each species in turn as the focal one),
  // so no curve of the family is one map's and the family's envelope is
  // not offered (p_family NaN); Holm's p stays family-wise under any
  // dependence between the species' p-values.
  bool one_world = true;
};
SpeciesTable TestSpecies(const SpeciesInput& in);

}  // namespace kalvor::ktest
