#include "tools/import/point_import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>

#include "analysis/model/limits.h"
#include "tools/common/text.h"
#include "tools/import/species_order.h"

namespace kalvor::importer {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The name that two species names share when they differ only by case or
// blanks.
std::string LooseName(std::string_view name) {
  std::string out;
  for (const char c : Lower(name)) {
    if (c != ' ' && c != '\t') out.push_back(c);
  }
  return out;
}

// A hint for a header that is one field holding another delimiter: the
// table was read with the wrong one.
std::string DelimiterHint(const CsvRow& header, char delimiter) {
  if (header.fields.size() != 1) return "";
  const std::string& only = header.fields[0];
  if (delimiter != ';' && only.find(';') != std::string::npos) {
    return "; the header holds semicolons: give -d ';' (and --decimal-comma when the numbers are written like 2,5)";
  }
  if (delimiter != '\t' && only.find('\t') != std::string::npos) return "; the header holds tabs: give -d tab";
  if (delimiter != ',' && only.find(',') != std::string::npos) return "; the header holds commas: leave out -d";
  return "";
}

// Finds a column by its header name: the exact name first, else the one name
// that matches without regard to case.
std::size_t FindColumn(const CsvRow& header, const std::string& name, const char* role, char delimiter) {
  const auto& f = header.fields;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (suite::TrimBlanksAndTabs(f[i]) == name) return i;
  }
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (Lower(suite::TrimBlanksAndTabs(f[i])) == Lower(name)) {
      if (found) {
        throw InputError(header.line, "two columns are named like \"" + tools::EscapeControls(name) + "\"");
      }
      found = i;
    }
  }
  if (!found) {
    std::string names;
    for (const std::string& n : f) names += (names.empty() ? "" : ", ") + std::string(suite::TrimBlanksAndTabs(n));
    throw InputError(header.line, "no column \"" + tools::EscapeControls(name) + "\" for the " + role +
                                      " in the header (it has: " + tools::EscapeControls(names) + ")" +
                                      DelimiterHint(header, delimiter));
  }
  return *found;
}

Coordinate ReadCoordinate(const CsvRow& row, std::size_t column, const std::string& name, bool decimal_comma) {
  std::string why;
  std::optional<Coordinate> c = ParseCoordinate(row.fields[column], &why, decimal_comma);
  if (!c) throw InputError(row.line, "column \"" + tools::EscapeControls(name) + "\": " + why);
  return *c;
}

// A species name goes into the tab-separated legend, one line per species.
void CheckSpeciesName(const CsvRow& row, std::string_view name, const std::string& column) {
  const std::string shown = "column \"" + tools::EscapeControls(column) + "\": ";
  if (name.empty()) throw InputError(row.line, shown + "empty species name");
  if (name.size() > kLongestSpeciesName) {
    throw InputError(row.line, shown + "a species name of more than " + std::to_string(kLongestSpeciesName) +
                                   " characters");
  }
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      throw InputError(row.line, shown + "the species name holds a tab, line break or other control character");
    }
  }
}

bool BlankRow(const CsvRow& row) {
  return std::all_of(row.fields.begin(), row.fields.end(),
                     [](const std::string& f) { return suite::TrimBlanksAndTabs(f).empty(); });
}

bool Outside(const Plant& p, const std::array<Coordinate, 4>& w) {
  return Compare(p.x.exact, w[0].exact) < 0 || Compare(p.x.exact, w[1].exact) > 0 ||
         Compare(p.y.exact, w[2].exact) < 0 || Compare(p.y.exact, w[3].exact) > 0;
}

void Measure(const Coordinate& c, long line, const char* what, LargestMove* largest) {
  const double distance = std::fabs(static_cast<double>(c.value) - ToDouble(c.exact));
  if (distance > largest->distance) *largest = LargestMove{distance, line, what, PlainText(c.exact), c.value};
}

LargestMove LargestMoveOf(const std::array<Coordinate, 4>& rectangle, const std::vector<Plant>& plants) {
  LargestMove largest;
  static constexpr const char* kEdges[] = {"XMIN", "XMAX", "YMIN", "YMAX"};
  for (std::size_t i = 0; i < 4; ++i) Measure(rectangle[i], 0, kEdges[i], &largest);
  for (const Plant& p : plants) {
    Measure(p.x, p.line, "x", &largest);
    Measure(p.y, p.line, "y", &largest);
  }
  return largest;
}

Coordinate Shifted(const Coordinate& c, const Decimal& offset, long line) {
  std::string why;
  std::optional<Coordinate> shifted = ShiftedCoordinate(c, offset, &why);
  if (!shifted) throw InputError(line, "shifted to the rectangle's corner, " + why);
  return *shifted;
}

