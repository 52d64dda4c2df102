#include "tools/ktest/test_map.h"

#include <stdexcept>

#include "tools/common/text.h"
#include "tools/forest/digest.h"
#include "tools/forest/plant_table.h"
#include "tools/forest/window_file.h"
#include "tools/ktest/report.h"

namespace kalvor::ktest {

int TestMap::species() const { return forest ? forest->species_count() : kalvor.map->nsp; }

long long TestMap::plants() const {
  return forest ? static_cast<long long>(forest->plants()) : static_cast<long long>(kalvor.map->n);
}

std::string TestMap::Window() const {
  if (forest) return forest->window.Describe();
  const model::PointMap& m = *kalvor.map;
  return "rectangle " + FormatRadius(m.xmin) + ".." + FormatRadius(m.xmax) + " x " + FormatRadius(m.ymin) + ".." +
         FormatRadius(m.ymax);
}

TestMapLoad LoadTestMap(const TestConfig& c) {
  TestMapLoad result;
  TestMap& m = result.map;
  if (!c.table) {
    MapLoad load = LoadPointMap(c.map_path);
    if (!load.error.empty()) {
      result.error = load.error;
      return result;
    }
    m.kalvor = std::move(load.loaded);
    try {
      m.inputs.push_back({"map", forest::Sha256Hex(tools::ReadWholeFile(c.map_path))});
    } catch (const std::runtime_error& e) {
      result.error = e.what();
    }
    return result;
  }

  std::string text;
  forest::PlantTableOptions options;
  options.import = c.import;
  try {
    text = tools::ReadWholeFile(c.map_path);
    m.inputs.push_back({"map", forest::Sha256Hex(text)});
    if (!c.window_path.empty()) {
      const std::string window = tools::ReadWholeFile(c.window_path);
      m.inputs.push_back({"window", forest::Sha256Hex(window)});
      try {
        options.polygons = forest::ReadWindowText(window);
      } catch (const forest::WindowError& e) {
        result.error = c.window_path + ": " + e.what();
        return result;
      }
    }
  } catch (const std::runtime_error& e) {
    result.error = e.what();
    return result;
  }

  forest::PlantTable table;
  try {
    table = forest::ReadPlantTable(text, options);
  } catch (const importer::InputError& e) {
    result.error = c.map_path + ":" + (e.line() > 0 ? std::to_string(e.line()) + ":" : "") + " " + e.what();
    return result;
  } catch (const forest::WindowError& e) {
    result.error = c.map_path + ": " + e.what();
    return result;
  }
  m.names = std::move(table.species);
  m.notes = std::move(table.warnings);
  if (table.window_from_plants)
    m.notes.push_back("no --window: the rectangle is the bounding box of the plants");
  if (table.dropped_outside > 0)
    m.notes.push_back(std::to_string(table.dropped_outside) + " plants outside the window left out (--drop-outside)");
  if (table.kalvor_map) {
    io::RecordReader reader(std::move(*table.kalvor_map));
    MapLoad load = ReadPointMap(reader, c.map_path);
    if (!load.error.empty()) {
      result.error = load.error;
      return result;
    }
    m.kalvor = std::move(load.loaded);
  } else {
    m.forest = std::make_unique<forest::ForestMap>(std::move(*table.forest));
  }
  return result;
}

}  // namespace kalvor::ktest
