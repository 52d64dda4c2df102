// Text helpers shared by every program of the suite: trimming and splitting
// into lines. The lowest library of the tree; it includes nothing of ours.
#pragma once

#include <string_view>
#include <vector>

namespace suite {

// Removes blanks (spaces only) at both ends: how kalvor and tesslab trim a
// file name or a field. A tab is kept, as those programs keep it.
std::string_view TrimBlanks(std::string_view text);

// Removes blanks and tabs at both ends: how the companion programs trim the
// cells and lines of the files they read.
std::string_view TrimBlanksAndTabs(std::string_view text);

// Splits a text into its lines: a line feed, or a carriage return and line
// feed, ends a line (files come from DOS as well as from Unix tools); a last
// line without its line end is kept (a carriage return at its end removed),
// an empty remainder after the last line end is not. A carriage return
// elsewhere is part of its line.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace suite
