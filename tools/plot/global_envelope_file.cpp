#include "tools/plot/global_envelope_file.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include "analysis/model/limits.h"
#include "tools/common/text.h"
#include "tools/plot/graph_file.h"
#include "tools/plot/text_lines.h"

namespace kalvor::plotter {
namespace {

constexpr std::string_view kHeader = "radius observed central pointwise_low pointwise_high global_low global_high exit";
constexpr std::string_view kVersion = "1";
// Lines of the file are short; the keys few.
constexpr std::size_t kLongestLine = 1000;
constexpr std::size_t kMaxKeys = 100;

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t begin = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > begin) fields.push_back(line.substr(begin, at - begin));
  }
  return fields;
}

double Number(std::string_view text, long line, const std::string& what) {
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value))
    throw GraphFileError(line, what + ": \"" + tools::EscapeControls(text) + "\" is not a number");
  return value;
}

const std::string& Required(const GlobalEnvelopeGraph& g, const std::string& key, long header_line) {
  const auto it = g.info.find(key);
  if (it == g.info.end()) throw GraphFileError(header_line, "the line \"# " + key + ": ...\" is missing before the header");
  return it->second;
}

// The rows after the header; `edge` reads the six columns of the central
// curve and the envelopes.
template <typename Edge>
void ReadRows(TextLines& lines, GlobalEnvelopeGraph& g, const Edge& edge) {
  for (; lines.Peek(); lines.Take()) {
    const long number = lines.number();
    if (suite::TrimBlanksAndTabs(lines.line()).empty()) continue;
    const std::vector<std::string_view> f = Fields(lines.line());
    if (f.size() != 8) throw GraphFileError(number, "a row has 8 fields, this one has " + std::to_string(f.size()));
    if (g.rows.size() == static_cast<std::size_t>(model::kMaxStages))
      throw GraphFileError(number, "more than " + std::to_string(model::kMaxStages) + " radii");
    GlobalEnvelopeRow row;
    row.radius = Number(f[0], number, "radius");
    row.observed = Number(f[1], number, "observed");
    row.central = edge(f[2], number, "central");
    row.pointwise_low = edge(f[3], number, "pointwise_low");
    row.pointwise_high = edge(f[4], number, "pointwise_high");
    row.global_low = edge(f[5], number, "global_low");
    row.global_high = edge(f[6], number, "global_high");
    if (f[7] != "1" && f[7] != "0" && f[7] != "-1")
      throw GraphFileError(number, "exit: \"" + tools::EscapeControls(f[7]) + "\" is none of 1, 0, -1");
    row.exit = f[7] == "1" ? 1 : f[7] == "-1" ? -1 : 0;
    if (!g.rows.empty() && row.radius < g.rows.back().radius)
      throw GraphFileError(number, "the radius is smaller than the one before");
    g.rows.push_back(row);
  }
}

}  // namespace

bool IsGlobalEnvelopeFile(std::string_view text) { return text.starts_with(kGlobalEnvelopeSignature); }

GlobalEnvelopeGraph ReadGlobalEnvelopeLines(TextLines& lines) {
  if (!lines.Peek() || !lines.line().starts_with(kGlobalEnvelopeSignature))
    throw GraphFileError(1, "not an envelope file of kalvor-test (\"# kalvor-test envelope 1\")");
  if (suite::TrimBlanksAndTabs(lines.line().substr(kGlobalEnvelopeSignature.size())) != kVersion)
    throw GraphFileError(1, "an envelope file of another version than 1: written by a newer kalvor-test?");
  lines.Take();

  GlobalEnvelopeGraph g;
  for (; lines.Peek() && lines.line().starts_with("#"); lines.Take()) {
    const std::string_view entry = suite::TrimBlanksAndTabs(lines.line().substr(1));
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos) throw GraphFileError(lines.number(), "a \"# key: value\" line was expected");
    if (g.info.size() == kMaxKeys) throw GraphFileError(lines.number(), "more than " + std::to_string(kMaxKeys) + " keys");
    g.info[std::string(suite::TrimBlanksAndTabs(entry.substr(0, colon)))] = std::string(suite::TrimBlanksAndTabs(entry.substr(colon + 1)));
  }
  const long header_line = lines.Peek() ? lines.number() : lines.number() + 1;
  if (!lines.Peek() || suite::TrimBlanksAndTabs(lines.line()) != kHeader)
    throw GraphFileError(header_line, "the header line \"" + std::string(kHeader) + "\" was expected");
  lines.Take();

  g.statistic = Required(g, "statistic", header_line);
  g.null_model = Required(g, "null", header_line);
  const double simulations = Number(Required(g, "simulations", header_line), header_line, "simulations");
  if (!(simulations >= 0 && simulations <= 1e9) || simulations != std::floor(simulations)) {
    throw GraphFileError(header_line, "simulations: \"" + tools::EscapeControls(g.info["simulations"]) +
                                          "\" is not a whole number of simulations");
  }
  g.simulations = static_cast<long>(simulations);
  const bool alone = g.simulations == 0;  // the observed curve, no test
  // An envelope column: a number, or NA for the observed curve alone.
  auto edge = [&](std::string_view text, long line, const std::string& what) {
    return alone && text == "NA" ? std::numeric_limits<double>::quiet_NaN() : Number(text, line, what);
  };
  if (alone) {
    // The observed curve alone: a file that names a test's outcome as well
    // contradicts itself.
    for (const char* key : {"test", "alpha", "p", "verdict"}) {
      if (g.info.count(key) != 0) {
        throw GraphFileError(header_line, std::string("simulations: 0 (the observed curve alone), but the file gives "
                                                      "the test's ") + key);
      }
    }
    ReadRows(lines, g, edge);
    if (g.rows.empty()) throw GraphFileError(header_line, "the file holds no radius");
    return g;
  }
  g.test = Required(g, "test", header_line);
  g.alpha = Number(Required(g, "alpha", header_line), header_line, "alpha");
  g.p = Number(Required(g, "p", header_line), header_line, "p");
  const std::string& verdict = Required(g, "verdict", header_line);
  if (verdict != "rejected" && verdict != "not rejected" && verdict != "undecided")
    throw GraphFileError(header_line, "verdict: \"" + tools::EscapeControls(verdict) +
                                          "\" is none of \"rejected\", \"not rejected\" and \"undecided\"");
  g.rejected = verdict == "rejected";
  g.verdict = verdict;

  ReadRows(lines, g, Number);
  if (g.rows.empty()) throw GraphFileError(header_line, "the file holds no radius");
  return g;
}

GlobalEnvelopeGraph ReadGlobalEnvelopeFile(std::istream& in) {
  TextLines lines(in, kLongestLine, "an envelope file of kalvor-test");
  return ReadGlobalEnvelopeLines(lines);
}

GlobalEnvelopeGraph ReadGlobalEnvelopeFile(std::string_view text) {
  std::istringstream in{std::string(text)};
  return ReadGlobalEnvelopeFile(in);
}

}  // namespace kalvor::plotter
