// Small text helpers of the companion programs; trimming and splitting into
// lines are the suite's own (common/text.h).
#pragma once

#include <string>
#include <string_view>

#include "common/text.h"

namespace kalvor::tools {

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
