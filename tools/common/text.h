// Small text helpers shared by the companion programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kalvor::tools {

// Removes blanks and tabs at both ends.
std::string_view TrimBlanks(std::string_view text);

// Splits a text file into its lines: line feed or carriage return plus line
// feed end a line (the files come from DOS as well as from Unix tools); a last
// line without its line end is kept, an empty remainder after the last line
// end is not.
std::vector<std::string_view> SplitLines(std::string_view text);

// Returns the text as UTF-8: valid UTF-8 is kept, any other byte is taken as
// Latin-1, so names and titles typed on older systems still show.
std::string AsUtf8(std::string_view bytes);

// The text as it may be shown on a terminal: control bytes (C0, DEL, the C1
// controls U+0080 to U+009F) and bytes that are not valid UTF-8 become \xNN,
// so that a file can neither retitle nor recolour the terminal; printable
// UTF-8 is kept.
std::string EscapeControls(std::string_view bytes);

// Reads a whole file; throws std::runtime_error naming it when it cannot.
std::string ReadWholeFile(const std::string& path);

}  // namespace kalvor::tools
