// Turning a table of plants into a kalvor point map and its species legend.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/import/coordinate.h"
#include "tools/import/table_row.h"

namespace kalvor::importer {

// A longer species name is refused (the legend and the picture have room
// for no more).
constexpr std::size_t kLongestSpeciesName = 200;

// Single precision moves a coordinate by less than this part of the
// rectangle's shorter side without it mattering to any result.
constexpr double kNegligibleMove = 1e-6;

// What becomes of a plant at the position of an earlier one.
enum class Duplicates { kRefuse, kKeep, kDropLater };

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
  // Rows without a usable coordinate, species or diameter are left out and
  // named, instead of refusing the table for them.
  bool skip_bad = false;
  Duplicates duplicates = Duplicates::kRefuse;
  std::string tag_column;        // names the rows in the messages (default: the tree column)
  // Census tables: stems with one value in the tree column are one tree,
  // which becomes one plant at its largest stem (by the diameter column), or
  // at its first row when no diameter is given.
  std::string tree_column;
  std::string status_column;     // with alive: only stems of such a status, without regard to case
  std::vector<std::string> alive;
  std::string dbh_column;        // the stem diameter
  std::optional<Coordinate> min_dbh;  // stems below it, or without a diameter, are left out
  int min_plants = 0;            // species with fewer plants are left out
};

struct Plant {
  long line = 0;    // of the table (of the stem taken, for a tree)
  std::string tag;  // of the tag (or tree) column, when one is given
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

// Why a row of the table is not imported as it stands.
enum class RowFate {
  kBadRow,         // no usable coordinate, species or diameter
  kNotAlive,       // its status is none of the alive ones
  kSmall,          // below the smallest diameter, or without one
  kOutside,        // outside the window
  kDuplicate,      // at the position of an earlier plant (or a stem recorded twice)
  kRareSpecies,    // of a species with fewer plants than asked for
  kKeptDuplicate,  // at the position of an earlier plant, imported all the same
};

// The short name of a fate, as the rejects file gives it ("bad-row", ...).
std::string_view FateName(RowFate fate);

struct RowNote {
  long line = 0;
  std::string tag;     // of the tag (or tree) column, when one is given
  RowFate fate = RowFate::kBadRow;
  std::string reason;  // one line
};

// The note as a message line: "table.csv:19: tag 1019: column \"gx\": empty",
// control bytes shown escaped.
std::string NoteLine(const std::string& table, const RowNote& note);

// The rows a table is refused for: every bad row, plant outside the window
// and plant at the position of another that no option lets through, in
// line order. line() is that of the first row, what() counts them by kind
// and names the options that would let them through.
class RowsRefused : public InputError {
 public:
  RowsRefused(std::vector<RowNote> rows, const std::string& summary)
      : InputError(rows.empty() ? 0 : rows.front().line, summary), rows_(std::move(rows)) {}
  const std::vector<RowNote>& rows() const { return rows_; }

 private:
  std::vector<RowNote> rows_;
};

// Throws RowsRefused for these rows (at least one), saying which options
// would let them through.
[[noreturn]] void RefuseRows(std::vector<RowNote> rows, const ImportOptions& options);

// Rows named one by one on standard error; the rest are counted.
constexpr std::size_t kRowsShown = 20;

// What a refusal of the table says, one message line each, control bytes
// shown escaped: "table.csv:LINE: reason" for a refusal of one row or of
// the file, and for RowsRefused the first kRowsShown rows, how many more
// there are, and what() last.
std::vector<std::string> RefusalLines(const std::string& table, const InputError& error);

struct PointMap {
  std::array<Coordinate, 4> rectangle;  // XMIN, XMAX, YMIN, YMAX, as written in the map
  bool rectangle_from_plants = false;   // the bounding box, no window was given
  std::vector<Plant> plants;
  std::vector<Species> species;         // in id order, ids 1..size()
  int dropped_outside = 0;
  // Every row not imported as it stands, with why, in line order.
  std::vector<RowNote> left_out;
  std::vector<Species> rare_species;    // left out by min_plants: name and plant count
  long trees_of_several_stems = 0;      // trees made of more than one row
  long stems_merged = 0;                // rows that joined an earlier row's tree
  long stems_without_dbh = 0;           // left out by min_dbh for want of a diameter
  std::map<std::string, long> statuses_left_out;  // status value -> stems left out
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
// warned about. The rows are taken in this order: status, then a usable
// coordinate, species and diameter, the smallest diameter, the trees; once
// every row is in, the window, the positions shared and the rare species;
// the species are numbered among the plants kept. Throws RowsRefused for
// every row the options do not let through, InputError for a fault of the
// file (the header, kalvor's limits) with its line.
PointMap BuildPointMap(const std::function<bool(CsvRow&)>& next_row, const ImportOptions& options);
PointMap BuildPointMap(const std::vector<CsvRow>& rows, const ImportOptions& options);

// What the import left out or merged, for the user, one message line each
// (control bytes escaped): counts by reason, the status values not taken,
// the rule that picked each tree's stem, and the rows left out for a fault
// or kept at another plant's position, named one by one (the first
// kRowsShown) unless `rejects` names the file that lists them all.
std::vector<std::string> ImportNotes(const std::string& table, const PointMap& map, const ImportOptions& options,
                                     const std::string& rejects);

// What a methods section says of the rows taken from the table: the rules
// the options set and how many rows they left out, by reason; "" when every
// row became a plant as it stands.
std::string SelectionText(const ImportOptions& options, const PointMap& map);

// The rejects file: "line,tag,fate,reason", then one CSV row per note.
std::string RejectsText(const std::vector<RowNote>& notes);

// The point map file: "XMIN XMAX YMIN YMAX", one "id x y" per plant, "0",
// every line ended by carriage return and line feed as kalvor's maps are.
std::string PointMapText(const PointMap& map);

// The legend: "id<TAB>species<TAB>count", then one line per species; after
// them, for a shifted map, a line "# offset ..." that gives the shift.
std::string LegendText(const PointMap& map);

}  // namespace kalvor::importer
