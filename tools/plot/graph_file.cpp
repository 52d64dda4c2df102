#include "tools/plot/graph_file.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>

#include "analysis/model/limits.h"
#include "tools/common/text.h"
#include "tools/plot/text_lines.h"

namespace kalvor::plotter {
namespace {

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

// Summary row (I4,2X,F9.2,I7,1X,F10.4,F14.4,F14.4,F14.4): 75 characters.
constexpr std::size_t kSummaryLength = 75;
// Species-number line (15X,I6,7(I8)) and contribution row (I6,F9.2,8F8.2).
constexpr std::size_t kSpeciesIndent = 15;
constexpr std::size_t kSpeciesPerChunk = 8;

// Envelope rows are (I4,1X,nF12.4). The columns after the stage number are
// named by a layout; a file with another number of fields (a later companion
// program's, say) becomes readable by adding its layout here.
enum class EnvelopeColumn { kRadius, kLow, kHigh };
struct EnvelopeLayout {
  std::size_t fields;
  EnvelopeColumn columns[3];
  const char* names[3];
};
constexpr EnvelopeLayout kEnvelopeLayouts[] = {
    {3, {EnvelopeColumn::kRadius, EnvelopeColumn::kLow, EnvelopeColumn::kHigh}, {"radius", "Min.", "Max."}},
};
constexpr std::size_t kEnvelopeStageWidth = 5;  // I4 and the blank
constexpr std::size_t kEnvelopeFieldWidth = 12;

const EnvelopeLayout* EnvelopeLayoutFor(std::string_view line) {
  if (line.size() <= kEnvelopeStageWidth || line[4] != ' ') return nullptr;
  if ((line.size() - kEnvelopeStageWidth) % kEnvelopeFieldWidth != 0) return nullptr;
  const std::size_t fields = (line.size() - kEnvelopeStageWidth) / kEnvelopeFieldWidth;
  for (const EnvelopeLayout& layout : kEnvelopeLayouts) {
    if (layout.fields == fields) return &layout;
  }
  return nullptr;
}

bool IsBlankLine(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

bool IsSpeciesLine(std::string_view line) {
  return line.size() > kSpeciesIndent && IsBlankLine(line.substr(0, kSpeciesIndent));
}

class LineReader {
 public:
  LineReader(std::string_view line, long number, std::vector<Overflow>* overflows)
      : line_(line), number_(number), overflows_(overflows) {}

  std::string_view Field(std::size_t begin, std::size_t width, const std::string& column) const {
    if (begin + width > line_.size()) {
      throw GraphFileError(number_, "the line ends before the column " + column);
    }
    return line_.substr(begin, width);
  }

  int Integer(std::size_t begin, std::size_t width, const std::string& column) const {
    const std::string_view text = suite::TrimBlanksAndTabs(Field(begin, width, column));
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
      throw GraphFileError(number_, "column " + column + ": \"" + tools::EscapeControls(text) + "\" is not a whole number");
    }
    return value;
  }

  // A real field; asterisks (the value did not fit) give a gap.
  double Real(std::size_t begin, std::size_t width, const std::string& column) const {
    const std::string_view field = Field(begin, width, column);
    if (field.find_first_not_of('*') == std::string_view::npos) {
      overflows_->push_back({number_, column});
      return kGap;
    }
    const std::string_view text = suite::TrimBlanksAndTabs(field);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) {
      throw GraphFileError(number_, "column " + column + ": \"" + tools::EscapeControls(text) + "\" is not a number");
    }
    return value;
  }

  void ExpectBlank(std::size_t begin, std::size_t width) const {
    if (!IsBlankLine(Field(begin, width, "separator"))) {
      throw GraphFileError(number_, "character " + std::to_string(begin + 1) + " should be a blank between fields");
    }
  }

