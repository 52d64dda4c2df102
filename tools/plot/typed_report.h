// What the plot takes from kalvor's typed report: the run title; from the
// stage headers of a single-map run the radii with six decimals (the graph
// data file has only two) and its summary table; from an envelope run the
// number of simulated maps and its envelope rows. The tables let the plot
// tell whether a report belongs to the graph data it is given with.
#pragma once

#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/plot/graph_file.h"

namespace kalvor::plotter {

struct TypedReport {
  std::string title;                  // line 6 without its first blank and trailing blanks
  std::map<int, double> stage_radii;  // stage number -> radius
  bool envelope_run = false;          // the report of an envelope run (IA >= 2)
  int simulated_maps = 0;             // of an envelope run
  std::vector<SummaryRow> summary;    // the summary table of a single-map run
  std::vector<EnvelopeRow> envelope;  // the envelope of an envelope run
};

// Reads the report line by line. Throws GraphFileError when lines 1 to 3 are
// not empty, line 4 is not the report heading or there is no title line.
TypedReport ReadTypedReport(std::istream& in);
TypedReport ReadTypedReport(std::string_view text);

}  // namespace kalvor::plotter
