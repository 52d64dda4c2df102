// Turning a table of plants into a kalvor point map and its species legend.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/import/coordinate.h"
#include "tools/import/csv_table.h"

namespace kalvor::importer {

// A longer species name is refused (the legend and the picture have room
// for no more).
constexpr std::size_t kLongestSpeciesName = 200;

// Single precision moves a coordinate by less than this part of the
// rectangle's shorter side without it mattering to any result.
constexpr double kNegligibleMove = 1e-6;

struct ImportOptions {
  std::string x_column = "x";
  std::string y_column = "y";
  std::string species_column = "species";
  char delimiter = ',';          // of the table, for the hints when the header does not fit
  // XMIN, XMAX, YMIN, YMAX; without it the bounding box of the plants.
  std::optional<std::array<Coordinate, 4>> window;
  bool sort_species = false;     // ids by sorted name instead of first appearance
  bool drop_outside = false;     // drop plants outside the window instead of refusing
  bool decimal_comma = false;    // coordinates written with a decimal comma
  bool keep_coordinates = false; // never shift the coordinates
  bool kalvor_limits = true;     // refuse a map beyond kalvor's tables
};

struct Plant {
  long line = 0;    // of the table
  int species = 0;  // 1..number of species
  Coordinate x;
  Coordinate y;
};

struct Species {
  int id = 0;
  std::string name;
  int count = 0;
};

// How far single precision moves a coordinate as written.
struct LargestMove {
  double distance = 0;  // 0 when nothing moves
  long line = 0;        // of the table, 0 for an edge of the window
  std::string what;     // "x", "y", "XMIN", ...
  std::string text;     // the number as written
  float held = 0;       // the value kalvor holds
};

struct PointMap {
  std::array<Coordinate, 4> rectangle;  // XMIN, XMAX, YMIN, YMAX, as written in the map
  bool rectangle_from_plants = false;   // the bounding box, no window was given
  std::vector<Plant> plants;
  std::vector<Species> species;         // in id order, ids 1..size()
  int dropped_outside = 0;
  // Set when the coordinates were shifted to the rectangle's lower-left
  // corner: the map holds x - offset[0] and y - offset[1].
  std::optional<std::array<Decimal, 2>> offset;
  LargestMove unshifted_move;           // of the coordinates as written in the table
  LargestMove map_move;                 // of the coordinates as written in the map
  std::vector<std::string> warnings;    // for the user, each one line
};

// The field delimiter named on a command line: one character, or "tab";
// nothing otherwise.
std::optional<char> ParseDelimiter(std::string_view text);

// Parses "XMIN,XMAX,YMIN,YMAX"; throws InputError (line 0) when the four
// numbers are not there or do not span a rectangle.
std::array<Coordinate, 4> ParseWindow(const std::string& text);

// Builds the map from the rows of the table (the first row is the header),
// taken one at a time from next_row until it returns false. Rows holding
// only delimiters are skipped. When single precision would move a plant or
// an edge of the rectangle by more than kNegligibleMove of its shorter side,
// the coordinates are shifted to the rectangle's lower-left corner (unless
// keep_coordinates); species names that differ only by case or blanks are
// warned about. Throws InputError with the line of the offending row.
PointMap BuildPointMap(const std::function<bool(CsvRow&)>& next_row, const ImportOptions& options);
PointMap BuildPointMap(const std::vector<CsvRow>& rows, const ImportOptions& options);

// The point map file: "XMIN XMAX YMIN YMAX", one "id x y" per plant, "0",
// every line ended by carriage return and line feed as kalvor's maps are.
std::string PointMapText(const PointMap& map);

// The legend: "id<TAB>species<TAB>count", then one line per species; after
// them, for a shifted map, a line "# offset ..." that gives the shift.
std::string LegendText(const PointMap& map);

}  // namespace kalvor::importer
