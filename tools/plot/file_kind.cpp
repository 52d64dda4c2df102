#include "tools/plot/file_kind.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "tools/common/text.h"
#include "tools/plot/global_envelope_file.h"
#include "tools/plot/graph_file.h"
#include "tools/plot/map_files.h"
#include "tools/plot/species_table_file.h"

namespace kalvor::plotter {
namespace {

constexpr std::string_view kReportHeading = " INDIVIDUAL-CENTERED PATTERN ANALYSIS BY PROGRAM KALVOR";
constexpr std::string_view kIaLabel = " IA (=0 ACTUAL, =1 RAND. >1 CONF.e.) ";

std::vector<std::string_view> FirstLines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines = suite::SplitLines(text);
  if (lines.size() > count) lines.resize(count);
  return lines;
}

bool Blank(std::string_view line) { return suite::TrimBlanksAndTabs(line).empty(); }

// The free-form values of a line: separated by blanks, tabs or commas.
std::vector<std::string_view> Values(std::string_view line) {
  std::vector<std::string_view> values;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == ',')) ++at;
    const std::size_t begin = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != ',') ++at;
    if (at > begin) values.push_back(line.substr(begin, at - begin));
  }
  return values;
}

// A number as kalvor would write or read it in a free-form record.
bool IsNumber(std::string_view v) {
  if (v.empty()) return false;
  std::size_t digits = 0;
  for (const char c : v) {
    if (c >= '0' && c <= '9') ++digits;
    else if (c != '+' && c != '-' && c != '.' && c != 'E' && c != 'e' && c != 'D' && c != 'd') return false;
  }
  return digits > 0;
}

bool IsInteger(std::string_view v) {
  int value = 0;
  const std::string_view digits = v.starts_with('+') ? v.substr(1) : v;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return !digits.empty() && r.ec == std::errc() && r.ptr == digits.data() + digits.size();
}