 private:
  std::string_view line_;
  long number_;
  std::vector<Overflow>* overflows_;
};

void ExpectStage(int stage, int expected, long line) {
  if (stage != expected) {
    throw GraphFileError(line, "stage number " + std::to_string(stage) + " where " + std::to_string(expected) +
                                   " was expected");
  }
}

void ExpectRoomForAStage(std::size_t stages, long line) {
  if (stages >= static_cast<std::size_t>(model::kMaxStages)) {
    throw GraphFileError(line, "more than " + std::to_string(model::kMaxStages) + " stages: kalvor runs at most " +
                                   std::to_string(model::kMaxStages));
  }
}

bool SameRadius(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Graph data lines have at most 79 characters; a longer one is no line of it.
constexpr std::size_t kLongestLine = 200;

// A line holding only blanks at the very end of the file (kalvor's empty
// record after the last species chunk) ends the data; anywhere else it is
// what the caller says. Returns true when the data ended.
bool BlankAtTheEnd(TextLines& lines) {
  if (!IsBlankLine(lines.line())) return false;
  const long blank = lines.number();
  lines.Take();
  if (!lines.Peek()) return true;
  throw GraphFileError(blank, "an empty line inside the data");
}

EnvelopeGraph ReadEnvelope(TextLines& lines, std::vector<Overflow>* overflows) {
  EnvelopeGraph graph;
  const EnvelopeLayout* layout = EnvelopeLayoutFor(lines.line());
  while (lines.Peek()) {
    if (BlankAtTheEnd(lines)) break;
    const long number = lines.number();
    if (EnvelopeLayoutFor(lines.line()) != layout) {
      throw GraphFileError(number, "not an envelope row of " +
                                       std::to_string(kEnvelopeStageWidth + layout->fields * kEnvelopeFieldWidth) +
                                       " characters like the first line");
    }
    ExpectRoomForAStage(graph.rows.size(), number);
    EnvelopeRow row = ReadEnvelopeRow(lines.line(), number, overflows);
    ExpectStage(row.stage, static_cast<int>(graph.rows.size()) + 1, number);
    graph.rows.push_back(row);
    lines.Take();
  }
  return graph;
}

SingleMapGraph ReadSingleMap(TextLines& lines, std::vector<Overflow>* overflows) {
  SingleMapGraph graph;
  for (; lines.Peek() && !IsSpeciesLine(lines.line()); lines.Take()) {
    ExpectRoomForAStage(graph.rows.size(), lines.number());
    SummaryRow row = ReadSummaryRow(lines.line(), lines.number(), overflows);
    ExpectStage(row.stage, static_cast<int>(graph.rows.size()) + 1, lines.number());
    graph.rows.push_back(row);
  }

  // The species chunks: a species-number line, one line per summary row, a
  // line holding one blank.
  while (lines.Peek()) {
    const long chunk_line = lines.number();
    if (IsBlankLine(lines.line())) {
      lines.Take();
      if (!lines.Peek()) break;
      throw GraphFileError(chunk_line, "a species-number line (15 blanks, then the species numbers) was expected");
    }
    if (!IsSpeciesLine(lines.line())) {
      throw GraphFileError(chunk_line, "a species-number line (15 blanks, then the species numbers) was expected");
    }
    const std::string_view numbers = lines.line();
    const std::size_t count = (numbers.size() - kSpeciesIndent + 2) / 8;
    if (count == 0 || count > kSpeciesPerChunk || numbers.size() != kSpeciesIndent + 6 + 8 * (count - 1)) {
      throw GraphFileError(chunk_line, "a species-number line has up to 8 numbers in columns 16-21, then 8 columns each");
    }
    const LineReader species_reader(numbers, chunk_line, overflows);
    const std::size_t first = graph.species.size();
    for (std::size_t k = 0; k < count; ++k) {
      const int id = k == 0 ? species_reader.Integer(kSpeciesIndent, 6, "species number")
                            : species_reader.Integer(kSpeciesIndent + 6 + 8 * (k - 1), 8, "species number");
      if (id != static_cast<int>(first + k) + 1) {
        throw GraphFileError(chunk_line, "species number " + std::to_string(id) + " where " +
                                             std::to_string(first + k + 1) + " was expected");
      }
      if (id > model::kMaxSpecies) {
        throw GraphFileError(chunk_line, "species number " + std::to_string(id) + ": kalvor has at most " +
                                             std::to_string(model::kMaxSpecies) + " species");
      }
      graph.species.push_back(id);
      graph.contributions.emplace_back();
    }
    lines.Take();
    for (const SummaryRow& summary : graph.rows) {
      if (!lines.Peek() || IsBlankLine(lines.line())) {
        throw GraphFileError(lines.Peek() ? lines.number() : lines.number() + 1,
                             "the species chunk of line " + std::to_string(chunk_line) + " ends after " +
                                 std::to_string(summary.stage - 1) + " of " + std::to_string(graph.rows.size()) +
                                 " stages");
      }
      const long number = lines.number();
      const std::string_view line = lines.line();
      if (line.size() != kSpeciesIndent + 8 * count) {
        throw GraphFileError(number, "a row of " + std::to_string(count) + " species contributions has " +
                                         std::to_string(kSpeciesIndent + 8 * count) + " characters, this line has " +
                                         std::to_string(line.size()));
      }
      const LineReader reader(line, number, overflows);
      ExpectStage(reader.Integer(0, 6, "Stage"), summary.stage, number);
      if (!SameRadius(reader.Real(6, 9, "Radius"), summary.radius)) {
        throw GraphFileError(number, "the radius differs from the summary row of stage " + std::to_string(summary.stage));
      }
      for (std::size_t k = 0; k < count; ++k) {
        graph.contributions[first + k].push_back(
            reader.Real(kSpeciesIndent + 8 * k, 8, "species " + std::to_string(graph.species[first + k])));
      }
      lines.Take();
    }
    if (lines.Peek()) {
      if (!IsBlankLine(lines.line())) {
        throw GraphFileError(lines.number(), "more rows than the " + std::to_string(graph.rows.size()) +
                                                 " summary rows in the species chunk of line " +
                                                 std::to_string(chunk_line));
      }
      lines.Take();
    }
  }
  return graph;
}

}  // namespace

SummaryRow ReadSummaryRow(std::string_view text, long line, std::vector<Overflow>* overflows) {
  if (text.size() != kSummaryLength) {
    throw GraphFileError(line, "a summary row has 75 characters, this line has " + std::to_string(text.size()));
  }
  const LineReader reader(text, line, overflows);
  SummaryRow row;
  row.stage = reader.Integer(0, 4, "Stage");
  reader.ExpectBlank(4, 2);
  row.radius = reader.Real(6, 9, "Radius");
  row.plots = reader.Real(15, 7, "# plots");
  reader.ExpectBlank(22, 1);
  row.variance = reader.Real(23, 10, "Var (sp. #)");
  row.mci = reader.Real(33, 14, "MCI");
  row.exp_mci = reader.Real(47, 14, "Exp(MCI)");
  row.delta_mci = reader.Real(61, 14, "Delta MCI");
  return row;
}

bool IsEnvelopeRow(std::string_view text) { return EnvelopeLayoutFor(text) != nullptr; }

EnvelopeRow ReadEnvelopeRow(std::string_view text, long line, std::vector<Overflow>* overflows) {
  const EnvelopeLayout* layout = EnvelopeLayoutFor(text);
  if (layout == nullptr) throw GraphFileError(line, "not an envelope row (I4,1X,3F12.4) of 41 characters");
  const LineReader reader(text, line, overflows);
  EnvelopeRow row;
  row.stage = reader.Integer(0, 4, "stage");
  for (std::size_t f = 0; f < layout->fields; ++f) {
    const double value = reader.Real(kEnvelopeStageWidth + f * kEnvelopeFieldWidth, kEnvelopeFieldWidth, layout->names[f]);
    switch (layout->columns[f]) {
      case EnvelopeColumn::kRadius: row.radius = value; break;
      case EnvelopeColumn::kLow: row.low = value; break;
      case EnvelopeColumn::kHigh: row.high = value; break;
    }
  }
  return row;
}

GraphFile ReadGraphFile(std::istream& in) {
  TextLines lines(in, kLongestLine, "a graph data file of kalvor");
  GraphFile file;
  if (lines.Peek() && lines.line().starts_with(kGlobalEnvelopeSignature)) {
    file.kind = GraphKind::kGlobalEnvelope;
    file.global_envelope = ReadGlobalEnvelopeLines(lines);
    return file;
  }
  if (!lines.Peek()) throw GraphFileError(0, "the file holds no graph data (no radius stage was run?)");
  const std::string_view first = lines.line();
  if (first.size() == kSummaryLength || IsSpeciesLine(first)) {
    file.kind = GraphKind::kSingleMap;
    file.single_map = ReadSingleMap(lines, &file.overflows);
  } else if (EnvelopeLayoutFor(first) != nullptr) {
    file.kind = GraphKind::kEnvelope;
    file.envelope = ReadEnvelope(lines, &file.overflows);
  } else if (IsBlankLine(first)) {
    lines.Take();
    if (!lines.Peek()) throw GraphFileError(0, "the file holds no graph data (no radius stage was run?)");
    throw GraphFileError(1, "an empty first line: is this a graph data file of kalvor?");
  } else {
    throw GraphFileError(1, "neither a summary row of a single-map run (75 characters) nor an envelope row "
                            "(41 characters): is this a graph data file of kalvor?");
  }
  return file;
}

GraphFile ReadGraphFile(std::string_view text) {
  std::istringstream in{std::string(text)};
  return ReadGraphFile(in);
}

}  // namespace kalvor::plotter
