// The command-line options that kalvor-import and kalvor-test share for the
// rows of a table of plants: bad rows, plants at one position, and census
// tables (several stems per tree, a status, a diameter, rare species).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/import/point_import.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kalvor::importer {

// The options' texts as given, checked by FinishCensusOptions.
struct CensusCommandLine {
  std::string duplicates = "refuse";
  std::string alive;
  std::string min_dbh;
  std::string min_plants;
  std::string rejects;  // the rejects file, empty: none
};

// Adds --skip-bad, --rejects, --duplicates, --tag, --tree, --status,
// --alive, --dbh, --min-dbh and --min-plants to `app`, writing into
// `options` and `given`; returns each option with its name.
std::vector<std::pair<std::string, CLI::Option*>> AddCensusOptions(CLI::App& app, ImportOptions& options,
                                                                   CensusCommandLine& given);

// Checks the options' values and puts them into `options`: "" or the usage
// error (which names the option).
std::string FinishCensusOptions(const CensusCommandLine& given, ImportOptions& options);

}  // namespace kalvor::importer
