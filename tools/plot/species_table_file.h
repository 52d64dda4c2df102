// Reading kalvor-test's table of many species tested at once (its
// --species-table output): one CSV row per species with its plants, its
// status (tested or rare), its p-values, the radii where its contribution
// curve lies above and below its envelope, and its largest standardised
// departure with the radius where it lies. The table holds no departure at
// the other radii. Columns after these (the false discovery rate envelope's
// radii) are read as fields and not drawn.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace kalvor::plotter {

// The header line that marks the table.
inline constexpr std::string_view kSpeciesTableHeader =
    "species,plants,status,p,p_family,p_holm,q,above,below,largest_departure,largest_at";

// The columns a table of a later kalvor-test adds after them: the radii
// outside the false discovery rate envelope.
inline constexpr std::string_view kSpeciesTableFdrColumns = ",fdr_above,fdr_below";

struct SpeciesTableRow {
  std::string species;  // the table's name, else the identifier
  long long plants = 0;
  bool rare = false;    // listed, not tested: every number below is empty
  double p = 0, p_family = 0, p_holm = 0, q = 0;
  // The radii where the curve lies above / below its envelope, as written.
  std::vector<std::string> above, below;
  double largest_departure = 0;
  std::string largest_at;  // its radius as written; empty when none
};

struct SpeciesTableFile {
  std::vector<SpeciesTableRow> rows;  // in the file's order
};

// Whether the text begins with the table's header, with or without the
// false discovery rate envelope's columns.
bool IsSpeciesTableFile(std::string_view text);

// Reads the table. Throws GraphFileError (graph_file.h) with the line for a
// wrong header, a row of another count of fields than the header, an unclosed quote, an
// unknown status, a number that cannot be read, or no row.
SpeciesTableFile ReadSpeciesTableFile(std::istream& in);
SpeciesTableFile ReadSpeciesTableFile(std::string_view text);

}  // namespace kalvor::plotter
