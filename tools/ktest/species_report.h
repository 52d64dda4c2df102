// What kalvor-test writes of many species tested at once: the lines of the
// summary and the CSV table of every species.
#pragma once

#include <string>
#include <vector>

#include "inference/species_table.h"

namespace kalvor::ktest {

struct SpeciesReport {
  const SpeciesTable* table = nullptr;
  std::vector<double> radii;  // the stages of the run
  double family_p = 1.0;      // the ERL test of every tested curve as one
  long long min_tested = kDefaultMinPlants;
  int first_rows = 10;        // rows of the summary, the smallest p first
};

// The species lines of the summary: the counts, the first rows, and per
// radius the species discovered above and below their envelopes.
std::string SpeciesSummaryText(const SpeciesReport& report);

// One row per species, by identifier: species, plants, status (tested or
// rare), p, p_family, p_holm, q, above and below (the radii, blank
// separated, where the curve lies above or below its envelope),
// largest_departure, largest_at (its radius), fdr_above and fdr_below (the
// radii where it lies above or below the false discovery rate envelope of
// every tested species' points).
std::string SpeciesTableCsv(const SpeciesReport& report);

// The standardised departure of every tested species' curve at every
// radius, one row per species and radius (species by identifier, radii
// ascending): species, radius, departure, exit (above or below where the
// curve leaves its envelope, else inside; NA for both at a radius not
// tested). The long form of what SpeciesTableCsv sums up per species.
std::string SpeciesDeparturesCsv(const SpeciesReport& report);

}  // namespace kalvor::ktest
