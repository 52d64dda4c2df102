#include "tools/plot/fit_check.h"

#include <cmath>

namespace kalvor::plotter {
namespace {

// Values read from the same printed field, asterisks (gaps) included.
bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

bool SameRow(const SummaryRow& a, const SummaryRow& b) {
  return a.stage == b.stage && Same(a.radius, b.radius) && Same(a.plots, b.plots) && Same(a.variance, b.variance) &&
         Same(a.mci, b.mci) && Same(a.exp_mci, b.exp_mci) && Same(a.delta_mci, b.delta_mci);
}

bool SameRow(const EnvelopeRow& a, const EnvelopeRow& b) {
  return a.stage == b.stage && Same(a.radius, b.radius) && Same(a.low, b.low) && Same(a.high, b.high);
}

std::string List(const std::vector<int>& ids) {
  std::string out;
  for (const int id : ids) out += (out.empty() ? "" : ", ") + std::to_string(id);
  return out;
}

std::string Stages(std::size_t n) { return std::to_string(n) + (n == 1 ? " stage" : " stages"); }

template <typename Row>
std::optional<std::string> TableMisfit(const std::vector<Row>& graph, const std::vector<Row>& report,
                                       const char* table) {
  if (report.size() != graph.size()) {
    return std::string("its ") + table + " has " + Stages(report.size()) + ", the graph data " + Stages(graph.size());
  }
  for (std::size_t s = 0; s < graph.size(); ++s) {
    if (!SameRow(graph[s], report[s])) {
      return std::string("its ") + table + " differs from the graph data at stage " + std::to_string(s + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> LegendMisfits(const SingleMapGraph& graph, const std::map<int, std::string>& names) {
  std::vector<std::string> warnings;
  std::vector<int> extra;
  for (const auto& [id, name] : names) {
    if (id > static_cast<int>(graph.species.size())) extra.push_back(id);
  }
  std::vector<int> missing;
  for (const int id : graph.species) {
    if (names.count(id) == 0) missing.push_back(id);
  }
  if (!extra.empty()) {
    warnings.push_back("the legend names " + std::to_string(names.size()) + " species, the graph data has " +
                       std::to_string(graph.species.size()) + ": species " + List(extra) +
                       " of the legend " + (extra.size() == 1 ? "is" : "are") + " not in it; is the legend of another map?");
  }
  if (!missing.empty() && !names.empty()) {
    warnings.push_back("species " + List(missing) + " of the graph data " + (missing.size() == 1 ? "is" : "are") +
                       " not in the legend: labelled by number");
  }
  return warnings;
}

std::optional<std::string> ReportMisfit(const SingleMapGraph& graph, const TypedReport& report) {
  if (!report.summary.empty() || report.stage_radii.empty()) {
    return TableMisfit(graph.rows, report.summary, "summary table");
  }
  // A report without its summary table (a run stopped by a limit): the radii.
  for (const SummaryRow& row : graph.rows) {
    const auto reported = report.stage_radii.find(row.stage);
    if (reported == report.stage_radii.end()) return "it has no stage " + std::to_string(row.stage);
    if (!std::isnan(row.radius) && std::fabs(reported->second - row.radius) > 0.005 + 1e-9) {
      return "its radius of stage " + std::to_string(row.stage) + " does not round to the graph data's";
    }
  }
  return std::nullopt;
}

std::optional<std::string> EnvelopeReportMisfit(const EnvelopeGraph& graph, const TypedReport& report) {
  return TableMisfit(graph.rows, report.envelope, "envelope");
}

}  // namespace kalvor::plotter
