#include "tools/import/point_import.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "common/text.h"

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

// Finds a column by its header name: the exact name first, else the one name
// that matches without regard to case.
std::size_t FindColumn(const CsvRow& header, const std::string& name, const char* role) {
  const auto& f = header.fields;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (suite::TrimBlanksAndTabs(f[i]) == name) return i;
  }
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (Lower(suite::TrimBlanksAndTabs(f[i])) == Lower(name)) {
      if (found) throw InputError(header.line, std::string("two columns are named like \"") + name + "\"");
      found = i;
    }
  }
  if (!found) {
    std::string names;
    for (const std::string& n : f) names += (names.empty() ? "" : ", ") + std::string(suite::TrimBlanksAndTabs(n));
    throw InputError(header.line, std::string("no column \"") + name + "\" for the " + role +
                                      " in the header (it has: " + names + ")");
  }
  return *found;
}

Coordinate ReadCoordinate(const CsvRow& row, std::size_t column, const std::string& name) {
  std::string why;
  std::optional<Coordinate> c = ParseCoordinate(row.fields[column], &why);
  if (!c) throw InputError(row.line, "column \"" + name + "\": " + why);
  return *c;
}

// A species name goes into the tab-separated legend, one line per species.
void CheckSpeciesName(const CsvRow& row, std::string_view name, const std::string& column) {
  if (name.empty()) throw InputError(row.line, "column \"" + column + "\": empty species name");
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      throw InputError(row.line, "column \"" + column + "\": the species name holds a tab, line break or other control character");
    }
  }
}

bool Outside(const Plant& p, const std::array<Coordinate, 4>& w) {
  return p.x.value < w[0].value || p.x.value > w[1].value || p.y.value < w[2].value || p.y.value > w[3].value;
}

}  // namespace

std::array<Coordinate, 4> ParseWindow(const std::string& text) {
  std::array<Coordinate, 4> w;
  std::string_view rest = text;
  static constexpr const char* kNames[] = {"XMIN", "XMAX", "YMIN", "YMAX"};
  for (int i = 0; i < 4; ++i) {
    const auto comma = rest.find(',');
    if ((i < 3) == (comma == std::string_view::npos)) {
      throw InputError(0, "--window wants four numbers XMIN,XMAX,YMIN,YMAX, got \"" + text + "\"");
    }
    std::string why;
    std::optional<Coordinate> c = ParseCoordinate(rest.substr(0, comma), &why);
    if (!c) throw InputError(0, std::string("--window ") + kNames[i] + ": " + why);
    w[i] = *c;
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  if (!(w[0].value < w[1].value) || !(w[2].value < w[3].value)) {
    throw InputError(0, "--window must have XMIN < XMAX and YMIN < YMAX, got \"" + text + "\"");
  }
  return w;
}

PointMap BuildPointMap(const std::vector<CsvRow>& rows, const ImportOptions& options) {
  if (rows.empty()) throw InputError(0, "the table is empty: a header row is needed");
  const CsvRow& header = rows.front();
  const std::size_t x_col = FindColumn(header, options.x_column, "horizontal coordinate");
  const std::size_t y_col = FindColumn(header, options.y_column, "vertical coordinate");
  const std::size_t sp_col = FindColumn(header, options.species_column, "species");
  const std::size_t needed = std::max({x_col, y_col, sp_col}) + 1;

  PointMap map;
  std::vector<std::string> names;            // species names by id - 1, first appearance order
  std::map<std::string, int, std::less<>> id_of;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    if (row.fields.size() < needed) {
      throw InputError(row.line, "the row has " + std::to_string(row.fields.size()) + " fields, " +
                                     std::to_string(needed) + " are needed for the columns \"" + options.x_column +
                                     "\", \"" + options.y_column + "\" and \"" + options.species_column + "\"");
    }
    Plant plant;
    plant.x = ReadCoordinate(row, x_col, options.x_column);
    plant.y = ReadCoordinate(row, y_col, options.y_column);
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
      if (static_cast<int>(names.size()) == kMaxSpecies) {
        throw InputError(row.line, "more than " + std::to_string(kMaxSpecies) + " species (kalvor's limit); \"" +
                                       std::string(name) + "\" would be species number " + std::to_string(kMaxSpecies + 1));
      }
      names.emplace_back(name);
      known = id_of.emplace(std::string(name), static_cast<int>(names.size())).first;
    }
    if (static_cast<int>(map.plants.size()) == kMaxPlants) {
      throw InputError(row.line, "more than " + std::to_string(kMaxPlants) + " plants (kalvor's limit)");
    }
    plant.species = known->second;
    map.plants.push_back(std::move(plant));
  }
  if (map.plants.empty()) throw InputError(0, "the table holds no plant");

  // Renumbering: with --sort the ids follow the names in byte order.
  std::vector<int> new_id(names.size() + 1);
  std::vector<int> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i + 1);
  if (options.sort_species) {
    std::sort(order.begin(), order.end(), [&](int a, int b) { return names[a - 1] < names[b - 1]; });
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    new_id[order[i]] = static_cast<int>(i + 1);
    map.species.push_back(Species{static_cast<int>(i + 1), names[order[i] - 1], 0});
  }
  for (Plant& p : map.plants) {
    p.species = new_id[p.species];
    ++map.species[p.species - 1].count;
  }

  if (options.window) {
    map.rectangle = *options.window;
  } else {
    map.rectangle_from_plants = true;
    Coordinate xmin = map.plants.front().x, xmax = xmin;
    Coordinate ymin = map.plants.front().y, ymax = ymin;
    for (const Plant& p : map.plants) {
      if (p.x.value < xmin.value) xmin = p.x;
      if (p.x.value > xmax.value) xmax = p.x;
      if (p.y.value < ymin.value) ymin = p.y;
      if (p.y.value > ymax.value) ymax = p.y;
    }
    if (!(xmin.value < xmax.value) || !(ymin.value < ymax.value)) {
      throw InputError(0, "the plants span no area (all on one line); give the rectangle with --window");
    }
    map.rectangle = {xmin, xmax, ymin, ymax};
  }
  return map;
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
  return out;
}

}  // namespace kalvor::importer
