// Fuzz target: kalvor-plot's reader of kalvor's typed report.
//
// Properties: a report that is read has a title of at most 256 bytes, stage
// radii of stages 1 to 300 that are finite, at most 300 rows in each table;
// it fits the graph data made of its own summary table, and that graph data
// with the report's title and radii draws as a well-formed SVG; a refused
// file names a line it has, in printable text.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/byte_source.h"
#include "tests/fuzz/plot_checks.h"
#include "tools/plot/figure.h"
#include "tools/plot/fit_check.h"
#include "tools/plot/typed_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kalvor;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = fuzz::ReadOrCheckRefusal(text, [](std::string_view t) { return plotter::ReadTypedReport(t); });
  if (!read) return 0;
  const plotter::TypedReport& report = *read;
  FUZZ_CHECK(report.title.size() <= 256, "title");
  for (const auto& [stage, radius] : report.stage_radii) {
    FUZZ_CHECK(stage >= 1 && stage <= 300 && std::isfinite(radius), "stage " + std::to_string(stage));
  }
  FUZZ_CHECK(report.summary.size() <= 300 && report.envelope.size() <= 300, "tables");
  FUZZ_CHECK(report.simulated_maps >= 0, "maps");
  if (report.summary.empty()) return 0;

  plotter::SingleMapGraph graph;
  graph.rows = report.summary;
  graph.species = {1};
  graph.contributions = {std::vector<double>(graph.rows.size(), 0.0)};
  FUZZ_CHECK(!plotter::ReportMisfit(graph, report), "the report does not fit its own summary table");
  plotter::PlotInput input;
  input.single_map = graph;
  input.title = report.title;
  input.report_radii = report.stage_radii;
  fuzz::CheckDraws(input);
  return 0;
}
