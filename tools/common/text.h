// Small text helpers of the companion programs; trimming and splitting into
// lines are the suite's own (common/text.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/text.h"

namespace kalvor::tools {

// Returns the text as UTF-8: valid UTF-8 is kept, any other byte is taken as
// Latin-1, so names and titles typed on older systems still show.
std::string AsUtf8(std::string_view bytes);

// Whether the start of a file is UTF-16 text: a byte-order mark, or a NUL
// in every other byte (ASCII characters in UTF-16).
bool LooksLikeUtf16(std::string_view start);

// Messages show what came from a file escaped (printable UTF-8 kept).
using suite::EscapeControls;

// "256 MiB", "4 KiB", "100 bytes": a size in its largest whole unit.
std::string SizeText(std::size_t bytes);

// Reads a whole file of at most `limit` bytes, with read(2) to its end.
// Throws std::runtime_error naming the file when it cannot be opened, a read
// fails, or it holds more than `limit` bytes (`what` names the kind of file
// in that message: "a window file"); a file is never taken in part.
std::string ReadWholeFile(const std::string& path, std::size_t limit = std::size_t{1} << 30,
                          std::string_view what = "a file");

}  // namespace kalvor::tools
