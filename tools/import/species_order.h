// The order in which species are numbered 1, 2, ...: by first appearance,
// or by name. The order by name is the one every road to a test takes (a
// table on the command line, a pattern from R), so that the same plants
// give the same numbers whichever way they come.
#pragma once

#include <string>
#include <vector>

namespace kalvor::importer {

// order[i] is the position (from 1) in `names` of the species numbered
// i + 1. Without `by_name`, 1, 2, ... (the order of `names`). By name:
// numerically when every name is a number (codes 2 and 10 in that order,
// ties of equal value by their text), otherwise by the bytes of the names.
std::vector<int> SpeciesOrder(const std::vector<std::string>& names, bool by_name);

}  // namespace kalvor::importer
