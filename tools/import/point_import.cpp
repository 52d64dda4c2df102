#include "tools/import/point_import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>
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

// Finds a column by its header name: the one exact name, else the one name
// that matches without regard to case; two columns of the name are refused.
std::size_t FindColumn(const CsvRow& header, const std::string& name, const char* role, char delimiter) {
  const auto& f = header.fields;
  std::optional<std::size_t> exact;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (suite::TrimBlanksAndTabs(f[i]) != name) continue;
    if (exact) {
      throw InputError(header.line, "two columns are named \"" + tools::EscapeControls(name) + "\" (columns " +
                                        std::to_string(*exact + 1) + " and " + std::to_string(i + 1) + "): which holds the " +
                                        role + " is not clear; rename one of them");
    }
    exact = i;
  }
  if (exact) return *exact;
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

// The coordinate in a field, or nothing with *why set.
std::optional<Coordinate> ReadCoordinate(std::string_view field, const std::string& column, bool decimal_comma,
                                         std::string* why) {
  std::string reason;
  std::optional<Coordinate> c = ParseCoordinate(field, &reason, decimal_comma);
  if (!c && Lower(suite::TrimBlanksAndTabs(field)) == "na") reason = "NA, no value";
  if (!c) *why = "column \"" + tools::EscapeControls(column) + "\": " + reason;
  return c;
}

// Why a species name cannot go into the tab-separated legend, one line per
// species, or "".
std::string SpeciesNameProblem(std::string_view name, const std::string& column) {
  const std::string shown = "column \"" + tools::EscapeControls(column) + "\": ";
  if (name.empty()) return shown + "empty species name";
  if (name.size() > kLongestSpeciesName) {
    return shown + "a species name of more than " + std::to_string(kLongestSpeciesName) + " characters";
  }
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return shown + "the species name holds a tab, line break or other control character";
    }
  }
  return "";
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

// The window, or the plants' bounding box; the shift to its lower-left
// corner when single precision would move the plants.
void PlaceRectangle(PointMap& map, const ImportOptions& options) {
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
}

// Stems are recorded twice when a tag names the stems of a tree.
std::string StemsTwice(const ImportOptions& o) {
  return !o.tree_column.empty() && !o.tag_column.empty() ? ", or stems recorded twice" : "";
}

std::string Plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string Quoted(std::string_view text) { return "\"" + tools::EscapeControls(text) + "\""; }

// "line 12 (tag 7)", naming another row in a message.
std::string RowName(long line, const std::string& tag) {
  return "line " + std::to_string(line) + (tag.empty() ? "" : " (tag " + tools::EscapeControls(tag) + ")");
}

// A diameter field that holds no value.
bool NoValue(std::string_view field) { return field.empty() || Lower(field) == "na"; }

// The most rows noted as left out or refused: a table with more is read in
// bounded memory all the same, and refused.
constexpr std::size_t kMaxNotes = 2'000'000;

std::string SpeciesLimitMessage(std::string_view name) {
  return "more than " + std::to_string(model::kMaxSpecies) + " species (kalvor's limit); \"" + tools::EscapeControls(name) +
         "\" would be species number " + std::to_string(model::kMaxSpecies + 1) +
         " (--min-plants N leaves out the species of fewer than N plants)";
}

std::string PlantLimitMessage() { return "more than " + std::to_string(model::kMaxIndividuals) + " plants (kalvor's limit)"; }

// The rows of a table becoming the plants of a map: row by row, then, once
// every row is in, the window, the positions shared, the rare species and
// the numbering.
class TableImport {
 public:
  TableImport(const CsvRow& header, const ImportOptions& options) : o_(options) {
    x_ = FindColumn(header, o_.x_column, "horizontal coordinate", o_.delimiter);
    y_ = FindColumn(header, o_.y_column, "vertical coordinate", o_.delimiter);
    species_ = FindColumn(header, o_.species_column, "species", o_.delimiter);
    const auto optional = [&](const std::string& name, const char* role) -> std::optional<std::size_t> {
      if (name.empty()) return std::nullopt;
      return FindColumn(header, name, role, o_.delimiter);
    };
    tree_ = optional(o_.tree_column, "tree tag");
    tag_ = o_.tag_column.empty() ? tree_ : optional(o_.tag_column, "tag");
    status_ = optional(o_.status_column, "status");
    dbh_ = optional(o_.dbh_column, "diameter");
    needed_ = std::max({x_, y_, species_}) + 1;
    for (const auto& column : {tree_, status_, dbh_})
      if (column) needed_ = std::max(needed_, *column + 1);
  }

