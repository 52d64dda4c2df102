#include "tools/plot/graph_file.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "common/text.h"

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
      throw GraphFileError(number_, "column " + column + ": \"" + std::string(text) + "\" is not a whole number");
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
      throw GraphFileError(number_, "column " + column + ": \"" + std::string(text) + "\" is not a number");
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

bool SameRadius(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

EnvelopeGraph ReadEnvelope(const std::vector<std::string_view>& lines, std::vector<Overflow>* overflows) {
  EnvelopeGraph graph;
  const EnvelopeLayout* layout = EnvelopeLayoutFor(lines.front());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const long number = static_cast<long>(i) + 1;
    if (IsBlankLine(lines[i]) && i + 1 == lines.size()) break;
    if (EnvelopeLayoutFor(lines[i]) != layout) {
      throw GraphFileError(number, "not an envelope row of " + std::to_string(kEnvelopeStageWidth + layout->fields * kEnvelopeFieldWidth) +
                                       " characters like the first line");
    }
    const LineReader reader(lines[i], number, overflows);
    EnvelopeRow row;
    row.stage = reader.Integer(0, 4, "stage");
    ExpectStage(row.stage, static_cast<int>(graph.rows.size()) + 1, number);
    for (std::size_t f = 0; f < layout->fields; ++f) {
      const double value = reader.Real(kEnvelopeStageWidth + f * kEnvelopeFieldWidth, kEnvelopeFieldWidth, layout->names[f]);
      switch (layout->columns[f]) {
        case EnvelopeColumn::kRadius: row.radius = value; break;
        case EnvelopeColumn::kLow: row.low = value; break;
        case EnvelopeColumn::kHigh: row.high = value; break;
      }
    }
    graph.rows.push_back(row);
  }
  return graph;
}

SingleMapGraph ReadSingleMap(const std::vector<std::string_view>& lines, std::vector<Overflow>* overflows) {
  SingleMapGraph graph;
  std::size_t i = 0;
  for (; i < lines.size() && !IsSpeciesLine(lines[i]); ++i) {
    const long number = static_cast<long>(i) + 1;
    if (lines[i].size() != kSummaryLength) {
      throw GraphFileError(number, "a summary row has 75 characters, this line has " + std::to_string(lines[i].size()));
    }
    const LineReader reader(lines[i], number, overflows);
    SummaryRow row;
    row.stage = reader.Integer(0, 4, "Stage");
    ExpectStage(row.stage, static_cast<int>(graph.rows.size()) + 1, number);
    reader.ExpectBlank(4, 2);
    row.radius = reader.Real(6, 9, "Radius");
    row.plots = reader.Real(15, 7, "# plots");
    reader.ExpectBlank(22, 1);
    row.variance = reader.Real(23, 10, "Var (sp. #)");
    row.mci = reader.Real(33, 14, "MCI");
    row.exp_mci = reader.Real(47, 14, "Exp(MCI)");
    row.delta_mci = reader.Real(61, 14, "Delta MCI");
    graph.rows.push_back(row);
  }

  // The species chunks: a species-number line, one line per summary row, a
  // line holding one blank.
  while (i < lines.size()) {
    const long chunk_line = static_cast<long>(i) + 1;
    if (IsBlankLine(lines[i]) && i + 1 == lines.size()) break;
    if (!IsSpeciesLine(lines[i])) {
      throw GraphFileError(chunk_line, "a species-number line (15 blanks, then the species numbers) was expected");
    }
    const std::string_view numbers = lines[i];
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
      graph.species.push_back(id);
      graph.contributions.emplace_back();
    }
    ++i;
    for (const SummaryRow& summary : graph.rows) {
      const long number = static_cast<long>(i) + 1;
      if (i >= lines.size() || IsBlankLine(lines[i])) {
        throw GraphFileError(number, "the species chunk of line " + std::to_string(chunk_line) + " ends after " +
                                         std::to_string(summary.stage - 1) + " of " +
                                         std::to_string(graph.rows.size()) + " stages");
      }
      if (lines[i].size() != kSpeciesIndent + 8 * count) {
        throw GraphFileError(number, "a row of " + std::to_string(count) + " species contributions has " +
                                         std::to_string(kSpeciesIndent + 8 * count) + " characters, this line has " +
                                         std::to_string(lines[i].size()));
      }
      const LineReader reader(lines[i], number, overflows);
      ExpectStage(reader.Integer(0, 6, "Stage"), summary.stage, number);
      if (!SameRadius(reader.Real(6, 9, "Radius"), summary.radius)) {
        throw GraphFileError(number, "the radius differs from the summary row of stage " + std::to_string(summary.stage));
      }
      for (std::size_t k = 0; k < count; ++k) {
        graph.contributions[first + k].push_back(
            reader.Real(kSpeciesIndent + 8 * k, 8, "species " + std::to_string(graph.species[first + k])));
      }
      ++i;
    }
    if (i < lines.size()) {
      if (!IsBlankLine(lines[i])) {
        throw GraphFileError(static_cast<long>(i) + 1, "more rows than the " + std::to_string(graph.rows.size()) +
                                                           " summary rows in the species chunk of line " +
                                                           std::to_string(chunk_line));
      }
      ++i;
    }
  }
  return graph;
}

}  // namespace

GraphFile ReadGraphFile(std::string_view text) {
  if (IsGlobalEnvelopeFile(text)) {
    GraphFile file;
    file.kind = GraphKind::kGlobalEnvelope;
    file.global_envelope = ReadGlobalEnvelopeFile(text);
    return file;
  }
  std::vector<std::string_view> lines = suite::SplitLines(text);
  // A DOS end-of-file mark after the last line is no line of data.
  if (!lines.empty() && lines.back() == "\x1A") lines.pop_back();
  if (lines.empty() || (lines.size() == 1 && IsBlankLine(lines[0]))) {
    throw GraphFileError(0, "the file holds no graph data (no radius stage was run?)");
  }
  GraphFile file;
  const std::string_view first = lines.front();
  if (first.size() == kSummaryLength || IsSpeciesLine(first)) {
    file.kind = GraphKind::kSingleMap;
    file.single_map = ReadSingleMap(lines, &file.overflows);
  } else if (EnvelopeLayoutFor(first) != nullptr) {
    file.kind = GraphKind::kEnvelope;
    file.envelope = ReadEnvelope(lines, &file.overflows);
  } else {
    throw GraphFileError(1, "neither a summary row of a single-map run (75 characters) nor an envelope row "
                            "(41 characters): is this a graph data file of kalvor?");
  }
  return file;
}

}  // namespace kalvor::plotter
