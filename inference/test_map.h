// The map of a test read from its files, whichever way it is given:
// kalvor's point map file, a table of plants that kalvor can hold (turned
// into the point map kalvor-import writes, and read with kalvor's reader),
// or a table beyond kalvor's limits or in a polygon window (a map of any
// size); and the whole test on it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inference/global_test.h"
#include "inference/map_input.h"
#include "inference/tested_map.h"
#include "tools/import/point_import.h"

namespace kalvor::ktest {

// Where a test's map is read from.
struct MapSource {
  std::string map_path;
  // MAP is a table of plants (CSV), read with kalvor-import's columns and
  // options; otherwise kalvor's point map.
  bool table = false;
  importer::ImportOptions import;
  std::string window_path;  // a polygon window for the table
  std::string rejects_path;  // where the rows of the table left out are written, named in the notes; empty: none
  // The table's measurement resolution 10^resolution; unset: the largest
  // power of ten that holds every coordinate.
  std::optional<int> resolution;
  bool large_map = false;  // a map of any size even when kalvor could hold the table
};

struct TestMapLoad {
  TestMap map;        // valid when error is empty
  std::string error;  // one line, or (the rows a table is refused for) several separated by line feeds
};

// With `digests`, the SHA-256 of every file read goes into `inputs` (a run
// split over processes needs them; a point map file is then read twice).
TestMapLoad LoadTestMap(const MapSource& source, bool digests);

// The test of `request` (its map unset) on the map read from `source`: a
// map that cannot be read is refused (kMapUnread), and the outcome owns
// the map. The digests are read when the request is a shard or holds
// given curves.
TestOutcome RunGlobalTest(const MapSource& source, TestRequest request, TestObserver& observer);

}  // namespace kalvor::ktest