  void Add(const CsvRow& row) {
    if (BlankRow(row)) return;
    const std::string tag = tag_ && *tag_ < row.fields.size() ? std::string(suite::TrimBlanksAndTabs(row.fields[*tag_])) : "";
    if (row.fields.size() < needed_) {
      Fault(row.line, tag,
            "the row has " + std::to_string(row.fields.size()) + " fields, " + std::to_string(needed_) +
                " are needed for the columns " + Quoted(o_.x_column) + ", " + Quoted(o_.y_column) + " and " +
                Quoted(o_.species_column) + (needed_ > std::max({x_, y_, species_}) + 1 ? " and the census columns" : ""));
      return;
    }
    if (status_) {
      const std::string_view status = suite::TrimBlanksAndTabs(row.fields[*status_]);
      const auto alive = [&](const std::string& a) { return Lower(suite::TrimBlanksAndTabs(a)) == Lower(status); };
      if (std::none_of(o_.alive.begin(), o_.alive.end(), alive)) {
        ++map_.statuses_left_out[std::string(status)];
        Note(row.line, tag, RowFate::kNotAlive, "status " + Quoted(status) + " is none of --alive");
        return;
      }
    }
    std::string why;
    const std::optional<Coordinate> x = ReadCoordinate(row.fields[x_], o_.x_column, o_.decimal_comma, &why);
    if (!x) return Fault(row.line, tag, why);
    const std::optional<Coordinate> y = ReadCoordinate(row.fields[y_], o_.y_column, o_.decimal_comma, &why);
    if (!y) return Fault(row.line, tag, why);
    const std::string_view name = suite::TrimBlanksAndTabs(row.fields[species_]);
    if (std::string problem = SpeciesNameProblem(name, o_.species_column); !problem.empty()) {
      return Fault(row.line, tag, problem);
    }
    std::optional<Coordinate> dbh;
    if (dbh_ && !NoValue(suite::TrimBlanksAndTabs(row.fields[*dbh_]))) {
      dbh = ReadCoordinate(row.fields[*dbh_], o_.dbh_column, o_.decimal_comma, &why);
      if (!dbh) return Fault(row.line, tag, why);
    }
    if (o_.min_dbh) {
      if (!dbh) {
        ++map_.stems_without_dbh;
        return Note(row.line, tag, RowFate::kSmall, "no diameter in column " + Quoted(o_.dbh_column) + " (--min-dbh)");
      }
      if (Compare(dbh->exact, o_.min_dbh->exact) < 0) {
        return Note(row.line, tag, RowFate::kSmall,
                    "diameter " + dbh->text + " is below --min-dbh " + o_.min_dbh->text);
      }
    }
    Plant plant;
    plant.line = row.line;
    plant.tag = tag;
    plant.x = *x;
    plant.y = *y;
    if (tree_) {
      const std::string tree(suite::TrimBlanksAndTabs(row.fields[*tree_]));
      if (tree.empty()) return Fault(row.line, tag, "column " + Quoted(o_.tree_column) + ": empty tree tag");
      if (tag_ != tree_ && !StemOnce(tree, plant)) return;
      const auto [at, fresh] = tree_plant_.try_emplace(tree, map_.plants.size());
      if (!fresh) return JoinTree(at->second, tree, plant, name, dbh);
      stem_dbh_.push_back(dbh ? std::optional<Decimal>(dbh->exact) : std::nullopt);
      stems_.push_back(1);
    }
    plant.species = SpeciesIndex(name, row.line);
    if (o_.kalvor_limits && !ShrinksLater() && map_.plants.size() == static_cast<std::size_t>(model::kMaxIndividuals)) {
      throw InputError(row.line, PlantLimitMessage());
    }
    map_.plants.push_back(std::move(plant));
  }

