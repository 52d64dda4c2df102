// Reading the point map with kalvor's own reader: the same records, limits
// and messages. The file is only read, never created or written.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "analysis/io/reader.h"
#include "analysis/model/run_state.h"
#include "inference/tested_map.h"

namespace kalvor::ktest {

struct MapLoad {
  LoadedMap loaded;    // valid when error is empty
  std::string error;   // one line, no line end
};

// Reads the rectangle and the individuals from `path` as kalvor does, and
// the densities. A limit kalvor stops at gives its message; a read failure
// gives the reason; a rectangle without area and a map without individuals
// are refused here too, since no statistic is defined on them.
MapLoad LoadPointMap(const std::string& path);

// The same for a map already open: `reader` at the map's first record,
// `name` for the messages.
MapLoad ReadPointMap(io::RecordReader& reader, const std::string& name);

}  // namespace kalvor::ktest
