// The map a test runs on, however it was given: kalvor's point map, or a
// map of any size (beyond kalvor's limits or in a polygon window).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/model/run_state.h"
#include "inference/forest_map.h"
#include "tools/import/point_import.h"

namespace kalvor::ktest {

struct LoadedMap {
  std::unique_ptr<model::PointMap> map;
  std::array<double, model::kMaxSpecies + 1> dens{};  // individuals per unit area
};

struct TestMap {
  LoadedMap kalvor;                           // kalvor's point map, when kalvor.map is set
  std::unique_ptr<forest::ForestMap> forest;  // otherwise
  std::vector<std::string> names;             // species names by identifier 1.. (a table); empty for a map file
  std::vector<std::pair<std::string, std::string>> inputs;  // (role, SHA-256) of every file read
  std::vector<std::string> notes;             // for standard error, one line each
  std::vector<importer::RowNote> left_out;    // the rows of a table not imported as they stand
  std::string selection;                      // how a table's rows were taken, for a methods section
  // A table's measurement resolution 10^resolution, and on kalvor's path
  // the plants' positions as written (for the pairs at a stage radius).
  std::optional<int> resolution;
  std::vector<forest::Point> written;

  int species() const { return forest ? forest->species_count() : kalvor.map->nsp; }
  long long plants() const {
    return forest ? static_cast<long long>(forest->plants()) : static_cast<long long>(kalvor.map->n);
  }
};

}  // namespace kalvor::ktest
