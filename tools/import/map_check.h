// Checking an existing point map the way kalvor reads it: where and why the
// list of plants ends, and what in it would make the results not those the
// user meant (plants outside the rectangle or on one spot, species ids with
// gaps, coordinates that single precision moves).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kalvor::importer {

struct MapFinding {
  long line = 0;  // of the map file; 0 for the map as a whole
  std::string message;
};

struct MapCheck {
  std::vector<MapFinding> findings;  // empty when nothing was found
  int plants = 0;                    // the plants kalvor takes
  int species = 0;                   // the different ids among them (kalvor's NSP)
};

// The longest line followed after its runs of blanks are taken as one; a
// longer one ends the check with a finding, so that any input is read in
// bounded memory.
inline constexpr std::size_t kMaxCheckedLine = 64 * 1024;
// The most of a file checked: far more than kalvor's 14999 plants take, so
// that an endless input (blank lines without end) ends with a finding.
inline constexpr std::size_t kMaxCheckedBytes = std::size_t{64} << 20;

// Reads the map from in record by record with kalvor's own reader.
MapCheck CheckPointMap(std::istream& in);

}  // namespace kalvor::importer
