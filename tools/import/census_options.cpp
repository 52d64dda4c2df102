/*
 * Declares the census options on a CLI11 app and turns their texts into import options. Flags and
 * column names are bound straight to the ImportOptions, while values that need checking wait as
 * text in the CensusCommandLine. The order is to add the options, let CLI11 parse, then finish.
 * CLI11 writes through references during parsing, so both structs must still exist then.
 */
#include "tools/import/census_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "tools/common/text.h"

namespace kalvor::importer {

std::vector<std::pair<std::string, CLI::Option*>> AddCensusOptions(CLI::App& app, ImportOptions& o,
                                                                   CensusCommandLine& given) {
  // A column and the option that only goes with it.
  const auto pair = [&](const char* column_option, std::string& column, const char* column_help,
                        const char* value_option, std::string& value, const char* value_help, const char* value_type) {
    CLI::Option* c = app.add_option(column_option, column, column_help)->type_name("COL");
    // Makes CLI11 refuse the value option when its column option is not given.
    CLI::Option* v = app.add_option(value_option, value, value_help)->type_name(value_type)->needs(c);
    return std::pair{c, v};
  };
  const auto [status, alive] =
      pair("--status", o.status_column, "table: the column of each stem's status; only stems of an --alive status "
                                        "are imported",
           "--alive", given.alive, "with --status: the status values of live stems, separated by commas, without "
                                   "regard to case (e.g. A or alive,broken)", "VALUES");
  // Closes the circle for this pair: a status column without the live values could not select
  // stems. For --dbh there is no such line, as the diameter column is also useful alone, to find a
  // tree's largest stem.
  status->needs(alive);
  const auto [dbh, min_dbh] =
      pair("--dbh", o.dbh_column, "table: the column of the stem diameter; with --tree a tree stands at its largest "
                                  "stem",
           "--min-dbh", given.min_dbh, "with --dbh: leave out stems of a smaller diameter, or without one (empty or NA)",
           "D");
  // A braced list is evaluated from left to right, so the remaining options are registered in the
  // order shown, after the four that were added above and are only named here.
  return {
      {"--skip-bad", app.add_flag("--skip-bad", o.skip_bad,
                                  "table: leave out rows without a usable coordinate, species or diameter, and "
                                  "name each (default: refuse the table, naming them all)")},
      {"--rejects", app.add_option("--rejects", given.rejects,
                                   "table: write every row left out (and every plant kept at another's position) "
                                   "to this CSV file: line, tag, fate, reason")->type_name("FILE")},
      {"--duplicates", app.add_option("--duplicates", given.duplicates,
                                      "table: plants at the position of an earlier one (or stems recorded twice): "
                                      "refuse the table, keep them, or drop-later (leave out all but the first)")
                           ->capture_default_str()->check(CLI::IsMember({"refuse", "keep", "drop-later"}))},
      {"--tag", app.add_option("--tag", o.tag_column,
                               "table: the column of a tag that names the rows in messages (default: the --tree "
                               "column)")->type_name("COL")},
      {"--tree", app.add_option("--tree", o.tree_column,
                                "table: the column of the tree tag: the stems of one tree become one plant, at "
                                "its largest stem by --dbh (else at its first row)")->type_name("TAGCOL")},
      {"--status", status},
      {"--alive", alive},
      {"--dbh", dbh},
      {"--min-dbh", min_dbh},
      {"--min-plants", app.add_option("--min-plants", given.min_plants,
                                      "table: leave out (and list) the species of fewer than N plants")
                           ->type_name("N")},
  };
}

// Stops at the first error, when earlier options may already have been stored, so the import
// options are complete only if the result is empty. The rejects file is not copied and stays with
// the caller's command line.
std::string FinishCensusOptions(const CensusCommandLine& given, ImportOptions& o) {
  // Any text but the two named ones means refuse; the IsMember check on the option admits no
  // fourth word.
  o.duplicates = given.duplicates == "keep"         ? Duplicates::kKeep
                 : given.duplicates == "drop-later" ? Duplicates::kDropLater
                                                    : Duplicates::kRefuse;
  // Starting from an empty list keeps a repeated call from adding the same values twice.
  o.alive.clear();
  if (!o.status_column.empty()) {
    std::string_view rest = given.alive;
    while (!rest.empty()) {
      // Without a further comma, find gives npos, which min cuts to the length of the rest. For
      // "A, B," the pieces are "A" and " B", trimmed to "B"; the last comma leaves nothing, and
      // the loop ends.
      const std::size_t comma = std::min(rest.find(','), rest.size());
      const std::string_view value = suite::TrimBlanksAndTabs(rest.substr(0, comma));
      if (!value.empty()) o.alive.emplace_back(value);
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    // Reached when the text is empty or holds nothing but commas and blanks, since empty pieces
    // are skipped.
    if (o.alive.empty()) return "--alive: give the status values of live stems, e.g. --alive A";
  }
  if (!given.min_dbh.empty()) {
    std::string why;
    // Parsed with the decimal point, as the decimal comma argument is left at its default: "2,5"
    // is refused, with the reason in why.
    o.min_dbh = ParseCoordinate(given.min_dbh, &why);
    if (!o.min_dbh) return "--min-dbh: " + why;
  }
  if (!given.min_plants.empty()) {
    int n = 0;
    const char* end = given.min_plants.data() + given.min_plants.size();
    const auto [at, ec] = std::from_chars(given.min_plants.data(), end, n);
    // An error code covers text that is no number and values too large for int, the end test
    // catches a rest as in "5x", and the last test refuses zero and negative numbers.
    if (ec != std::errc() || at != end || n < 1) {
      return "--min-plants: expected a whole number from 1 up, got \"" + tools::EscapeControls(given.min_plants) + "\"";
    }
    o.min_plants = n;
  }
  return "";
}

}  // namespace kalvor::importer