  PointMap Finish() {
    std::vector<char> gone(map_.plants.size(), 0);
    LeaveOutsideOut(gone);
    SharedPositions(gone);
    if (!refused_.empty()) RefuseRows(std::move(refused_), o_);
    if (o_.min_plants > 0) LeaveRareSpeciesOut(gone);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < map_.plants.size(); ++i) {
      if (gone[i]) continue;
      if (kept != i) map_.plants[kept] = std::move(map_.plants[i]);
      ++kept;
    }
    map_.plants.resize(kept);
    std::stable_sort(map_.left_out.begin(), map_.left_out.end(),
                     [](const RowNote& a, const RowNote& b) { return a.line < b.line; });
    if (map_.plants.empty()) {
      throw InputError(0, map_.left_out.empty() ? "the table holds no plant"
                                                : "no plant is left to import: " + Plural(map_.left_out.size(), "row", "rows") +
                                                      " left out");
    }
    NumberSpecies();
    return std::move(map_);
  }

 private:
  bool ShrinksLater() const {
    return (o_.window && o_.drop_outside) || o_.duplicates == Duplicates::kDropLater || o_.min_plants > 0;
  }

  void Note(long line, const std::string& tag, RowFate fate, std::string reason) {
    CountNote(line);
    map_.left_out.push_back(RowNote{line, tag, fate, std::move(reason)});
  }

  void Refuse(long line, const std::string& tag, RowFate fate, std::string reason) {
    CountNote(line);
    refused_.push_back(RowNote{line, tag, fate, std::move(reason)});
  }

  void CountNote(long line) const {
    if (map_.left_out.size() + refused_.size() >= kMaxNotes) {
      throw InputError(line, "more than " + std::to_string(kMaxNotes) + " rows left out or refused: is this a table of plants?");
    }
  }

  // A row that is no plant: left out with skip_bad, else refused.
  void Fault(long line, const std::string& tag, std::string reason) {
    if (o_.skip_bad) return Note(line, tag, RowFate::kBadRow, std::move(reason));
    Refuse(line, tag, RowFate::kBadRow, std::move(reason));
  }

  // A plant at the position of an earlier one (or a stem recorded twice):
  // refused, imported or left out as the options say; true when it stays.
  bool Repeated(const Plant& plant, std::string reason) {
    switch (o_.duplicates) {
      case Duplicates::kRefuse: Refuse(plant.line, plant.tag, RowFate::kDuplicate, std::move(reason)); return false;
      case Duplicates::kDropLater: Note(plant.line, plant.tag, RowFate::kDuplicate, std::move(reason)); return false;
      case Duplicates::kKeep: Note(plant.line, plant.tag, RowFate::kKeptDuplicate, std::move(reason)); return true;
    }
    return true;
  }

  // With a tag column beside the tree column: whether this stem of the tree
  // is new, else what the options make of it.
  bool StemOnce(const std::string& tree, const Plant& stem) {
    const auto [at, fresh] = stem_line_.try_emplace(tree + '\x1F' + stem.tag, stem.line);
    if (fresh) return true;
    return Repeated(stem, "stem " + tools::EscapeControls(stem.tag) + " of tree " + tools::EscapeControls(tree) +
                              " is recorded again (first on line " + std::to_string(at->second) + ")");
  }

  // A further stem of a tree: the tree stands at its largest stem.
  void JoinTree(std::size_t index, const std::string& tree, const Plant& stem, std::string_view name,
                const std::optional<Coordinate>& dbh) {
    Plant& plant = map_.plants[index];
    ++map_.stems_merged;
    if (stems_[index]++ == 1) ++map_.trees_of_several_stems;
    const std::string& first = names_[static_cast<std::size_t>(plant.species - 1)];
    if (name != first) {
      map_.warnings.push_back("tree " + tools::EscapeControls(tree) + ": the stem on line " + std::to_string(stem.line) +
                              " is of " + Quoted(name) + ", the tree's first row of " + Quoted(first) +
                              ": the tree is taken as " + Quoted(first));
    }
    std::optional<Decimal>& largest = stem_dbh_[index];
    if (dbh && (!largest || Compare(dbh->exact, *largest) > 0)) {
      largest = dbh->exact;
      plant.line = stem.line;
      plant.tag = stem.tag;
      plant.x = stem.x;
      plant.y = stem.y;
    }
  }

  int SpeciesIndex(std::string_view name, long line) {
    const auto known = id_of_.find(name);
    if (known != id_of_.end()) return known->second;
    if (o_.kalvor_limits && !ShrinksLater() && names_.size() == static_cast<std::size_t>(model::kMaxSpecies)) {
      throw InputError(line, SpeciesLimitMessage(name));
    }
    names_.emplace_back(name);
    id_of_.emplace(std::string(name), static_cast<int>(names_.size()));
    return static_cast<int>(names_.size());
  }

  void LeaveOutsideOut(std::vector<char>& gone) {
    if (!o_.window) return;
    for (std::size_t i = 0; i < map_.plants.size(); ++i) {
      const Plant& p = map_.plants[i];
      if (!Outside(p, *o_.window)) continue;
      const std::string reason = "the plant at " + p.x.text + ", " + p.y.text + " lies outside the window";
      if (!o_.drop_outside) {
        Refuse(p.line, p.tag, RowFate::kOutside, reason);
        continue;
      }
      Note(p.line, p.tag, RowFate::kOutside, reason);
      gone[i] = 1;
      ++map_.dropped_outside;
    }
  }

  // Plants at one position, exactly as written: every later one is named.
  void SharedPositions(std::vector<char>& gone) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < map_.plants.size(); ++i) {
      if (!gone[i]) order.push_back(i);
    }
    const auto& plants = map_.plants;
    // A correctly rounded float never orders two numbers against their
    // exact order: the floats decide, the exact numbers only where they tie.
    std::vector<std::pair<float, float>> held(plants.size());
    for (const std::size_t i : order) held[i] = {plants[i].x.value, plants[i].y.value};
    const auto position = [&](std::size_t a, std::size_t b) {
      if (held[a].first != held[b].first) return held[a].first < held[b].first ? -1 : 1;
      const int x = Compare(plants[a].x.exact, plants[b].x.exact);
      if (x != 0) return x;
      if (held[a].second != held[b].second) return held[a].second < held[b].second ? -1 : 1;
      return Compare(plants[a].y.exact, plants[b].y.exact);
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return position(a, b) < 0; });
    for (std::size_t g = 0; g < order.size();) {
      std::size_t end = g + 1;
      while (end < order.size() && position(order[g], order[end]) == 0) ++end;
      const Plant& first = plants[order[g]];
      for (std::size_t k = g + 1; k < end; ++k) {
        const Plant& later = plants[order[k]];
        if (!Repeated(later, "stands at the position of " + RowName(first.line, first.tag) + ": " + later.x.text + ", " +
                                 later.y.text)) {
          gone[order[k]] = 1;
        }
      }
      g = end;
    }
  }

  void LeaveRareSpeciesOut(std::vector<char>& gone) {
    std::vector<int> count(names_.size() + 1, 0);
    for (std::size_t i = 0; i < map_.plants.size(); ++i) {
      if (!gone[i]) ++count[static_cast<std::size_t>(map_.plants[i].species)];
    }
    for (std::size_t k = 1; k < count.size(); ++k) {
      if (count[k] > 0 && count[k] < o_.min_plants) map_.rare_species.push_back({0, names_[k - 1], count[k]});
    }
    for (std::size_t i = 0; i < map_.plants.size(); ++i) {
      const Plant& p = map_.plants[i];
      const int n = count[static_cast<std::size_t>(p.species)];
      if (gone[i] || n >= o_.min_plants) continue;
      Note(p.line, p.tag, RowFate::kRareSpecies,
           "species " + Quoted(names_[static_cast<std::size_t>(p.species - 1)]) + " has " + Plural(n, "plant", "plants") +
               ", fewer than --min-plants " + std::to_string(o_.min_plants));
      gone[i] = 1;
    }
  }

  // Ids 1..NSP for the species of the plants kept, by first appearance or
  // name; kalvor's limits; names alike.
  void NumberSpecies() {
    std::vector<int> first_appearance(names_.size() + 1, 0);
    std::vector<std::string> names;
    std::vector<long> first_line;
    for (Plant& p : map_.plants) {
      int& id = first_appearance[static_cast<std::size_t>(p.species)];
      if (id == 0) {
        names.push_back(names_[static_cast<std::size_t>(p.species - 1)]);
        first_line.push_back(p.line);
        id = static_cast<int>(names.size());
        if (o_.kalvor_limits && names.size() > static_cast<std::size_t>(model::kMaxSpecies)) {
          throw InputError(p.line, SpeciesLimitMessage(names.back()));
        }
      }
      p.species = id;
    }
    if (o_.kalvor_limits && map_.plants.size() > static_cast<std::size_t>(model::kMaxIndividuals)) {
      throw InputError(map_.plants[static_cast<std::size_t>(model::kMaxIndividuals)].line, PlantLimitMessage());
    }
    std::map<std::string, std::pair<std::string, long>, std::less<>> loose_names;  // first name and its line
    for (std::size_t k = 0; k < names.size(); ++k) {
      const auto [alike, fresh] = loose_names.try_emplace(LooseName(names[k]), names[k], first_line[k]);
      if (!fresh) {
        map_.warnings.push_back("the species " + Quoted(names[k]) + " (line " + std::to_string(first_line[k]) +
                                ") and " + Quoted(alike->second.first) + " (line " +
                                std::to_string(alike->second.second) +
                                ") differ only by case or blanks: they are imported as two species");
      }
    }
    const std::vector<int> order = SpeciesOrder(names, o_.sort_species);
    std::vector<int> new_id(names.size() + 1);
    for (std::size_t i = 0; i < order.size(); ++i) {
      new_id[static_cast<std::size_t>(order[i])] = static_cast<int>(i + 1);
      map_.species.push_back(Species{static_cast<int>(i + 1), names[static_cast<std::size_t>(order[i] - 1)], 0});
    }
    for (Plant& p : map_.plants) {
      p.species = new_id[static_cast<std::size_t>(p.species)];
      ++map_.species[static_cast<std::size_t>(p.species - 1)].count;
    }
  }

  const ImportOptions& o_;
  std::size_t x_ = 0, y_ = 0, species_ = 0;
  std::optional<std::size_t> tree_, tag_, status_, dbh_;
  std::size_t needed_ = 0;
  PointMap map_;
  std::vector<std::string> names_;  // species names by index - 1, in order of first appearance
  std::map<std::string, int, std::less<>> id_of_;
  std::vector<RowNote> refused_;
  // Census tables: the plant of each tree, and of each plant the diameter of
  // the stem it stands at and its number of stems.
  std::unordered_map<std::string, std::size_t> tree_plant_;
  std::vector<std::optional<Decimal>> stem_dbh_;
  std::vector<long> stems_;
  std::unordered_map<std::string, long> stem_line_;  // "tree\x1Ftag" -> first line
};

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
  TableImport import(header, options);
  CsvRow row;
  while (next_row(row)) import.Add(row);
  PointMap map = import.Finish();
  PlaceRectangle(map, options);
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

