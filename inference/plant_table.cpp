#include "inference/plant_table.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "analysis/model/limits.h"
#include "inference/lattice.h"
#include "tools/import/csv_table.h"

namespace kalvor::forest {
namespace {

// "12.5, 3" for a message.
std::string Shown(Point p) {
  char buffer[64];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, p.x).ptr;
  *end++ = ',';
  *end++ = ' ';
  end = std::to_chars(end, buffer + sizeof buffer, p.y).ptr;
  return std::string(buffer, end);
}

// The coordinate as written in the table: the map's value plus the shift
// taken off it, exactly.
importer::Decimal WrittenDecimal(const importer::Coordinate& c, const importer::Decimal* offset) {
  if (offset == nullptr || offset->digits.empty()) return c.exact;
  const importer::Decimal minus{!offset->negative, offset->digits, offset->exponent};
  return importer::Subtract(c.exact, minus);
}

double AsWritten(const importer::Coordinate& c, const importer::Decimal* offset) {
  return importer::ToDouble(WrittenDecimal(c, offset));
}

// The finest decimal place written in the table's coordinates (and a
// rectangle's edges), as the exponent of the largest power of ten that
// holds them all; with `given`, the first coordinate finer than it is
// refused.
int Resolution(const importer::PointMap& table, const importer::Decimal* dx, const importer::Decimal* dy,
               bool rectangle, std::optional<int> given) {
  int finest = kCoarsestStepExponent;
  auto take = [&](const importer::Coordinate& c, const importer::Decimal* offset, long line) {
    const importer::Decimal d = WrittenDecimal(c, offset);
    if (d.digits.empty() || d.exponent >= finest) return;  // zero lies on every grid
    if (given && d.exponent < *given)
      throw importer::InputError(line, "the coordinate " + importer::PlainText(d) +
                                           " is no whole multiple of --resolution " +
                                           importer::PlainText({false, "1", *given}));
    finest = d.exponent;
  };
  // The plants first: a bounding box is made of their coordinates, and the
  // message names the plant's line.
  for (const importer::Plant& p : table.plants) take(p.x, dx, p.line), take(p.y, dy, p.line);
  if (rectangle)
    for (int e = 0; e < 4; ++e) take(table.rectangle[static_cast<std::size_t>(e)], e < 2 ? dx : dy, 0);
  return given ? *given : finest;
}

}  // namespace

PlantTable ReadPlantTable(std::string_view text, const PlantTableOptions& options) {
  std::istringstream in{std::string(text)};
  return ReadPlantTable(in, options);
}

PlantTable ReadPlantTable(std::istream& in, const PlantTableOptions& options) {
  // Read as kalvor-import reads it, without kalvor's limits; a polygon
  // window is checked here.
  importer::ImportOptions read = options.import;
  read.kalvor_limits = false;
  if (options.polygons) {
    read.window.reset();
    read.drop_outside = false;
  }
  importer::CsvReader reader(in, read.delimiter);
  importer::PointMap table =
      importer::BuildPointMap([&](importer::CsvRow& row) { return reader.Next(row); }, read);

  PlantTable result;
  result.warnings = table.warnings;
  const auto finish_notes = [&] {
    result.notes = importer::ImportNotes(options.name, table, options.import, options.rejects);
    result.selection = importer::SelectionText(options.import, table);
    result.left_out = std::move(table.left_out);
  };
  const importer::Decimal* dx = table.offset ? &(*table.offset)[0] : nullptr;
  const importer::Decimal* dy = table.offset ? &(*table.offset)[1] : nullptr;
  result.resolution = Resolution(table, dx, dy, !options.polygons, options.resolution);
  const bool fits = !options.polygons && !options.large_map &&
                    model::FitsKalvor(static_cast<long long>(table.plants.size()),
                                      static_cast<long long>(table.species.size()));
  if (fits) {
    // Within the limits, exactly what kalvor-import makes of the table.
    result.kalvor_map = importer::PointMapText(table);
    for (const importer::Species& s : table.species) result.species.push_back(s.name);
    result.plants = table.plants.size();
    result.dropped_outside = table.dropped_outside;
    result.window_from_plants = table.rectangle_from_plants;
    for (const importer::Plant& p : table.plants) result.written.push_back({AsWritten(p.x, dx), AsWritten(p.y, dy)});
    finish_notes();
    return result;
  }

  ForestMap forest;
  if (options.polygons) {
    forest.window = *options.polygons;
  } else {
    const auto& r = table.rectangle;
    forest.window = Window::Rectangle(AsWritten(r[0], dx), AsWritten(r[1], dx), AsWritten(r[2], dy), AsWritten(r[3], dy));
    result.window_from_plants = table.rectangle_from_plants;
    result.dropped_outside = table.dropped_outside;
  }
  // Species keep the table's order; one whose every plant lies outside a
  // polygon window (and was dropped) is no species of the map.
  std::vector<std::int64_t> counts(table.species.size(), 0);
  std::vector<Point> at;
  std::vector<std::int32_t> species;
  at.reserve(table.plants.size());
  species.reserve(table.plants.size());
  // Whether a plant lies in a polygon window, through the grid of its edges.
  const std::vector<double> no_radius = {0.0};
  const PlotEligibility window(forest.window, no_radius);
  std::vector<importer::RowNote> outside;
  for (const importer::Plant& p : table.plants) {
    const Point here{AsWritten(p.x, dx), AsWritten(p.y, dy)};
    if (options.polygons && !window.Covers(here)) {
      outside.push_back({p.line, p.tag, importer::RowFate::kOutside, "the plant at " + Shown(here) + " lies outside the window"});
      continue;
    }
    at.push_back(here);
    species.push_back(p.species - 1);
    ++counts[static_cast<std::size_t>(p.species - 1)];
  }
  if (!outside.empty()) {
    if (!options.import.drop_outside) importer::RefuseRows(std::move(outside), options.import);
    result.dropped_outside += static_cast<int>(outside.size());
    table.dropped_outside += static_cast<int>(outside.size());
    table.left_out.insert(table.left_out.end(), outside.begin(), outside.end());
    std::stable_sort(table.left_out.begin(), table.left_out.end(),
                     [](const importer::RowNote& a, const importer::RowNote& b) { return a.line < b.line; });
  }
  if (at.empty()) throw importer::InputError(0, "no plant of the table lies in the window");
  std::vector<std::int32_t> index(table.species.size(), -1);
  for (std::size_t k = 0; k < table.species.size(); ++k) {
    if (counts[k] == 0) continue;
    index[k] = static_cast<std::int32_t>(forest.names.size());
    forest.names.push_back(table.species[k].name);
    forest.counts.push_back(counts[k]);
  }
  finish_notes();
  table = importer::PointMap{};  // no longer needed: its memory goes before the map's grows
  forest.x.reserve(at.size()), forest.y.reserve(at.size()), forest.species.reserve(at.size());
  for (std::size_t i = 0; i < at.size(); ++i) {
    forest.x.push_back(at[i].x);
    forest.y.push_back(at[i].y);
    forest.species.push_back(index[static_cast<std::size_t>(species[i])]);
  }
  forest.resolution = result.resolution;
  result.species = forest.names;
  result.plants = forest.plants();
  result.forest = std::move(forest);
  return result;
}

}  // namespace kalvor::forest
