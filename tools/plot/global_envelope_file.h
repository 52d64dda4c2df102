// Reading the envelope files of kalvor-test (its --graph output): the
// observed curve of a statistic against the radius, the mean of the
// simulated curves, the pointwise band and the global envelope of the test,
// with the test's p-value and verdict.
//
// The file is text. Its first line is "# kalvor-test envelope 1"; then lines
// "# key: value" (map, statistic, mode, null, test, simulations, seed,
// alpha, p, verdict; unknown keys are kept); then the header line
//   radius observed central pointwise_low pointwise_high global_low global_high exit
// and one line per radius with those eight fields separated by blanks, the
// exit being 1 above the global envelope, -1 below, 0 inside. A file of the
// observed curve alone (kalvor-test --nsim 0) has "simulations: 0", no
// test, alpha, p or verdict, and NA in the six columns of the envelopes.
#pragma once

#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kalvor::plotter {

struct GlobalEnvelopeRow {
  double radius = 0;
  double observed = 0;
  double central = 0;  // mean of the simulated curves
  double pointwise_low = 0;
  double pointwise_high = 0;
  double global_low = 0;
  double global_high = 0;
  int exit = 0;  // 1 above the global envelope, -1 below, 0 inside
};

struct GlobalEnvelopeGraph {
  std::map<std::string, std::string> info;  // every "# key: value" line
  std::string statistic;                    // "Delta MCI", "MCI", "contribution of species 2 to Delta MCI"
  std::string null_model;                   // csr, labels, torus
  std::string test;                         // erl, mad
  long simulations = 0;                     // 0: the observed curve alone, no envelope
  double alpha = 0;
  double p = 0;
  bool rejected = false;
  std::string verdict;  // "rejected", "not rejected", or "undecided" (a p-interval that spans alpha)
  std::vector<GlobalEnvelopeRow> rows;
};

// The first line that marks a kalvor-test envelope file.
inline constexpr std::string_view kGlobalEnvelopeSignature = "# kalvor-test envelope ";

// Whether the text begins like a kalvor-test envelope file.
bool IsGlobalEnvelopeFile(std::string_view text);

// Reads the file line by line. Throws GraphFileError (graph_file.h) with the
// line for a missing or unreadable key, a wrong header, a row that is not
// eight fields, a field that is not a number, radii out of order, more than
// 300 radii, or no row.
GlobalEnvelopeGraph ReadGlobalEnvelopeFile(std::istream& in);
GlobalEnvelopeGraph ReadGlobalEnvelopeFile(std::string_view text);

}  // namespace kalvor::plotter