std::string_view FateName(RowFate fate) {
  switch (fate) {
    case RowFate::kBadRow: return "bad-row";
    case RowFate::kNotAlive: return "not-alive";
    case RowFate::kSmall: return "small";
    case RowFate::kOutside: return "outside";
    case RowFate::kDuplicate: return "duplicate";
    case RowFate::kRareSpecies: return "rare-species";
    case RowFate::kKeptDuplicate: return "kept-duplicate";
  }
  return "";
}

std::string NoteLine(const std::string& table, const RowNote& note) {
  return tools::EscapeControls(table) + ":" + std::to_string(note.line) + ": " +
         (note.tag.empty() ? "" : "tag " + tools::EscapeControls(note.tag) + ": ") + tools::EscapeControls(note.reason);
}

void RefuseRows(std::vector<RowNote> rows, const ImportOptions& options) {
  std::stable_sort(rows.begin(), rows.end(), [](const RowNote& a, const RowNote& b) { return a.line < b.line; });
  const auto count = [&](RowFate fate) {
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [&](const RowNote& r) { return r.fate == fate; }));
  };
  std::vector<std::string> parts;
  if (const std::size_t n = count(RowFate::kBadRow); n > 0) {
    parts.push_back(Plural(n, "row", "rows") + " without a usable " +
                    (options.dbh_column.empty() ? "coordinate or species" : "coordinate, species or diameter") +
                    " (--skip-bad leaves " + (n == 1 ? "it" : "them") + " out)");
  }
  if (const std::size_t n = count(RowFate::kOutside); n > 0) {
    parts.push_back(Plural(n, "plant", "plants") + " outside the window (--drop-outside leaves " +
                    (n == 1 ? "it" : "them") + " out)");
  }
  if (const std::size_t n = count(RowFate::kDuplicate); n > 0) {
    parts.push_back(Plural(n, "plant", "plants") + " at the position of an earlier one" + StemsTwice(options) +
                    " (--duplicates keep imports " + (n == 1 ? "it" : "them") + ", --duplicates drop-later leaves " +
                    (n == 1 ? "it" : "them") + " out)");
  }
  std::string summary = "the table is refused for ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    summary += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  }
  throw RowsRefused(std::move(rows), summary);
}

