// Reading kalvor-test's table of many species tested at once (its
// --species-table output): one CSV row per species with its plants, its
// status (tested or rare), its p-values, the radii where its contribution
// curve lies above and below its envelope, and its largest standardised
// departure with the radius where it lies. The table holds no departure at
// the other radii: kalvor-test's departures file (--departures) holds them,
// one row per tested species and radius.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace kalvor::plotter {

// The header line that marks the table.
inline constexpr std::string_view kSpeciesTableHeader =
    "species,plants,status,p,p_family,p_holm,q,above,below,largest_departure,largest_at";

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

// The fields of one CSV line of kalvor-test; a field in double quotes may
// hold commas and doubled quotes. Throws GraphFileError with the line
// number for an unclosed quote.
std::vector<std::string> CsvFields(std::string_view line, long number);

// A field quoted in a message, "in double quotes", its control bytes shown
// as \xNN.
std::string QuotedField(std::string_view field);

// Whether the text begins with the table's header.
bool IsSpeciesTableFile(std::string_view text);

// Reads the table. Throws GraphFileError (graph_file.h) with the line for a
// wrong header, a row that is not eleven fields, an unclosed quote, an
// unknown status, a number that cannot be read, or no row.
SpeciesTableFile ReadSpeciesTableFile(std::istream& in);
SpeciesTableFile ReadSpeciesTableFile(std::string_view text);

// The header line of the departures file.
inline constexpr std::string_view kDeparturesHeader = "species,radius,departure,exit";

struct DepartureRow {
  std::string species;
  std::string radius;  // as written
  double departure = 0;  // NaN at a radius not tested
  int exit = 0;          // +1 above the envelope, -1 below, 0 inside or not tested
};

struct DeparturesFile {
  std::vector<DepartureRow> rows;  // in the file's order
};

bool IsDeparturesFile(std::string_view text);

// Reads the departures. Throws GraphFileError with the line for a wrong
// header, a row that is not four fields, an exit that is none of above,
// below, inside and NA (NA exactly where the departure is NA), a number
// that cannot be read, or no row.
DeparturesFile ReadDeparturesFile(std::istream& in);
DeparturesFile ReadDeparturesFile(std::string_view text);

}  // namespace kalvor::plotter
