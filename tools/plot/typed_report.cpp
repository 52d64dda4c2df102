#include "tools/plot/typed_report.h"

#include <charconv>
#include <cmath>

#include "common/text.h"
#include "tools/plot/graph_file.h"

namespace kalvor::plotter {
namespace {

constexpr std::string_view kHeading = " INDIVIDUAL-CENTERED PATTERN ANALYSIS BY PROGRAM KALVOR";
constexpr std::size_t kHeadingLine = 4;
constexpr std::size_t kTitleLine = 6;

// Stage header (/" STAGE ",I7,"  PLOT SIZE = ",F13.3,"  RADIUS =",F12.6/).
constexpr std::string_view kStage = " STAGE ";
constexpr std::string_view kRadiusLabel = "  RADIUS =";
constexpr std::size_t kRadiusLabelAt = 41;
constexpr std::size_t kRadiusAt = 51;
constexpr std::size_t kRadiusWidth = 12;

template <typename T>
bool ParseWhole(std::string_view text, T* value) {
  text = suite::TrimBlanksAndTabs(text);
  const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

TypedReport ReadTypedReport(std::string_view text) {
  const std::vector<std::string_view> lines = suite::SplitLines(text);
  if (lines.size() < kHeadingLine || !lines[kHeadingLine - 1].starts_with(kHeading)) {
    throw GraphFileError(static_cast<long>(kHeadingLine),
                         "not a typed report of kalvor: line 4 should be the heading \"" + std::string(kHeading.substr(1)) + "\"");
  }
  if (lines.size() < kTitleLine) throw GraphFileError(static_cast<long>(kTitleLine), "the report ends before its title line");
  TypedReport report;
  const std::string_view title_line = lines[kTitleLine - 1];
  report.title = std::string(suite::TrimBlanksAndTabs(title_line.substr(title_line.empty() ? 0 : 1)));

  for (const std::string_view line : lines) {
    if (!line.starts_with(kStage) || line.size() < kRadiusAt + kRadiusWidth ||
        line.substr(kRadiusLabelAt, kRadiusLabel.size()) != kRadiusLabel) {
      continue;
    }
    int stage = 0;
    double radius = 0;
    if (ParseWhole(line.substr(kStage.size(), 7), &stage) && ParseWhole(line.substr(kRadiusAt, kRadiusWidth), &radius) &&
        std::isfinite(radius)) {
      report.stage_radii[stage] = radius;
    }
  }
  return report;
}

}  // namespace kalvor::plotter
