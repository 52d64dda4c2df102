// A table of plants handed over from R, column by column, read by the
// suite's importer, the one kalvor-import and kalvor-test read their tables
// with: the same bad rows, positions shared, trees, statuses, diameters and
// rare species, with the same messages. This file only moves values
// between R and it.
#include <Rcpp.h>

#include <string>
#include <vector>

#include "tools/import/point_import.h"

namespace {

using kalvor::importer::ImportOptions;

std::string Text(const Rcpp::List& options, const char* name) {
  if (!options.containsElementNamed(name) || Rf_isNull(options[name])) return "";
  return Rcpp::as<std::string>(options[name]);
}

ImportOptions OptionsFromR(const Rcpp::List& o) {
  ImportOptions options;
  options.x_column = Text(o, "x");
  options.y_column = Text(o, "y");
  options.species_column = Text(o, "species");
  options.tag_column = Text(o, "tag");
  options.tree_column = Text(o, "tree");
  options.status_column = Text(o, "status");
  if (!Rf_isNull(o["alive"])) options.alive = Rcpp::as<std::vector<std::string>>(o["alive"]);
  options.dbh_column = Text(o, "dbh");
  if (const std::string min_dbh = Text(o, "min_dbh"); !min_dbh.empty()) {
    std::string why;
    options.min_dbh = kalvor::importer::ParseCoordinate(min_dbh, &why);
    if (!options.min_dbh) Rcpp::stop("'min_dbh': %s", why);
  }
  options.min_plants = Rcpp::as<int>(o["min_plants"]);
  options.skip_bad = Rcpp::as<bool>(o["skip_bad"]);
  const std::string duplicates = Text(o, "duplicates");
  options.duplicates = duplicates == "keep"         ? kalvor::importer::Duplicates::kKeep
                       : duplicates == "drop-later" ? kalvor::importer::Duplicates::kDropLater
                                                    : kalvor::importer::Duplicates::kRefuse;
  options.drop_outside = Rcpp::as<bool>(o["drop_outside"]);
  options.decimal_comma = Rcpp::as<bool>(o["decimal_comma"]);
  options.sort_species = Rcpp::as<bool>(o["sort"]);
  if (!Rf_isNull(o["window"])) {
    try {
      options.window = kalvor::importer::ParseWindow(Rcpp::as<std::string>(o["window"]));
    } catch (const kalvor::importer::InputError& e) {
      Rcpp::stop("the window: %s", e.what());
    }
  }
  // The positions as written, in double precision, for any number of plants
  // and species: the pattern is kalvor's only when mci_profile() finds so.
  options.kalvor_limits = false;
  options.keep_coordinates = true;
  return options;
}

}  // namespace

// `columns`: a named list of character vectors of one length (NA as ""),
// the first row of the table being line 2 (the header line 1). `options`:
// the importer's options by the names of census_ppp(). `name`: the table
// in messages.
// [[Rcpp::export(name = ".census_table")]]
Rcpp::List CensusTable(const Rcpp::List& columns, const Rcpp::List& options, const std::string& name) {
  const ImportOptions o = OptionsFromR(options);
  const Rcpp::CharacterVector header = columns.names();
  std::vector<Rcpp::CharacterVector> fields;
  for (R_xlen_t j = 0; j < columns.size(); ++j) fields.emplace_back(columns[j]);
  const R_xlen_t rows = fields.empty() ? 0 : fields.front().size();
  R_xlen_t next = -1;  // -1: the header
  const auto next_row = [&](kalvor::importer::CsvRow& row) {
    if (next == rows) return false;
    row.fields.clear();
    row.line = next + 2;
    for (std::size_t j = 0; j < fields.size(); ++j) {
      row.fields.push_back(next < 0 ? Rcpp::as<std::string>(header[static_cast<R_xlen_t>(j)])
                                    : Rcpp::as<std::string>(fields[j][next]));
    }
    ++next;
    return true;
  };

  kalvor::importer::PointMap map;
  try {
    map = kalvor::importer::BuildPointMap(next_row, o);
  } catch (const kalvor::importer::InputError& e) {
    std::string message;
    for (const std::string& line : kalvor::importer::RefusalLines(name, e)) message += (message.empty() ? "" : "\n") + line;
    Rcpp::stop(message);
  }

  const std::size_t n = map.plants.size();
  Rcpp::NumericVector x(n), y(n);
  Rcpp::IntegerVector species(n), line(n);
  Rcpp::CharacterVector tag(n);
  for (std::size_t i = 0; i < n; ++i) {
    const kalvor::importer::Plant& p = map.plants[i];
    x[i] = kalvor::importer::ToDouble(p.x.exact);
    y[i] = kalvor::importer::ToDouble(p.y.exact);
    species[i] = p.species;
    line[i] = static_cast<int>(p.line);
    tag[i] = p.tag;
  }
  Rcpp::CharacterVector levels;
  for (const auto& s : map.species) levels.push_back(s.name);
  const std::size_t m = map.left_out.size();
  Rcpp::IntegerVector out_line(m);
  Rcpp::CharacterVector out_tag(m), out_fate(m), out_reason(m);
  for (std::size_t i = 0; i < m; ++i) {
    const kalvor::importer::RowNote& note = map.left_out[i];
    out_line[i] = static_cast<int>(note.line);
    out_tag[i] = note.tag;
    out_fate[i] = std::string(kalvor::importer::FateName(note.fate));
    out_reason[i] = note.reason;
  }
  const auto& r = map.rectangle;
  return Rcpp::List::create(
      Rcpp::Named("x") = x, Rcpp::Named("y") = y, Rcpp::Named("species") = species, Rcpp::Named("levels") = levels,
      Rcpp::Named("line") = line, Rcpp::Named("tag") = tag,
      Rcpp::Named("window") = Rcpp::NumericVector::create(
          kalvor::importer::ToDouble(r[0].exact), kalvor::importer::ToDouble(r[1].exact),
          kalvor::importer::ToDouble(r[2].exact), kalvor::importer::ToDouble(r[3].exact)),
      Rcpp::Named("window_from_plants") = map.rectangle_from_plants,
      Rcpp::Named("left_out") = Rcpp::DataFrame::create(Rcpp::Named("line") = out_line, Rcpp::Named("tag") = out_tag,
                                                        Rcpp::Named("fate") = out_fate,
                                                        Rcpp::Named("reason") = out_reason,
                                                        Rcpp::Named("stringsAsFactors") = false),
      Rcpp::Named("notes") = kalvor::importer::ImportNotes(name, map, o, "attr(X, \"left_out\")"),
      Rcpp::Named("warnings") = map.warnings);
}
