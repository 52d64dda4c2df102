// The species legend written by kalvor-import: "id<TAB>species<TAB>count".
#pragma once

#include <istream>
#include <map>
#include <string>
#include <string_view>

#include "tools/plot/graph_file.h"

namespace kalvor::plotter {

// A species name keeps at most this many bytes (a longer one is cut).
inline constexpr std::size_t kLongestSpeciesName = 200;

// Species names by identifier (1..100, kalvor's species). A first line that
// does not start with a number is the header; blank lines and lines starting
// with '#' (kalvor-import's offset of shifted coordinates) are skipped; the
// count column may be missing. Reads line by line; throws GraphFileError
// with the line of a line it cannot read (or longer than 4096 bytes) or of
// an identifier given twice.
std::map<int, std::string> ReadLegend(std::istream& in);
std::map<int, std::string> ReadLegend(std::string_view text);

}  // namespace kalvor::plotter
