// Text helpers shared by every program of the suite: trimming, splitting
// into lines, UTF-8 sequences and the escaping of control bytes in what is
// shown on a terminal. The lowest library of the tree; it includes nothing
// of ours.
#pragma once

#include <cstddef>
#include <string>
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

// Length of the valid UTF-8 sequence at the start of a text, or 0 (an empty
// text, a stray byte, an overlong form, a surrogate, a value past U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text);

// What of a text is taken as it is when it is shown.
enum class Shown {
  kBytes,  // every byte from 0x80 up: names of older systems in their own code page
  kUtf8,   // printable UTF-8 only
};

// The text as it may be shown on a terminal, so that no file can retitle or
// recolour it: control bytes (C0 and DEL) become \xNN; with Shown::kUtf8 the
// C1 controls (U+0080 to U+009F) and bytes that are not valid UTF-8 too.
std::string EscapeControls(std::string_view text, Shown shown = Shown::kUtf8);

}  // namespace suite