std::vector<std::string> RefusalLines(const std::string& table, const InputError& error) {
  const std::string name = tools::EscapeControls(table);
  const auto* refused = dynamic_cast<const RowsRefused*>(&error);
  if (refused == nullptr) {
    return {name + ":" + (error.line() > 0 ? std::to_string(error.line()) + ":" : "") + " " +
            tools::EscapeControls(error.what())};
  }
  std::vector<std::string> lines;
  const std::vector<RowNote>& rows = refused->rows();
  for (std::size_t i = 0; i < rows.size() && i < kRowsShown; ++i) lines.push_back(NoteLine(table, rows[i]));
  if (rows.size() > kRowsShown) lines.push_back(name + ": ... and " + std::to_string(rows.size() - kRowsShown) + " more");
  lines.push_back(name + ": " + tools::EscapeControls(error.what()));
  return lines;
}

std::vector<std::string> ImportNotes(const std::string& table, const PointMap& map, const ImportOptions& options,
                                     const std::string& rejects) {
  const auto& notes = map.left_out;
  const auto count = [&](RowFate fate) {
    return static_cast<std::size_t>(std::count_if(notes.begin(), notes.end(), [&](const RowNote& r) { return r.fate == fate; }));
  };
  std::vector<std::string> lines;
  if (const std::size_t n = count(RowFate::kNotAlive); n > 0) {
    std::string statuses;
    for (const auto& [status, stems] : map.statuses_left_out) {
      statuses += (statuses.empty() ? "" : ", ") + Quoted(status) + " " + std::to_string(stems);
    }
    lines.push_back("left out " + Plural(n, "stem", "stems") + " whose status (column " + Quoted(options.status_column) +
                    ") is none of --alive: " + statuses);
  }
  if (const std::size_t n = count(RowFate::kSmall); n > 0) {
    lines.push_back("left out " + Plural(n, "stem", "stems") + " below --min-dbh " + options.min_dbh->text +
                    (map.stems_without_dbh > 0 ? " (" + std::to_string(map.stems_without_dbh) + " without a diameter)" : ""));
  }
  if (!options.tree_column.empty()) {
    const std::string rule = options.dbh_column.empty()
                                 ? "at the position of its first row (give --dbh to take its largest stem)"
                                 : "at its largest stem by column " + Quoted(options.dbh_column) +
                                       " (the first of the largest when they tie, its first row when none has a diameter)";
    lines.push_back(std::to_string(map.stems_merged) + " stems joined an earlier row's tree (column " +
                    Quoted(options.tree_column) + "): " + Plural(static_cast<std::size_t>(map.trees_of_several_stems), "tree", "trees") +
                    " of several stems, each one plant " + rule);
  }
  if (const std::size_t n = count(RowFate::kBadRow); n > 0) {
    lines.push_back("left out " + Plural(n, "row", "rows") + " without a usable " +
                    (options.dbh_column.empty() ? "coordinate or species" : "coordinate, species or diameter") +
                    " (--skip-bad)");
  }
  if (const std::size_t n = count(RowFate::kOutside); n > 0) {
    lines.push_back("left out " + Plural(n, "plant", "plants") + " outside the window (--drop-outside)");
  }
  if (const std::size_t n = count(RowFate::kDuplicate); n > 0) {
    lines.push_back("left out " + Plural(n, "plant", "plants") + " at the position of an earlier one" +
                    StemsTwice(options) + " (--duplicates drop-later)");
  }
  if (const std::size_t n = count(RowFate::kKeptDuplicate); n > 0) {
    lines.push_back("warning: " + Plural(n, "plant stands", "plants stand") +
                    " at the position of an earlier one" + StemsTwice(options) +
                    ": imported all the same (--duplicates keep)");
  }
  if (!map.rare_species.empty()) {
    std::string names;
    long plants = 0;
    for (std::size_t k = 0; k < map.rare_species.size(); ++k) {
      plants += map.rare_species[k].count;
      if (k < kRowsShown) names += (k == 0 ? "" : ", ") + Quoted(map.rare_species[k].name) + " " + std::to_string(map.rare_species[k].count);
    }
    if (map.rare_species.size() > kRowsShown) names += " and " + std::to_string(map.rare_species.size() - kRowsShown) + " more";
    lines.push_back("left out " + Plural(map.rare_species.size(), "species", "species") + " of fewer than " +
                    std::to_string(options.min_plants) + " plants (--min-plants), " +
                    Plural(static_cast<std::size_t>(plants), "plant", "plants") + " in all: " + names);
  }
  if (notes.empty()) return lines;
  if (!rejects.empty()) {
    lines.push_back("every row left out, and every plant kept at another's position, is named with the reason in " +
                    tools::EscapeControls(rejects));
    return lines;
  }
  // The rows left out for a fault, or kept at another's position, one by one.
  std::size_t named = 0, more = 0;
  for (const RowNote& note : notes) {
    if (note.fate == RowFate::kNotAlive || note.fate == RowFate::kSmall || note.fate == RowFate::kRareSpecies) continue;
    if (named++ < kRowsShown) lines.push_back(NoteLine(table, note));
    else ++more;
  }
  if (more > 0) lines.push_back(tools::EscapeControls(table) + ": ... and " + std::to_string(more) + " more");
  lines.push_back(named > 0 ? "--rejects FILE lists these rows and every other row left out, with the reasons"
                            : "--rejects FILE lists every row left out, with the reason");
  return lines;
}

