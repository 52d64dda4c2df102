#include "tools/plot/typed_report.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "analysis/model/limits.h"
#include "tools/common/text.h"
#include "tools/plot/graph_file.h"
#include "tools/plot/text_lines.h"

namespace kalvor::plotter {
namespace {

constexpr std::string_view kHeading = " INDIVIDUAL-CENTERED PATTERN ANALYSIS BY PROGRAM KALVOR";
constexpr long kHeadingLine = 4;
// Report lines have at most 81 characters; longer ones are no line of it.
constexpr std::size_t kLongestLine = 256;

// Stage header (/" STAGE ",I7,"  PLOT SIZE = ",F13.3,"  RADIUS =",F12.6/).
constexpr std::string_view kStage = " STAGE ";
constexpr std::string_view kRadiusLabel = "  RADIUS =";
constexpr std::size_t kRadiusLabelAt = 41;
constexpr std::size_t kRadiusAt = 51;
constexpr std::size_t kRadiusWidth = 12;

// The column headers before the summary table and the envelope rows.
constexpr std::string_view kSummaryHeader = " Stage  Radius  # plots  Var (sp. #)";
constexpr std::string_view kEnvelopeTitle = " Confidence envelope for Delta MCI";
constexpr std::string_view kMapsLabel = " No. of simulated maps = ";
constexpr std::string_view kEnvelopeHeader = " Stage    Radius       Min.         Max.";

template <typename T>
bool ParseWhole(std::string_view text, T* value) {
  text = suite::TrimBlanksAndTabs(text);
  const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool IsBlank(std::string_view line) { return suite::TrimBlanksAndTabs(line).empty(); }

// The rows of a table after its column header and one empty line, up to the
// next empty line; rows that do not read are left out.
template <typename Row, typename Read>
void ReadTable(TextLines& lines, std::vector<Row>* rows, Read read) {
  lines.Take();
  if (lines.Peek() && IsBlank(lines.line())) lines.Take();
  std::vector<Overflow> ignored;
  for (; lines.Peek() && !IsBlank(lines.line()); lines.Take()) {
    if (rows->size() == static_cast<std::size_t>(model::kMaxStages)) continue;
    try {
      rows->push_back(read(lines.line(), lines.number(), &ignored));
    } catch (const GraphFileError&) {
      // Not a row of the table.
    }
  }
}

}  // namespace

TypedReport ReadTypedReport(std::istream& in) {
  TextLines lines(in, kLongestLine, "a typed report of kalvor", false);
  // The line that is not what a report has there, or 0 when the file ends
  // before its heading.
  const auto not_a_report = [&](bool ended) {
    return GraphFileError(ended ? 0 : lines.number(), "not a typed report of kalvor: line 4 should be the heading \"" +
                                                          std::string(kHeading.substr(1)) + "\" after three empty lines");
  };
  for (long number = 1; number < kHeadingLine; ++number, lines.Take()) {
    if (!lines.Peek()) throw not_a_report(true);
    if (!IsBlank(lines.line())) throw not_a_report(false);
  }
  if (!lines.Peek()) throw not_a_report(true);
  if (!lines.line().starts_with(kHeading)) throw not_a_report(false);
  lines.Take();
  if (!lines.Peek()) throw GraphFileError(0, "the report ends before its title line");
  lines.Take();
  if (!lines.Peek()) throw GraphFileError(0, "the report ends before its title line");
  TypedReport report;
  const std::string_view title_line = lines.line();
  report.title = std::string(suite::TrimBlanksAndTabs(title_line.substr(title_line.empty() ? 0 : 1)));
  lines.Take();

  while (lines.Peek()) {
    const std::string_view line = lines.line();
    if (line.starts_with(kStage) && line.size() >= kRadiusAt + kRadiusWidth &&
        line.substr(kRadiusLabelAt, kRadiusLabel.size()) == kRadiusLabel) {
      int stage = 0;
      double radius = 0;
      if (ParseWhole(line.substr(kStage.size(), 7), &stage) && stage >= 1 && stage <= model::kMaxStages &&
          ParseWhole(line.substr(kRadiusAt, kRadiusWidth), &radius) && std::isfinite(radius)) {
        report.stage_radii[stage] = radius;
      }
    } else if (line.starts_with(kEnvelopeTitle)) {
      report.envelope_run = true;
    } else if (line.starts_with(kMapsLabel)) {
      int maps = 0;
      if (ParseWhole(line.substr(kMapsLabel.size()), &maps) && maps > 0) report.simulated_maps = maps;
    } else if (line.starts_with(kSummaryHeader)) {
      ReadTable(lines, &report.summary, ReadSummaryRow);
      continue;
    } else if (line.starts_with(kEnvelopeHeader)) {
      ReadTable(lines, &report.envelope, ReadEnvelopeRow);
      continue;
    }
    lines.Take();
  }
  return report;
}

TypedReport ReadTypedReport(std::string_view text) {
  std::istringstream in{std::string(text)};
  return ReadTypedReport(in);
}

}  // namespace kalvor::plotter
