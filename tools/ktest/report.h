// What kalvor-test writes: the summary on standard output, the CSV table of
// the envelopes, the CSV of every curve and the envelope file that
// kalvor-plot draws.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/model/run_state.h"
#include "inference/global_envelope.h"
#include "tools/ktest/options.h"
#include "inference/results.h"
#include "inference/species_table.h"

namespace kalvor::ktest {

// Everything the outputs show, computed once. The curves hold parts x
// stages points, part after part: point p is part p / stages at stage
// p % stages.
// What the summary says of the map.
struct MapFacts {
  long long individuals = 0;
  int species = 0;
  std::string window;  // "rectangle 0..1 x 0..1", or the polygons of the window
  std::vector<std::string> names;  // a table's species by number (index 0 is species 1); empty for a map file
};

// What the summary says of a table's measurement resolution and of how a
// distance at exactly a stage radius is decided.
struct GridFacts {
  enum class Rule {
    kKalvor,   // kalvor's single-precision rule (a table kalvor can hold)
    kExact,    // exactly, on the grid, for the observed and every simulated map
    kDoubles,  // the grid too fine for the radii: double precision
  };
  std::optional<int> exponent;  // the resolution 10^exponent; unset for a point map file
  bool given = false;           // by --resolution
  Rule rule = Rule::kKalvor;
  // kalvor's rule: the plants with another at exactly a stage radius, and
  // the radii at which such pairs lie.
  std::size_t tied_plants = 0;
  int tied_radii = 0;
  long long plants = 0;  // of the map
};

struct TestReport {
  const TestConfig* config = nullptr;
  MapFacts map;
  std::vector<double> radii;     // stage radii as run
  std::vector<Statistic> parts;  // the statistics of a curve
  const CurveSet* curves = nullptr;
  int undefined_simulations = 0;  // simulated maps with an undefined stage
  int plants_outside = 0;         // plants outside the rectangle that the null model moves inside
  std::string fits;               // thomas: what the fits of the species gave, in one line
  std::vector<double> composite;  // --composite: the p of every test corrected for the fit (kAllTests order)
  GridFacts grid;
  TestResults results;
  // Several species tested: their table. Each species in turn as the focal
  // one: the family's test is Holm's over the species' own tests.
  const SpeciesTable* species = nullptr;

  int stages() const { return static_cast<int>(radii.size()); }
  const GlobalTest& chosen() const { return results.test(config->test); }
  Decision decision() const { return Decide(chosen(), config->alpha); }
  bool rejected() const { return decision() == Decision::kRejected; }
};

// The shortest text that reads back as the same double ("0.1", "1e-07"):
// every value of the files is written so, the values of the curves (single
// precision numbers as kalvor stores them) included, so that R or Python
// read back exactly the numbers the tests used. Infinite values are "Inf"
// and "-Inf", undefined ones "NA".
std::string FormatNumber(double value);

// A radius of the files (and any other single-precision number shown): the
// shortest text of its single-precision value, as kalvor stores a stage's
// radius ("0.032").
std::string FormatRadius(double radius);

// A p-value to 4 significant digits.
std::string FormatP(double p);

// A field of the CSV files: quoted when it holds a delimiter or a quote
// (a species name may).
std::string CsvField(const std::string& text);

// A resolution 10^exponent: "0.1", "10", or "1e-9" beyond six places.
std::string StepText(int exponent);

// What the false discovery rate envelope flags, for the summary: "IATSE at
// level 0.05: 3 of 40 points outside, their expected share of false
// discoveries at most 0.05 (index 7.471 of the simulations' rank
// envelopes, pi0 0.7106)"; `of` names the points (" radii", " points").
std::string FdrEnvelopeText(const FdrEnvelope& fdr, double alpha, const std::string& of);

std::string SummaryText(const TestReport& report);

// One row per point of the test: statistic, radius, observed, central,
// the pointwise band with its exits, then low, high and exit of every test
// with an envelope (erl, rank, mad, st, qdir), and of the false discovery
// rate envelope (fdr); with --composite then the plain and the corrected p
// of every test (erl_p, erl_p_corrected, ..., dclf_p, dclf_p_corrected),
// the same on every row.
std::string TableCsv(const TestReport& report);

// One row per point of the curves, tested or not: statistic, radius,
// in_test (1 when the test uses the point), observed, sim_1 .. sim_K for the
// first `simulations` simulated curves.
std::string CurvesCsv(const TestReport& report, int simulations);

// The envelope file of the chosen test for kalvor-plot (one statistic, a
// test with an envelope). An edge left open by a one-sided test is written
// as the lowest or highest value of any curve at that radius.
std::string EnvelopeFileText(const TestReport& report);

// With no simulation (--nsim 0) the observed curve alone: the summary with
// its value at every stage, the table (statistic, radius, observed) at the
// stages of the test, and the file for kalvor-plot (simulations 0, its
// envelope columns NA). The curves file is CurvesCsv(report, 0), with
// results.used the points of the test where the curve is defined.
std::string ObservedSummaryText(const TestReport& report);
std::string ObservedTableCsv(const TestReport& report);
std::string ObservedEnvelopeFileText(const TestReport& report);

}  // namespace kalvor::ktest
