// A table of plants (CSV) read for kalvor-test, with the columns and
// options of kalvor-import (tools/import does the reading). A table that
// kalvor could hold (at most 14,999 plants of 100 species, a rectangle) is
// turned into the point map kalvor-import writes for it, so that kalvor's
// own reader, limits and statistics apply to it bit for bit; any other
// table becomes a map of any size, with double-precision positions as
// written (a shift kalvor-import made for single precision undone exactly).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inference/forest_map.h"
#include "tools/import/point_import.h"

namespace kalvor::forest {

struct PlantTableOptions {
  importer::ImportOptions import;  // columns, delimiter, rectangle window, --sort, --drop-outside, ...
  std::optional<Window> polygons;  // a polygon window instead of the rectangle
  std::string name;                // of the table, for the notes
  std::string rejects;             // the rejects file the notes point to, empty: none
  // The measurement resolution 10^resolution (every coordinate must be a
  // whole multiple of it); unset: the largest such power of ten.
  std::optional<int> resolution;
  // A map of any size even when kalvor could hold the table.
  bool large_map = false;
};

struct PlantTable {
  // The point map text kalvor-import writes, when kalvor can hold the map.
  std::optional<std::string> kalvor_map;
  // The map itself otherwise.
  std::optional<ForestMap> forest;
  std::vector<std::string> species;  // names, by identifier 1, 2, ... (index 0 is species 1)
  // The measurement resolution 10^resolution: the largest power of ten (at
  // most 10^7) of which every coordinate of the plants, and every edge of a
  // rectangle, is a whole multiple as written; or the one given.
  int resolution = 0;
  // The plants' positions as written (the nearest doubles), when kalvor
  // can hold the map.
  std::vector<Point> written;
  std::size_t plants = 0;
  int dropped_outside = 0;
  bool window_from_plants = false;    // the rectangle is the bounding box of the plants
  std::vector<std::string> warnings;  // for the user, one line each
  std::vector<std::string> notes;     // what the import left out or merged, one line each (importer::ImportNotes)
  std::vector<importer::RowNote> left_out;  // every row not imported as it stands, in line order
  std::string selection;              // for a methods section (importer::SelectionText)
};

// Reads the table as a stream, once. Throws importer::InputError (with the
// line of the table at fault).
PlantTable ReadPlantTable(std::istream& in, const PlantTableOptions& options);
PlantTable ReadPlantTable(std::string_view text, const PlantTableOptions& options);

}  // namespace kalvor::forest