// Moves the map to the rectangle's lower-left corner.
void ShiftToCorner(PointMap* map) {
  const std::array<Decimal, 2> offset = {map->rectangle[0].exact, map->rectangle[2].exact};
  for (std::size_t i = 0; i < 4; ++i) map->rectangle[i] = Shifted(map->rectangle[i], offset[i / 2], 0);
  for (Plant& p : map->plants) {
    p.x = Shifted(p.x, offset[0], p.line);
    p.y = Shifted(p.y, offset[1], p.line);
  }
  map->offset = offset;
}

std::array<Coordinate, 4> BoundingBox(const std::vector<Plant>& plants) {
  Coordinate xmin = plants.front().x, xmax = xmin;
  Coordinate ymin = plants.front().y, ymax = ymin;
  for (const Plant& p : plants) {
    if (Compare(p.x.exact, xmin.exact) < 0) xmin = p.x;
    if (Compare(p.x.exact, xmax.exact) > 0) xmax = p.x;
    if (Compare(p.y.exact, ymin.exact) < 0) ymin = p.y;
    if (Compare(p.y.exact, ymax.exact) > 0) ymax = p.y;
  }
  return {xmin, xmax, ymin, ymax};
}

}  // namespace

std::optional<char> ParseDelimiter(std::string_view text) {
  if (text == "tab" || text == "\\t" || text == "\t") return '\t';
  if (text.size() != 1) return std::nullopt;
  return text[0];
}

