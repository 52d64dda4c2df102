// The map a test runs on, whichever way it is given: kalvor's point map
// file, a table of plants that kalvor can hold (turned into the point map
// kalvor-import writes, and read with kalvor's reader), or a table beyond
// kalvor's limits or in a polygon window (a map of any size).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/forest/forest_map.h"
#include "tools/ktest/map_input.h"
#include "tools/ktest/options.h"

namespace kalvor::ktest {

struct TestMap {
  LoadedMap kalvor;                           // kalvor's point map, when kalvor.map is set
  std::unique_ptr<forest::ForestMap> forest;  // otherwise
  std::vector<std::string> names;             // species names by identifier 1.. (a table); empty for a map file
  std::vector<std::pair<std::string, std::string>> inputs;  // (role, SHA-256) of every file read
  std::vector<std::string> notes;             // for standard error, one line each
  // A table's measurement resolution 10^resolution, and on kalvor's path
  // the plants' positions as written (for the pairs at a stage radius).
  std::optional<int> resolution;
  std::vector<forest::Point> written;

  int species() const;
  long long plants() const;
  // "rectangle 0..1 x 0..1", or the polygons of the window.
  std::string Window() const;
};

struct TestMapLoad {
  TestMap map;        // valid when error is empty
  std::string error;  // one line, no line end
};

// With `digests`, the SHA-256 of every file read goes into `inputs` (a run
// split over processes needs them; a point map file is then read twice).
TestMapLoad LoadTestMap(const TestConfig& config, bool digests);

}  // namespace kalvor::ktest