std::string SelectionText(const ImportOptions& o, const PointMap& map) {
  const auto joined = [](const std::vector<std::string>& parts, const char* last) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : i + 1 == parts.size() ? last : ", ") + parts[i];
    return out;
  };
  std::vector<std::string> rules;
  if (!o.status_column.empty()) {
    std::vector<std::string> alive;
    for (const std::string& a : o.alive) alive.push_back(Quoted(a));
    rules.push_back("only stems of status " + joined(alive, " or ") + " (column " + Quoted(o.status_column) + ")");
  }
  if (o.min_dbh) {
    rules.push_back("only stems of diameter " + o.min_dbh->text + " or more (column " + Quoted(o.dbh_column) + ")");
  }
  if (!o.tree_column.empty()) {
    rules.push_back("one plant per tree (column " + Quoted(o.tree_column) + ") at " +
                    (o.dbh_column.empty() ? "its first row" : "its largest stem"));
  }
  if (o.skip_bad) rules.push_back("rows without a usable coordinate or species left out");
  if (o.window && o.drop_outside) rules.push_back("plants outside the window left out");
  if (o.duplicates == Duplicates::kDropLater) rules.push_back("a plant at the position of an earlier one left out");
  if (o.duplicates == Duplicates::kKeep) rules.push_back("plants at one position kept");
  if (o.min_plants > 0) rules.push_back("the species of fewer than " + std::to_string(o.min_plants) + " plants left out");
  static constexpr std::pair<RowFate, const char*> kWhy[] = {
      {RowFate::kNotAlive, "not alive"},
      {RowFate::kSmall, "below the smallest diameter or without one"},
      {RowFate::kBadRow, "without a usable coordinate or species"},
      {RowFate::kOutside, "outside the window"},
      {RowFate::kDuplicate, "at the position of an earlier plant"},
      {RowFate::kRareSpecies, "of a species of fewer plants"},
  };
  std::vector<std::string> counts;
  std::size_t total = 0;
  for (const auto& [entry_fate, why] : kWhy) {
    const RowFate fate = entry_fate;  // a copy: clang 14 does not capture structured bindings
    const auto n = static_cast<std::size_t>(
        std::count_if(map.left_out.begin(), map.left_out.end(), [&](const RowNote& r) { return r.fate == fate; }));
    if (n > 0) counts.push_back(std::to_string(n) + " " + why);
    total += n;
  }
  if (rules.empty() && total == 0) return "";
  std::string text = rules.empty() ? "" : "From the table: " + joined(rules, " and ") + ".";
  if (total > 0) {
    text += std::string(text.empty() ? "" : " ") + "In all " + Plural(total, "row", "rows") + " of the table " +
            (total == 1 ? "was" : "were") + " not taken (" + joined(counts, " and ") + ").";
  }
  return text;
}

namespace {

// A field of the rejects file, quoted when it must be.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string RejectsText(const std::vector<RowNote>& notes) {
  std::string out = "line,tag,fate,reason\n";
  for (const RowNote& n : notes) {
    out.append(std::to_string(n.line)).append(",").append(CsvField(n.tag)).append(",");
    out.append(FateName(n.fate)).append(",").append(CsvField(n.reason)).append("\n");
  }
  return out;
}

}  // namespace kalvor::importer
