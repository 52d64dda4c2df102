#include "tools/plot/map_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "tools/common/line_reader.h"
#include "tools/common/text.h"
#include "tools/plot/file_kind.h"
#include "tools/plot/graph_file.h"
#include "tools/plot/species_table_file.h"

namespace kalvor::plotter {
namespace {

// The longest line kept: a grid row of 200 values in their shortest form
// takes about 5 KB, a row of the local file about 120 bytes.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
// The most of a file read: the local file of 250,000 plots at 5 radii takes
// about 120 MB.
constexpr std::size_t kMaxMapFileBytes = std::size_t{2} << 30;
// The most cells along a side of a grid: a raster drawn whole (kalvor-test
// writes 200).
constexpr long long kMaxGridSide = 20'000;

bool StartsWithLine(std::string_view text, std::string_view first) {
  return text.starts_with(first) &&
         (text.size() == first.size() || text[first.size()] == '\n' || text[first.size()] == '\r' ||
          (first == kLocalHeader && text[first.size()] == ','));
}

// The next line of the file, refused when it is cut, holds NUL bytes or
// the file goes on too long; false at its end.
bool NextLine(tools::LineReader& reader, const char* what) {
  if (!reader.Next()) return false;
  if (reader.bytes() > kMaxMapFileBytes) {
    throw GraphFileError(reader.number(), "more than " + std::to_string(kMaxMapFileBytes >> 20) + " MiB: not " + what);
  }
  if (reader.cut()) {
    throw GraphFileError(reader.number(), "a line longer than " + std::to_string(kMaxLineBytes) + " characters: not " + what);
  }
  if (reader.line().find('\0') != std::string_view::npos) {
    throw GraphFileError(reader.number(), std::string("the line holds NUL bytes: not ") + what);
  }
  return true;
}

std::string_view WithoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool ParseDouble(std::string_view text, double* value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(*value);
}

double Finite(std::string_view text, const std::string& what, long line) {
  double value = 0;
  if (!ParseDouble(text, &value)) throw GraphFileError(line, what + " " + QuotedField(text) + " is not a number");
  return value;
}

// The words of a line separated by blanks.
std::vector<std::string_view> Words(std::string_view line, std::size_t most) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size() && words.size() < most) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) break;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  // The rest after the last word counted: the name, blanks and all.
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (words.size() == most && at < line.size()) words.push_back(line.substr(at));
  return words;
}

long long Count(std::string_view text, const char* what, long line, long long most) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0 || value > most) {
    throw GraphFileError(line, std::string(what) + " " + QuotedField(text) + " is not a count from 0 to " +
                                   std::to_string(most));
  }
  return value;
}

}  // namespace

// ---- intensity ---------------------------------------------------------------

bool IsIntensityFile(std::string_view text) { return StartsWithLine(text, kIntensityHeader); }

