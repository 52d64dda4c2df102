#include "analysis/io/report.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "analysis/io/format.h"
#include "analysis/io/reader.h"

namespace kalvor::io {
namespace {

// Destinations of a record, in the order they are written.
constexpr int kConsole = 0;
constexpr int kReport = kUnitReport;
constexpr int kGraph = kUnitGraph;

void Emit(Channels& ch, std::initializer_list<int> dests, const std::vector<std::string>& records) {
  for (int d : dests) {
    if (d == kConsole)
      ch.console().WriteRecords(records);
    else
      ch.WriteRecords(d, records);
  }
}

void EmitLayout(Channels& ch, std::initializer_list<int> dests, const Layout& layout,
                std::initializer_list<Value> values) {
  Emit(ch, dests, FormatLayout(layout, std::span<const Value>(values.begin(), values.size())));
}

void EmitFree(Channels& ch, std::initializer_list<int> dests, std::initializer_list<Value> values) {
  Emit(ch, dests, FormatFree(std::span<const Value>(values.begin(), values.size())));
}

const Layout& HeadingLayout() {
  static const Layout layout = Layout::Parse(
      R"((///" INDIVIDUAL-CENTERED PATTERN ANALYSIS BY PROGRAM KALVOR "//1X,20A4//" INPUT PARAMETERS"/)"
      R"(" IA (=0 ACTUAL, =1 RAND. >1 CONF.e.) ",I5/" IFSUB =1 SUB, 0 FULL                ",I5/)"
      R"(" R (RADIUS) =                        ",F8.2/" SM (MAX. RADIUS) =                  ",F8.2/)"
      R"(" CR (INCREMENT) =                    ",F8.2/" IORD (INPUT-OUTPUT OPTION) =        ",I5/)"
      R"(" INIT (RANDOM SEED VALUE) = ",I26//" RANGE OF SAMPLED"," AREA"//)"
      R"(" HORIZONTAL COORDINATES",6X,2F12.4//" VERTICAL COORDINATES",8X,2F12.4//))");
  return layout;
}

}  // namespace

void WriteBanner(Channels& ch) {
  EmitFree(ch, {kConsole}, {std::string_view("****   TESS-LAB PROGRAM KALVOR - ver. JUL. 97   ****")});
  EmitFree(ch, {kConsole}, {std::string_view("****    INDIVIDUAL-CENTERED PATTERN ANALYSIS    ****")});
  EmitFree(ch, {kConsole}, {});
}

void WriteHeading(Channels& ch, const model::Params& p, const model::PointMap& map) {
  std::vector<Value> values;
  for (int c = 0; c < model::kTitleLength; c += 4) values.emplace_back(std::string_view(p.title).substr(c, 4));
  for (Value v : {Value(std::int64_t{p.ia}), Value(std::int64_t{p.ifsub}), Value(p.r), Value(p.sm), Value(p.cr),
                  Value(std::int64_t{p.iord}), Value(std::int64_t{p.init}), Value(map.xmin), Value(map.xmax),
                  Value(map.ymin), Value(map.ymax)})
    values.push_back(v);
  Emit(ch, {kReport}, FormatLayout(HeadingLayout(), values));

  EmitFree(ch, {kReport}, {std::string_view(" INPUT DATA READ FROM FILE "), std::string_view(p.fnin)});
  if (p.ia <= 1)
    EmitFree(ch, {kReport}, {std::string_view(" RANKED HOR.COORDINATES ARE IN FILE "), std::string_view(p.fnrank)});
  EmitFree(ch, {kReport}, {std::string_view(" TYPED OUTPUT SAVED IN FILE "), std::string_view(p.fntype)});
  EmitFree(ch, {kReport}, {std::string_view(" GRAPH DATA SAVED IN FILE "), std::string_view(p.fngraph)});
  EmitFree(ch, {kReport}, {});
  EmitFree(ch, {kReport}, {});
}

namespace {

// A one-line message to the console and then the report.
void WriteMessage(Channels& ch, std::string_view text) { EmitFree(ch, {kConsole, kReport}, {text}); }

}  // namespace

std::string_view LimitMessage(model::Limit limit) {
  switch (limit) {
    case model::Limit::kNone: break;
    case model::Limit::kSpeciesId: return " ID.VALUE OF SPECIES EXCEEDS LIMIT";
    case model::Limit::kIndividuals: return " NO. OF INDIVIDUALS EXCEEDS LIMIT";
    case model::Limit::kSpeciesCount: return " NO. OF SPECIES OR THE ID.VALUE EXCEEDS LIMIT";
    case model::Limit::kEmptyArea: return " RANGE OF SAMPLED AREA IS EMPTY";
    case model::Limit::kRankOrder: return " RANKED COORDINATES DO NOT FIT THE DATA";
    case model::Limit::kStages: return " NO. OF STAGES EXCEEDS LIMIT";
  }
  return "";
}

void WriteLimitMessage(Channels& ch, model::Limit limit) { WriteMessage(ch, LimitMessage(limit)); }

void WritePassLine(Channels& ch, std::int32_t isim) {
  EmitFree(ch, {kReport}, {});
  EmitFree(ch, {kConsole, kReport}, {std::string_view(" Simulated map "), std::int64_t{isim}});
  EmitFree(ch, {kReport}, {});
}

void WriteBasicStatistics(Channels& ch, const model::PointMap& map, std::span<const double> dens,
                          bool species_table) {
  static const Layout individuals = Layout::Parse(R"(("  NUMBER OF INDIVIDUALS=",I6))");
  static const Layout row = Layout::Parse("(I6,I12,F16.6)");
  EmitFree(ch, {kConsole, kReport}, {std::string_view(" BASIC STATISTICS")});
  EmitFree(ch, {kConsole, kReport}, {});
  EmitFree(ch, {kConsole, kReport}, {std::string_view(" NO. OF SPECIES=  "), std::int64_t{map.nsp}});
  EmitLayout(ch, {kReport, kConsole}, individuals, {std::int64_t{map.n}});
  EmitFree(ch, {kConsole, kReport},
           {std::string_view(" STUDY REGION="), map.area, std::string_view("  SQ. UNITS")});
  EmitFree(ch, {kConsole, kReport}, {});
  if (!species_table) return;
  EmitFree(ch, {kConsole, kReport}, {std::string_view(" SPECIES   FREQUENCY     DENSITY")});
  for (int k = 1; k <= map.nsp; ++k)
    EmitLayout(ch, {kConsole, kReport}, row, {std::int64_t{k}, std::int64_t{map.nf[k]}, dens[k]});
}

void WriteRankingUnderway(Channels& ch) { EmitFree(ch, {kConsole}, {std::string_view(" RANKING UNDERWAY")}); }

namespace {

std::vector<std::string> StageHeaderRecords(std::int32_t stage, double plot_size, double radius) {
  static const Layout layout = Layout::Parse(R"((/" STAGE ",I7,"  PLOT SIZE = ",F13.3,"  RADIUS =",F12.6/))");
  const Value values[] = {std::int64_t{stage}, plot_size, radius};
  return FormatLayout(layout, values);
}

}  // namespace

void WriteStageHeader(Channels& ch, std::int32_t stage, double plot_size, double radius) {
  Emit(ch, {kReport, kConsole}, StageHeaderRecords(stage, plot_size, radius));
}

void WritePlotsTooLarge(Channels& ch) { WriteMessage(ch, "PLOTS TOO LARGE"); }

StageBlock FormatStageBlock(std::int32_t stage, double plot_size, double radius, bool species_table,
                            std::int32_t nsp, std::span<const double> presence, std::span<const float> around,
                            std::span<const double> entropy) {
  static const Layout species_heading = Layout::Parse(
      R"((" SPECIES   PROBABILITY     EXP. No. SPECIES    ENTROPY"/"           OF PRESENCE                AROUND "/))");
  static const Layout species_row = Layout::Parse("(I6,F19.13,F11.2,F17.4)");
  StageBlock block;
  block.header = StageHeaderRecords(stage, plot_size, radius);
  if (!species_table) return block;
  block.species.reserve(static_cast<std::size_t>(nsp) + 1);
  block.species.push_back(FormatLayout(species_heading, {}));
  for (std::int32_t k = 1; k <= nsp; ++k) {
    const Value values[] = {std::int64_t{k}, presence[k], around[k], entropy[k]};
    block.species.push_back(FormatLayout(species_row, values));
  }
  return block;
}

void WriteStageBlock(Channels& ch, const StageBlock& block) {
  Emit(ch, {kReport, kConsole}, block.header);
  for (const std::vector<std::string>& records : block.species) Emit(ch, {kConsole, kReport}, records);
}

StageSummary FormatStageSummary(const model::SummaryRow& r, std::span<const float> contribution,
                                std::int32_t nsp) {
  static const Layout row = Layout::Parse("(I4,2X,F9.2,I7,1X,F10.4,F14.4,F14.4,F14.4)");
  static const Layout species_row = Layout::Parse("(I6,F9.2,8F8.2)");
  StageSummary out;
  const float mci = r.delta + r.expected;
  const Value values[] = {std::int64_t{r.t}, r.radius, std::int64_t{r.plots}, r.variance, mci, r.expected, r.delta};
  out.row = FormatLayout(row, values);
  for (int k1 = 1; k1 <= nsp; k1 += 8) {
    const int k2 = std::min(k1 + 7, nsp);
    std::vector<Value> chunk{std::int64_t{r.t}, r.radius};
    for (int k = k1; k <= k2; ++k) chunk.emplace_back(contribution[k]);
    out.species.push_back(FormatLayout(species_row, chunk));
  }
  return out;
}

void WriteSummaryHeading(Channels& ch) {
  static const Layout heading = Layout::Parse(
      R"((//"                            SUMMARY TABLE "//" Stage  Radius  # plots  Var (sp. #)     MCI        Exp(MCI)         Delta MCI"/))");
  EmitLayout(ch, {kConsole, kReport}, heading, {});
}

void WriteSummaryTables(Channels& ch, std::int32_t nsp, std::span<const StageSummary> stages) {
  static const Layout species_heading = Layout::Parse(
      R"((//"                    SUMMARY TABLE BY SPECIES"//" Stage   Radius          Species contributions to DELTA MCI"/))");
  static const Layout species_numbers = Layout::Parse("(15X,I6,7(I8))");

  for (const StageSummary& stage : stages) Emit(ch, {kGraph, kConsole, kReport}, stage.row);

  EmitLayout(ch, {kConsole, kReport}, species_heading, {});
  for (int k1 = 1, chunk = 0; k1 <= nsp; k1 += 8, ++chunk) {
    const int k2 = std::min(k1 + 7, nsp);
    std::vector<Value> numbers;
    for (int k = k1; k <= k2; ++k) numbers.emplace_back(std::int64_t{k});
    Emit(ch, {kGraph, kConsole, kReport}, FormatLayout(species_numbers, numbers));
    for (const StageSummary& stage : stages) Emit(ch, {kConsole, kGraph, kReport}, stage.species[chunk]);
    EmitFree(ch, {kConsole, kGraph, kReport}, {});
  }
}

void WriteEnvelope(Channels& ch, const model::RunState& s, std::int32_t stages) {
  static const Layout heading = Layout::Parse(
      R"((/" Confidence envelope for Delta MCI"//" No. of simulated maps = ",I8//" Stage    Radius       Min.         Max. "/))");
  static const Layout row = Layout::Parse("(I4,1X,3F12.4)");
  EmitLayout(ch, {kConsole, kReport}, heading, {std::int64_t{s.params.ia}});
  for (int st = 1; st <= stages; ++st) {
    const float radius = static_cast<float>(static_cast<double>(st - 1) * s.params.cr + s.r0);
    EmitLayout(ch, {kConsole, kGraph, kReport}, row,
               {std::int64_t{st}, radius, s.emin[st - 1], s.emax[st - 1]});
  }
}

void WriteStop(Channels& ch) {
  Console& console = ch.console();
  console.FinishLine();
  console.WriteRaw("Stop - Program terminated.\r\n");
  console.Flush();
}

namespace {

void AppendRecords(std::string& text, const std::vector<std::string>& records) {
  for (const auto& r : records) {
    text += r;
    text += "\r\n";
  }
}

}  // namespace

namespace {

// Right-justifies text of `length` characters in `width` columns at `out`
// (the text fits); returns the end.
char* RightJustified(char* out, const char* text, std::size_t length, std::size_t width) {
  std::memset(out, ' ', width - length);
  std::memcpy(out + width - length, text, length);
  return out + width;
}

// One plant record of the simulated map: the identifier in 11 columns after
// the leading blank, the positions in 16 each, as a free-form write lays
// them out. `x` and `y` receive the texts of the positions.
char* PlantRecord(char* out, std::int8_t species, float x, float y, std::string_view& x_text,
                  std::string_view& y_text) {
  char number[4];
  int value = species < 0 ? -species : species;
  std::size_t length = 0;
  do {
    number[3 - length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  if (species < 0) number[3 - length++] = '-';
  *out++ = ' ';
  out = RightJustified(out, number + 4 - length, length, 11);
  char text[16];
  const std::size_t x_length = WriteFreeFormReal(x, text);
  x_text = std::string_view(out + 16 - x_length, x_length);
  out = RightJustified(out, text, x_length, 16);
  const std::size_t y_length = WriteFreeFormReal(y, text);
  y_text = std::string_view(out + 16 - y_length, y_length);
  out = RightJustified(out, text, y_length, 16);
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

// A real in a free-form read: the value it gives the variable, or false
// when the read fails.
bool ReadBack(std::string_view text, float& value) {
  if (ReadFixedFreeFormReal(text, value)) return true;
  RecordReader reader{std::string(text)};
  const Target target[] = {&value};
  return reader.ReadFree(target) == kReadOk;
}

std::string SimulatedMapTextAndValues(const model::PointMap& map, std::span<float> x_back, std::span<float> y_back,
                                      bool* ok) {
  std::string text;
  const Value rectangle[] = {map.xmin, map.xmax, map.ymin, map.ymax};
  AppendRecords(text, FormatFree(rectangle));
  const std::size_t start = text.size();
  // A finite position takes at most 15 characters: every record has 46.
  constexpr std::size_t kRecord = 46;
  const bool finite = std::all_of(map.x.begin(), map.x.begin() + map.n, [](float v) { return std::isfinite(v); }) &&
                      std::all_of(map.y.begin(), map.y.begin() + map.n, [](float v) { return std::isfinite(v); });
  if (!finite) {
    for (int i = 0; i < map.n; ++i) {
      const Value plant[] = {std::int64_t{map.isp[i]}, map.x[i], map.y[i]};
      AppendRecords(text, FormatFree(plant));
    }
    if (ok) *ok = false;
  } else {
    text.resize(start + static_cast<std::size_t>(map.n) * kRecord);
    char* out = text.data() + start;
    bool read = true;
    for (int i = 0; i < map.n; ++i) {
      std::string_view x_text, y_text;
      out = PlantRecord(out, map.isp[i], map.x[i], map.y[i], x_text, y_text);
      if (ok) read = read && ReadBack(x_text, x_back[static_cast<std::size_t>(i)]) &&
                     ReadBack(y_text, y_back[static_cast<std::size_t>(i)]);
    }
    if (ok) *ok = read;
  }
  const Value end[] = {std::int64_t{0}};
  AppendRecords(text, FormatFree(end));
  return text;
}

}  // namespace

std::string RankOrderText(std::span<const std::int16_t> idx) {
  // Whole lines of 16 fields of 5 columns, the last line shorter; a value
  // that does not fit its field is written as the layout writes it.
  std::string text;
  if (idx.empty()) {
    AppendRecords(text, FormatLayout(Layout::Parse("(16I5)"), {}));
    return text;
  }
  text.reserve((idx.size() / 16 + 1) * 82);
  char field[5];
  for (std::size_t at = 0; at < idx.size(); ++at) {
    const int value = idx[at];
    if (value >= 0 && value <= 99999) {
      int rest = value, digit = 4;
      std::memset(field, ' ', sizeof field);
      do {
        field[digit--] = static_cast<char>('0' + rest % 10);
        rest /= 10;
      } while (rest > 0);
      text.append(field, sizeof field);
    } else {
      text += FormatInteger(value, 5);
    }
    if (at % 16 == 15 || at + 1 == idx.size()) text += "\r\n";
  }
  return text;
}

std::string SimulatedMapText(const model::PointMap& map) { return SimulatedMapTextAndValues(map, {}, {}, nullptr); }

std::string SimulatedMapText(const model::PointMap& map, std::span<float> x, std::span<float> y, bool& read) {
  return SimulatedMapTextAndValues(map, x, y, &read);
}

}  // namespace kalvor::io
