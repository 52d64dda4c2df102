#include "tools/plot/species_table_file.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include "tools/common/text.h"
#include "tools/plot/graph_file.h"
#include "tools/plot/text_lines.h"

namespace kalvor::plotter {
namespace {


double Number(const std::string& field, const char* column, long line) {
  if (field == "NA") return std::numeric_limits<double>::quiet_NaN();
  if (field == "Inf" || field == "-Inf") return field[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  double value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || error != std::errc() || end != field.data() + field.size()) {
    throw GraphFileError(line, std::string(column) + " " + QuotedField(field) + " is not a number");
  }
  return value;
}

// "0.04 0.06": the radii, each checked to be a number.
std::vector<std::string> Radii(const std::string& field, const char* column, long line) {
  std::vector<std::string> radii;
  std::istringstream words(field);
  for (std::string word; words >> word;) {
    Number(word, column, line);
    radii.push_back(word);
  }
  return radii;
}

// Whether the line is the header, or begins with it and goes on with
// columns of a later version, which are read past.
bool IsHeader(std::string_view line, std::string_view header) {
  return line.starts_with(header) && (line.size() == header.size() || line[header.size()] == ',');
}

// Calls row(fields, line) for every row of a CSV file under `header`, each
// of as many fields as its header line; the count of lines read.
template <typename Row>
long ReadCsvRows(std::istream& in, std::string_view header, const char* what, Row row) {
  TextLines lines(in, std::size_t{1} << 20, std::string(what) + " of kalvor-test");
  std::size_t fields = 0;
  long number = 0;
  for (; lines.Peek(); lines.Take()) {
    number = lines.number();
    std::string_view line = lines.line();
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1) {
      if (!IsHeader(line, header)) {
        throw GraphFileError(1, std::string("not ") + what + " of kalvor-test: the first line should be " +
                                    std::string(header));
      }
      fields = CsvFields(line, 1).size();
      continue;
    }
    if (line.empty()) continue;
    const std::vector<std::string> f = CsvFields(line, number);
    if (f.size() != fields) {
      throw GraphFileError(number, "a row of " + std::to_string(f.size()) + " fields, not " + std::to_string(fields));
    }
    row(f, number);
  }
  if (lines.failed()) throw GraphFileError(number, std::string("the file cannot be read: not ") + what);
  if (number == 0) throw GraphFileError(0, "the file is empty");
  return number;
}

}  // namespace

std::string QuotedField(std::string_view field) { return "\"" + tools::EscapeControls(field) + "\""; }

std::vector<std::string> CsvFields(std::string_view line, long number) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (quoted) {
      if (ch != '"') {
        fields.back() += ch;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      fields.emplace_back();
    } else {
      fields.back() += ch;
    }
  }
  if (quoted) throw GraphFileError(number, "a quoted field is not closed");
  return fields;
}

bool IsSpeciesTableFile(std::string_view text) {
  return IsHeader(text.substr(0, text.find_first_of("\r\n")), kSpeciesTableHeader);
}

bool IsDeparturesFile(std::string_view text) {
  return IsHeader(text.substr(0, text.find_first_of("\r\n")), kDeparturesHeader);
}

SpeciesTableFile ReadSpeciesTableFile(std::istream& in) {
  SpeciesTableFile table;
  const long lines = ReadCsvRows(in, kSpeciesTableHeader, "a species table", [&](const std::vector<std::string>& f,
                                                                                          long number) {
    SpeciesTableRow row;
    row.species = f[0];
    const double plants = Number(f[1], "plants", number);
    if (!(plants >= 0) || plants != std::floor(plants) || plants > 9e15) {
      throw GraphFileError(number, "plants " + QuotedField(f[1]) + " is not a count");
    }
    row.plants = static_cast<long long>(plants);
    if (f[2] != "tested" && f[2] != "rare") {
      throw GraphFileError(number, "status " + QuotedField(f[2]) + " is neither tested nor rare");
    }
    row.rare = f[2] == "rare";
    row.p = Number(f[3], "p", number);
    row.p_family = Number(f[4], "p_family", number);
    row.p_holm = Number(f[5], "p_holm", number);
    row.q = Number(f[6], "q", number);
    row.above = Radii(f[7], "above", number);
    row.below = Radii(f[8], "below", number);
    row.largest_departure = Number(f[9], "largest_departure", number);
    if (f[10] != "NA") {
      Number(f[10], "largest_at", number);
      row.largest_at = f[10];
    }
    table.rows.push_back(std::move(row));
  });
  if (table.rows.empty()) throw GraphFileError(lines, "no species in the table");
  return table;
}

SpeciesTableFile ReadSpeciesTableFile(std::string_view text) {
  std::istringstream in{std::string(text)};
  return ReadSpeciesTableFile(in);
}

DeparturesFile ReadDeparturesFile(std::istream& in) {
  DeparturesFile file;
  const long lines = ReadCsvRows(in, kDeparturesHeader, "a departures file", [&](const std::vector<std::string>& f,
                                                                                     long number) {
    DepartureRow row{f[0], f[1], Number(f[2], "departure", number), 0};
    if (f[1] == "NA") throw GraphFileError(number, "radius \"NA\" is not a number");
    Number(f[1], "radius", number);
    const bool untested = std::isnan(row.departure);
    if (f[3] == "above") row.exit = 1;
    else if (f[3] == "below") row.exit = -1;
    else if (f[3] != "inside" && f[3] != "NA") {
      throw GraphFileError(number, "exit " + QuotedField(f[3]) + " is none of above, below, inside and NA");
    }
    if (untested != (f[3] == "NA")) {
      throw GraphFileError(number, "exit " + QuotedField(f[3]) + " with departure " + QuotedField(f[2]) +
                                       ": both are NA at a radius not tested, neither elsewhere");
    }
    file.rows.push_back(std::move(row));
  });
  if (file.rows.empty()) throw GraphFileError(lines, "no departure in the file");
  return file;
}

DeparturesFile ReadDeparturesFile(std::string_view text) {
  std::istringstream in{std::string(text)};
  return ReadDeparturesFile(in);
}

}  // namespace kalvor::plotter