IntensityFile ReadIntensityFile(std::istream& in) {
  constexpr const char* kWhat = "an intensity file of kalvor-test";
  tools::LineReader reader(in, kMaxLineBytes);
  if (!NextLine(reader, kWhat)) throw GraphFileError(0, "the file is empty");
  if (WithoutCr(reader.line()) != kIntensityHeader) {
    throw GraphFileError(1, std::string("not ") + kWhat + ": the first line should be " + std::string(kIntensityHeader));
  }
  IntensityFile file;
  std::size_t cells = 0;
  while (NextLine(reader, kWhat)) {
    const std::string_view line = WithoutCr(reader.line());
    if (line.empty()) continue;
    const long number = reader.number();
    // species K SIGMA PLANTS COLUMNS ROWS XMIN YMIN CELL NAME
    const std::vector<std::string_view> w = Words(line, 9);
    if (w.size() < 9 || w[0] != "species") {
      throw GraphFileError(number, "expected \"species K SIGMA PLANTS COLUMNS ROWS XMIN YMIN CELL NAME\"");
    }
    IntensityGrid g;
    g.id = std::string(w[1]);
    Count(w[1], "species", number, 1'000'000'000);
    g.sigma = Finite(w[2], "the bandwidth", number);
    g.plants = Count(w[3], "plants", number, 9'000'000'000'000'000LL);
    g.columns = static_cast<int>(Count(w[4], "columns", number, kMaxGridSide));
    g.rows = static_cast<int>(Count(w[5], "rows", number, kMaxGridSide));
    g.xmin = Finite(w[6], "xmin", number);
    g.ymin = Finite(w[7], "ymin", number);
    g.cell = Finite(w[8], "the cell", number);
    if (w.size() > 9) g.name = std::string(w[9]);
    if (g.columns == 0 || g.rows == 0 || !(g.cell > 0)) throw GraphFileError(number, "a grid without cells");
    cells += static_cast<std::size_t>(g.columns) * static_cast<std::size_t>(g.rows);
    if (cells > kMaxIntensityCells) {
      throw GraphFileError(number, "more than " + std::to_string(kMaxIntensityCells) + " cells in all: more than is drawn");
    }
    g.values.reserve(static_cast<std::size_t>(g.columns) * static_cast<std::size_t>(g.rows));
    for (int r = 0; r < g.rows; ++r) {
      if (!NextLine(reader, kWhat)) {
        throw GraphFileError(reader.number(), "the file ends after " + std::to_string(r) + " of the " +
                                                  std::to_string(g.rows) + " rows of species " + g.id);
      }
      const std::string_view row = WithoutCr(reader.line());
      int read = 0;
      std::size_t at = 0;
      while (at < row.size()) {
        while (at < row.size() && row[at] == ' ') ++at;
        if (at >= row.size()) break;
        std::size_t end = row.find(' ', at);
        if (end == std::string_view::npos) end = row.size();
        const double v = Finite(row.substr(at, end - at), "the intensity", reader.number());
        if (v < 0) throw GraphFileError(reader.number(), "a negative intensity");
        if (++read > g.columns) break;
        g.values.push_back(v);
        at = end;
      }
      if (read != g.columns) {
        throw GraphFileError(reader.number(), "a row of " + std::to_string(read > g.columns ? g.columns + 1 : read) +
                                                  (read > g.columns ? " or more" : "") + " values, not " +
                                                  std::to_string(g.columns));
      }
    }
    file.grids.push_back(std::move(g));
  }
  if (file.grids.empty()) throw GraphFileError(reader.number(), "no species' grid in the file");
  return file;
}

IntensityFile ReadIntensityFile(std::string_view text) {
  std::istringstream in{std::string(text)};
  return ReadIntensityFile(in);
}

// ---- local terms -------------------------------------------------------------

bool IsLocalFile(std::string_view text) { return StartsWithLine(text, kLocalHeader); }

LocalFile ReadLocalFile(std::istream& in) {
  constexpr const char* kWhat = "a local file of kalvor-test";
  tools::LineReader reader(in, kMaxLineBytes);
  if (!NextLine(reader, kWhat)) throw GraphFileError(0, "the file is empty");
  const std::string_view header = WithoutCr(reader.line());
  if (!IsLocalFile(header)) {
    throw GraphFileError(1, std::string("not ") + kWhat + ": the first line should begin " + std::string(kLocalHeader));
  }
  const std::size_t columns = CsvFields(header, 1).size();
  LocalFile file;
  while (NextLine(reader, kWhat)) {
    const std::string_view line = WithoutCr(reader.line());
    if (line.empty()) continue;
    const long number = reader.number();
    const std::vector<std::string> f = CsvFields(line, number);
    if (f.size() != columns) {
      throw GraphFileError(number, "a row of " + std::to_string(f.size()) + " fields, not " + std::to_string(columns));
    }
    Finite(f[4], "radius", number);
    if (file.radii.empty() || file.radii.back().radius != f[4]) {
      if (std::any_of(file.radii.begin(), file.radii.end(), [&](const LocalRadius& r) { return r.radius == f[4]; })) {
        throw GraphFileError(number, "radius " + tools::EscapeControls(f[4]) +
                                         " again after another radius: the rows are radius by radius");
      }
      file.radii.push_back({f[4], {}});
    }
    file.radii.back().plots.push_back({Finite(f[1], "x", number), Finite(f[2], "y", number),
                                       Finite(f[5], "information", number), Finite(f[6], "mci_part", number),
                                       Finite(f[7], "delta_part", number)});
  }
  if (file.radii.empty()) throw GraphFileError(reader.number(), "no plot in the file");
  return file;
}

LocalFile ReadLocalFile(std::string_view text) {
  std::istringstream in{std::string(text)};
  return ReadLocalFile(in);
}

// ---- the window --------------------------------------------------------------

WindowOutline RectangleOutline(const std::string& text) {
  std::vector<double> v;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    double value = 0;
    if (!ParseDouble(std::string_view(text).substr(at, comma - at), &value)) break;
    v.push_back(value);
    at = comma + 1;
  }
  if (v.size() != 4 || at <= text.size() || !(v[0] < v[1]) || !(v[2] < v[3])) {
    throw std::invalid_argument("wants XMIN,XMAX,YMIN,YMAX with XMIN < XMAX and YMIN < YMAX, got \"" + text + "\"");
  }
  return WindowOutline{v[0], v[1], v[2], v[3], {}};
}

WindowOutline ReadWindowOutline(std::string_view text) {
  if (RecogniseFile(text.substr(0, 4096)) == FileKind::kPointMap) {
    // The rectangle XMIN XMAX YMIN YMAX, separated by blanks or commas, with
    // kalvor's D exponents.
    std::string first(text.substr(0, text.find('\n')));
    for (char& c : first) {
      if (c == ',' || c == '\t' || c == '\r') c = ' ';
      if (c == 'D' || c == 'd') c = 'E';
    }
    std::vector<double> v;
    std::istringstream words(first);
    for (std::string word; words >> word && v.size() < 4;) {
      double value = 0;
      if (!ParseDouble(word, &value)) throw GraphFileError(1, "the rectangle " + QuotedField(word) + " is not a number");
      v.push_back(value);
    }
    if (v.size() < 4 || !(v[0] < v[1]) || !(v[2] < v[3])) throw GraphFileError(1, "the map's rectangle is empty");
    return WindowOutline{v[0], v[1], v[2], v[3], {}};
  }
  WindowOutline outline;
  try {
    outline.polygons = tools::ReadWindowRings(text);
  } catch (const tools::WindowTextError& e) {
    throw GraphFileError(0, std::string("neither a window file nor a point map: ") + e.what());
  }
  bool first = true;
  for (const tools::WindowPolygon& p : outline.polygons) {
    for (const tools::WindowVertex& v : p.outer) {
      if (!std::isfinite(v.x) || !std::isfinite(v.y)) throw GraphFileError(0, "a vertex is not finite");
      outline.xmin = first ? v.x : std::min(outline.xmin, v.x);
      outline.xmax = first ? v.x : std::max(outline.xmax, v.x);
      outline.ymin = first ? v.y : std::min(outline.ymin, v.y);
      outline.ymax = first ? v.y : std::max(outline.ymax, v.y);
      first = false;
    }
  }
  if (first || !(outline.xmin < outline.xmax) || !(outline.ymin < outline.ymax)) {
    throw GraphFileError(0, "the window has no area");
  }
  return outline;
}

}  // namespace kalvor::plotter