bool AllNumbers(const std::vector<std::string_view>& values) {
  for (const std::string_view v : values) {
    if (!IsNumber(v)) return false;
  }
  return !values.empty();
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool HeaderNamesCoordinates(std::string_view header) {
  bool x = false, y = false;
  std::size_t at = 0;
  while (at <= header.size()) {
    const std::size_t end = header.find_first_of(",;\t", at);
    const std::string field = Lower(suite::TrimBlanksAndTabs(header.substr(at, end - at)));
    const std::string name = field.size() >= 2 && field.front() == '"' && field.back() == '"'
                                 ? field.substr(1, field.size() - 2)
                                 : field;
    x = x || name == "x";
    y = y || name == "y";
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return x && y;
}

bool IsSummaryRow(std::string_view line) {
  std::vector<Overflow> ignored;
  try {
    ReadSummaryRow(line, 1, &ignored);
    return true;
  } catch (const GraphFileError&) {
    return false;
  }
}

}  // namespace

FileKind RecogniseFile(std::string_view start) {
  if (start.starts_with("\x89PNG") || start.starts_with("%PDF") || start.starts_with("<svg") ||
      (start.starts_with("<?xml") && start.find("<svg") != std::string_view::npos)) {
    return FileKind::kPicture;
  }
  if (IsGlobalEnvelopeFile(start)) return FileKind::kGlobalEnvelope;
  if (start.starts_with("radius,observed,central")) return FileKind::kTestTable;
  if (IsSpeciesTableFile(start)) return FileKind::kSpeciesTable;
  if (IsDeparturesFile(start)) return FileKind::kDepartures;
  if (IsIntensityFile(start)) return FileKind::kIntensity;
  if (IsLocalFile(start)) return FileKind::kLocal;
  const std::vector<std::string_view> lines = FirstLines(start, 12);
  if (lines.empty()) return FileKind::kUnknown;
  if (lines.size() >= 4 && Blank(lines[0]) && Blank(lines[1]) && Blank(lines[2]) &&
      lines[3].starts_with(kReportHeading)) {
    int ia = 0;
    if (lines.size() >= 9 && lines[8].starts_with(kIaLabel)) {
      const std::string_view field = suite::TrimBlanksAndTabs(lines[8].substr(kIaLabel.size()));
      std::from_chars(field.data(), field.data() + field.size(), ia);
    }
    return ia >= 2 ? FileKind::kEnvelopeReport : FileKind::kTypedReport;
  }
  const std::string_view first = lines[0];
  if (Lower(first).starts_with("id\tspecies")) return FileKind::kLegend;
  if (IsSummaryRow(first)) return FileKind::kSingleMapGraph;
  if (IsEnvelopeRow(first)) return FileKind::kEnvelopeGraph;
  const std::vector<std::string_view> values = Values(first);
  if (lines.size() >= 2) {
    const std::vector<std::string_view> second = Values(lines[1]);
    // IA IORD INIT R SM CR, then IFSUB.
    if (values.size() >= 6 && AllNumbers(values) && second.size() == 1 && IsInteger(second[0])) {
      return FileKind::kParameterFile;
    }
    if (values.size() == 4 && AllNumbers(values) && second.size() >= 3 && IsInteger(second[0]) && AllNumbers(second)) {
      return FileKind::kPointMap;
    }
  }
  if (HeaderNamesCoordinates(first)) return FileKind::kPlantTable;
  return FileKind::kUnknown;
}

std::string WrongFileMessage(FileKind kind, FileRole role) {
  const bool fits = (role == FileRole::kGraph && (kind == FileKind::kSingleMapGraph || kind == FileKind::kEnvelopeGraph ||
                                                  kind == FileKind::kGlobalEnvelope || kind == FileKind::kSpeciesTable ||
                                                  kind == FileKind::kIntensity || kind == FileKind::kLocal)) ||
                    (role == FileRole::kWindow && kind == FileKind::kPointMap) ||
                    (role == FileRole::kEnvelope && kind == FileKind::kEnvelopeGraph) ||
                    (role == FileRole::kLegend && kind == FileKind::kLegend) ||
                    (role == FileRole::kDepartures && kind == FileKind::kDepartures) ||
                    (role == FileRole::kReport && (kind == FileKind::kTypedReport || kind == FileKind::kEnvelopeReport));
  if (fits || kind == FileKind::kUnknown) return "";
  switch (kind) {
    case FileKind::kTypedReport:
      return "this is a typed report of kalvor: plot its graph data file, and pass this one with --report";
    case FileKind::kEnvelopeReport:
      return "this is the typed report of an envelope run of kalvor: give its graph data file with --envelope, "
             "and pass this one with --report";
    case FileKind::kSingleMapGraph:
      return role == FileRole::kEnvelope
                 ? "this is the graph data of a single-map run, not of an envelope run (IA >= 2): give it first, "
                   "as GRAPH"
                 : "this is the graph data of a single-map run of kalvor: give it first, as GRAPH";
    case FileKind::kEnvelopeGraph:
      return "this is the graph data of an envelope run of kalvor: give it with --envelope (or alone, as GRAPH)";
    case FileKind::kGlobalEnvelope:
      return "this is an envelope file of kalvor-test, not the graph data of an envelope run of kalvor: plot it "
             "alone (kalvor-plot FILE)";
    case FileKind::kTestTable:
      return "this is the table of kalvor-test (its -o output): plot its envelope file (its --graph output)";
    case FileKind::kSpeciesTable:
      return "this is a species table of kalvor-test: plot it alone, as GRAPH (kalvor-plot FILE)";
    case FileKind::kDepartures:
      return "this is a departures file of kalvor-test: plot its species table, as GRAPH, and pass this one with "
             "--departures";
    case FileKind::kIntensity:
      return "this is an intensity file of kalvor-test: plot it alone, as GRAPH (kalvor-plot FILE)";
    case FileKind::kLocal:
      return "this is a local file of kalvor-test: plot it as GRAPH, with the map or window file of its test as "
             "--window-file";
    case FileKind::kLegend: return "this is a species legend: pass it with --legend";
    case FileKind::kPointMap:
      return "this is a point map: analyse it with kalvor, then plot the graph data file kalvor writes";
    case FileKind::kParameterFile:
      return "this is a parameter file of kalvor (SAMP.ST$): plot the graph data file named on its sixth line";
    case FileKind::kPlantTable:
      return "this is a table of plants: import it with kalvor-import, analyse the map with kalvor, then plot the "
             "graph data";
    case FileKind::kPicture: return "this is a picture, not a file of kalvor";
    case FileKind::kUnknown: break;
  }
  return "";
}

}  // namespace kalvor::plotter
