// Whether the files given together belong together: the legend to the
// species of the graph data, a typed report to its run.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/plot/graph_file.h"
#include "tools/plot/typed_report.h"

namespace kalvor::plotter {

// Warnings, each one line, when the legend names species the graph data
// does not have, or lacks species it has.
std::vector<std::string> LegendMisfits(const SingleMapGraph& graph, const std::map<int, std::string>& names);

// Whether a single-map run's report is of the run that wrote the graph data:
// its summary table is the graph data's, and its stage radii round to the
// graph data's. Empty when it fits; else why not.
std::optional<std::string> ReportMisfit(const SingleMapGraph& graph, const TypedReport& report);

// The same for an envelope run's report and its graph data.
std::optional<std::string> EnvelopeReportMisfit(const EnvelopeGraph& graph, const TypedReport& report);

}  // namespace kalvor::plotter
