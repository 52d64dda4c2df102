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

// Messages show what came from a file escaped (printable UTF-8 kept).
using suite::EscapeControls;

// Reads a whole file; throws std::runtime_error naming it when it cannot.
std::string ReadWholeFile(const std::string& path);

}  // namespace kalvor::tools