std::array<Coordinate, 4> ParseWindow(const std::string& text) {
  std::array<Coordinate, 4> w;
  std::string_view rest = text;
  static constexpr const char* kNames[] = {"XMIN", "XMAX", "YMIN", "YMAX"};
  const std::string shown = tools::EscapeControls(text);
  for (int i = 0; i < 4; ++i) {
    const auto comma = rest.find(',');
    if ((i < 3) == (comma == std::string_view::npos)) {
      throw InputError(0, "--window wants four numbers XMIN,XMAX,YMIN,YMAX, got \"" + shown + "\"");
    }
    std::string why;
    std::optional<Coordinate> c = ParseCoordinate(rest.substr(0, comma), &why);
    if (!c) throw InputError(0, std::string("--window ") + kNames[i] + ": " + why);
    w[static_cast<std::size_t>(i)] = *c;
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  if (Compare(w[0].exact, w[1].exact) >= 0 || Compare(w[2].exact, w[3].exact) >= 0) {
    throw InputError(0, "--window must have XMIN < XMAX and YMIN < YMAX, got \"" + shown + "\"");
  }
  return w;
}

PointMap BuildPointMap(const std::function<bool(CsvRow&)>& next_row, const ImportOptions& options) {
  CsvRow header;
  if (!next_row(header)) throw InputError(0, "the table is empty: a header row is needed");
  const std::size_t x_col = FindColumn(header, options.x_column, "horizontal coordinate", options.delimiter);
  const std::size_t y_col = FindColumn(header, options.y_column, "vertical coordinate", options.delimiter);
  const std::size_t sp_col = FindColumn(header, options.species_column, "species", options.delimiter);
  const std::size_t needed = std::max({x_col, y_col, sp_col}) + 1;
  PointMap map;
  std::vector<std::string> names;  // species names by id - 1, first appearance order
  std::map<std::string, int, std::less<>> id_of;
  std::map<std::string, std::pair<std::string, long>, std::less<>> loose_names;  // first name and its line
  CsvRow row;
  while (next_row(row)) {
    if (BlankRow(row)) continue;
    if (row.fields.size() < needed) {
      throw InputError(row.line, "the row has " + std::to_string(row.fields.size()) + " fields, " +
                                     std::to_string(needed) + " are needed for the columns \"" +
                                     tools::EscapeControls(options.x_column) + "\", \"" +
                                     tools::EscapeControls(options.y_column) + "\" and \"" +
                                     tools::EscapeControls(options.species_column) + "\"");
    }
    Plant plant;
    plant.line = row.line;
    plant.x = ReadCoordinate(row, x_col, options.x_column, options.decimal_comma);
    plant.y = ReadCoordinate(row, y_col, options.y_column, options.decimal_comma);
    const std::string_view name = suite::TrimBlanksAndTabs(row.fields[sp_col]);
    CheckSpeciesName(row, name, options.species_column);
    if (options.window && Outside(plant, *options.window)) {
      if (!options.drop_outside) {
        throw InputError(row.line, "the plant at " + plant.x.text + ", " + plant.y.text +
                                       " lies outside the window (use --drop-outside to leave such plants out)");
      }
      ++map.dropped_outside;
      continue;
    }
    auto known = id_of.find(name);
    if (known == id_of.end()) {
      if (options.kalvor_limits && static_cast<int>(names.size()) == model::kMaxSpecies) {
        throw InputError(row.line, "more than " + std::to_string(model::kMaxSpecies) + " species (kalvor's limit); \"" +
                                       tools::EscapeControls(name) + "\" would be species number " +
                                       std::to_string(model::kMaxSpecies + 1));
      }
      const auto [alike, first] = loose_names.try_emplace(LooseName(name), std::string(name), row.line);
      if (!first) {
        map.warnings.push_back("the species \"" + tools::EscapeControls(name) + "\" (line " +
                               std::to_string(row.line) + ") and \"" + tools::EscapeControls(alike->second.first) +
                               "\" (line " + std::to_string(alike->second.second) +
                               ") differ only by case or blanks: they are imported as two species");
      }
      names.emplace_back(name);
      known = id_of.emplace(std::string(name), static_cast<int>(names.size())).first;
    }
    if (options.kalvor_limits && static_cast<int>(map.plants.size()) == model::kMaxIndividuals) {
      throw InputError(row.line, "more than " + std::to_string(model::kMaxIndividuals) + " plants (kalvor's limit)");
    }
    plant.species = known->second;
    map.plants.push_back(std::move(plant));
  }
  if (map.plants.empty()) throw InputError(0, "the table holds no plant");

  const std::vector<int> order = SpeciesOrder(names, options.sort_species);
  std::vector<int> new_id(names.size() + 1);
  for (std::size_t i = 0; i < order.size(); ++i) {
    new_id[static_cast<std::size_t>(order[i])] = static_cast<int>(i + 1);
    map.species.push_back(Species{static_cast<int>(i + 1), names[static_cast<std::size_t>(order[i] - 1)], 0});
  }
  for (Plant& p : map.plants) {
    p.species = new_id[static_cast<std::size_t>(p.species)];
    ++map.species[static_cast<std::size_t>(p.species - 1)].count;
  }

  if (options.window) {
    map.rectangle = *options.window;
  } else {
    map.rectangle_from_plants = true;
    map.rectangle = BoundingBox(map.plants);
    if (Compare(map.rectangle[0].exact, map.rectangle[1].exact) >= 0 ||
        Compare(map.rectangle[2].exact, map.rectangle[3].exact) >= 0) {
      throw InputError(0, "the plants span no area (all on one line); give the rectangle with --window");
    }
  }

  // kalvor holds every coordinate in single precision. Far from the origin
  // (projected coordinates) that moves plants by a good part of a metre;
  // the statistics depend only on the positions relative to each other, so
  // the map is moved to the rectangle's corner, where single precision
  // holds them all but exactly.
  const auto& r = map.rectangle;
  const double side = std::fmin(ToDouble(Subtract(r[1].exact, r[0].exact)), ToDouble(Subtract(r[3].exact, r[2].exact)));
  map.unshifted_move = LargestMoveOf(map.rectangle, map.plants);
  map.map_move = map.unshifted_move;
  if (!options.keep_coordinates && map.unshifted_move.distance > kNegligibleMove * side) {
    ShiftToCorner(&map);
    map.map_move = LargestMoveOf(map.rectangle, map.plants);
  }
  if (!(r[0].value < r[1].value) || !(r[2].value < r[3].value)) {
    throw InputError(0, "in single precision the rectangle " + r[0].text + " " + r[1].text + " " + r[2].text + " " +
                            r[3].text + " has no area");
  }
  return map;
}

PointMap BuildPointMap(const std::vector<CsvRow>& rows, const ImportOptions& options) {
  std::size_t next = 0;
  return BuildPointMap(
      [&](CsvRow& row) {
        if (next == rows.size()) return false;
        row = rows[next++];
        return true;
      },
      options);
}

std::string PointMapText(const PointMap& map) {
  std::string out;
  out.reserve(32 * (map.plants.size() + 2));
  const auto& r = map.rectangle;
  out.append(r[0].text).append(" ").append(r[1].text).append(" ");
  out.append(r[2].text).append(" ").append(r[3].text).append(kLineEnd);
  for (const Plant& p : map.plants) {
    out.append(std::to_string(p.species)).append(" ").append(p.x.text).append(" ").append(p.y.text).append(kLineEnd);
  }
  out.append("0").append(kLineEnd);
  return out;
}

std::string LegendText(const PointMap& map) {
  std::string out = "id\tspecies\tcount";
  out.append(kLineEnd);
  for (const Species& s : map.species) {
    out.append(std::to_string(s.id)).append("\t").append(s.name).append("\t").append(std::to_string(s.count));
    out.append(kLineEnd);
  }
  if (map.offset) {
    const std::string x = PlainText((*map.offset)[0]);
    const std::string y = PlainText((*map.offset)[1]);
    out.append("# offset: map x = table x - " + x + ", map y = table y - " + y).append(kLineEnd);
  }
  return out;
}

}  // namespace kalvor::importer
