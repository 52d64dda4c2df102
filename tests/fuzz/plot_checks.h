// Properties shared by the fuzz targets of kalvor-plot's readers: a file
// that is read draws as a well-formed picture, and a refused file names a
// line that it has, in a message that shows no raw control byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/plot/figure.h"
#include "tools/plot/graph_file.h"

namespace kalvor::fuzz {

// The line of the refusal lies in the file (0: the file as a whole), and
// its message is one line of printable text.
void CheckRefusal(const plotter::GraphFileError& e, std::string_view input);

// What read(text) gives, or nothing when it refuses the text (the refusal
// checked as above).
template <typename Read>
auto ReadOrCheckRefusal(std::string_view text, Read read) -> std::optional<decltype(read(text))> {
  try {
    return read(text);
  } catch (const plotter::GraphFileError& e) {
    CheckRefusal(e, text);
    return std::nullopt;
  }
}

// The figure of the input renders as SVG that parses as XML, with its
// texts as text elements.
void CheckDraws(const plotter::PlotInput& input);

// The text is an SVG document that parses as XML with more than
// `least_texts` text elements. Releases the drawing caches at exit.
void CheckSvg(const std::string& svg, int least_texts);

}  // namespace kalvor::fuzz
