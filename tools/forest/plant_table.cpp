/*
 * Turns the text of a plant table into either the map text that kalvor reads or a ForestMap in
 * double precision. A first import without kalvor's limits shows how many species and plants there
 * are. If they fit and no polygon window is given, the text is imported again with the caller's
 * own options and the map text is returned. Otherwise the plants of the first import are tested
 * against the window, their species renumbered, and the forest filled.
 */
#include "tools/forest/plant_table.h"

#include <sstream>

#include "tools/import/csv_table.h"

namespace kalvor::forest {
namespace {

importer::PointMap Import(std::string_view text, const importer::ImportOptions& options) {
  // Each call parses the text from its start through a stream of its own, which is what lets one
  // table be imported twice with different options.
  std::istringstream in{std::string(text)};
  importer::CsvReader reader(in, options.delimiter);
  return importer::BuildPointMap([&](importer::CsvRow& row) { return reader.Next(row); }, options);
}

std::string Shown(const importer::Coordinate& x, const importer::Coordinate& y) { return x.text + ", " + y.text; }

}  // namespace

PlantTable ReadPlantTable(std::string_view text, const PlantTableOptions& options) {
  // Read without kalvor's limits and at the coordinates as written.
  importer::ImportOptions whole = options.import;
  whole.kalvor_limits = false;
  whole.keep_coordinates = true;
  // With polygons the import must not judge plants by a rectangle: window and dropping are
  // switched off, so that the loop below alone decides which plants are outside, and counts them.
  if (options.polygons) {
    whole.window.reset();
    whole.drop_outside = false;
  }
  importer::PointMap table = Import(text, whole);

  PlantTable result;
  const bool fits = !options.polygons && table.species.size() <= static_cast<std::size_t>(importer::kMaxSpecies) &&
                    table.plants.size() <= static_cast<std::size_t>(importer::kMaxPlants);
  if (fits) {
    // Exactly what kalvor-import makes of the table.
    const importer::PointMap map = Import(text, options.import);
    result.kalvor_map = importer::PointMapText(map);
    for (const importer::Species& s : map.species) result.species.push_back(s.name);
    result.plants = map.plants.size();
    result.dropped_outside = map.dropped_outside;
    result.window_from_plants = map.rectangle_from_plants;
    result.warnings = map.warnings;
    return result;
  }

  ForestMap forest;
  if (options.polygons) {
    forest.window = *options.polygons;
  } else {
    const auto& r = table.rectangle;
    forest.window = Window::Rectangle(importer::ToDouble(r[0].exact), importer::ToDouble(r[1].exact),
                                      importer::ToDouble(r[2].exact), importer::ToDouble(r[3].exact));
    result.window_from_plants = table.rectangle_from_plants;
    result.dropped_outside = table.dropped_outside;
  }
  // Species keep the table's order; one whose every plant lies outside a
  // polygon window (and was dropped) is no species of the map.
  std::vector<std::int64_t> counts(table.species.size(), 0);
  std::vector<std::size_t> kept;
  kept.reserve(table.plants.size());
  // Whether a plant lies in a polygon window, through the grid of its edges.
  const std::vector<double> no_radius = {0.0};
  const PlotEligibility window(forest.window, no_radius);
  // Only row indexes are kept in this pass, because a species' final number depends on which
  // species still have plants at its end.
  for (std::size_t i = 0; i < table.plants.size(); ++i) {
    const importer::Plant& p = table.plants[i];
    const Point at{importer::ToDouble(p.x.exact), importer::ToDouble(p.y.exact)};
    if (options.polygons && !window.Covers(at)) {
      // Without the drop option, the first plant outside ends the whole read, with its line and
      // its coordinates as written in the table.
      if (!options.import.drop_outside)
        throw importer::InputError(p.line, "the plant at " + Shown(p.x, p.y) +
                                               " lies outside the window (use --drop-outside to leave such plants out)");
      ++result.dropped_outside;
      continue;
    }
    kept.push_back(i);
    // Species numbers in the import start at 1, the vectors here at 0.
    ++counts[static_cast<std::size_t>(p.species - 1)];
  }
  if (kept.empty()) throw importer::InputError(0, "no plant of the table lies in the window");
  // Maps the table's species to the forest's: counts of 4, 0 and 7 give 0, -1 and 1. The -1 does
  // not reach a plant of the forest, since a kept plant has raised its species' count above zero.
  std::vector<std::int32_t> index(table.species.size(), -1);
  for (std::size_t k = 0; k < table.species.size(); ++k) {
    if (counts[k] == 0) continue;
    index[k] = static_cast<std::int32_t>(forest.names.size());
    forest.names.push_back(table.species[k].name);
    forest.counts.push_back(counts[k]);
  }
  forest.x.reserve(kept.size()), forest.y.reserve(kept.size()), forest.species.reserve(kept.size());
  for (const std::size_t i : kept) {
    const importer::Plant& p = table.plants[i];
    forest.x.push_back(importer::ToDouble(p.x.exact));
    forest.y.push_back(importer::ToDouble(p.y.exact));
    forest.species.push_back(index[static_cast<std::size_t>(p.species - 1)]);
  }
  // Names and plant count are taken before the forest is moved into the result below.
  result.species = forest.names;
  result.plants = forest.plants();
  result.warnings = table.warnings;
  result.forest = std::move(forest);
  return result;
}

}  // namespace kalvor::forest
