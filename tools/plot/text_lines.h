// The lines of a file kalvor-plot reads, one at a time with one line of
// look-ahead, in bounded memory.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include "tools/common/line_reader.h"
#include "tools/plot/graph_file.h"

namespace kalvor::plotter {

// The most of a file kalvor-plot reads: far beyond kalvor's largest graph
// data or report (300 stages of 100 species), so that an endless input,
// blank lines included, ends with an error.
inline constexpr std::size_t kMaxTextBytes = std::size_t{64} << 20;

class TextLines {
 public:
  // A line longer than `keep` is refused with a GraphFileError naming
  // `what` when refuse_long is set, else taken cut; so is a file that goes
  // on past kMaxTextBytes.
  TextLines(std::istream& in, std::size_t keep, std::string what, bool refuse_long = true)
      : reader_(in, keep), keep_(keep), what_(std::move(what)), refuse_long_(refuse_long) {}

  // Whether there is a line at hand (reading it when needed). A line
  // holding only a Ctrl-Z, the DOS end-of-file mark, ends the data.
  bool Peek() {
    if (!held_ && !ended_) {
      held_ = reader_.Next();
      if (reader_.bytes() > kMaxTextBytes) {
        throw GraphFileError(reader_.number(), "more than " + std::to_string(kMaxTextBytes >> 20) + " MiB: not " + what_);
      }
      if (held_ && reader_.line() == "\x1A") held_ = false;
      if (!held_) ended_ = true;
      if (held_ && reader_.line().find('\0') != std::string_view::npos) {
        throw GraphFileError(reader_.number(), "the line holds NUL bytes: not " + what_);
      }
      if (held_ && reader_.cut() && refuse_long_) {
        throw GraphFileError(reader_.number(), "a line longer than " + std::to_string(keep_) + " characters: " +
                                                   "not " + what_);
      }
    }
    return held_;
  }
  std::string_view line() const { return reader_.line(); }
  long number() const { return reader_.number(); }
  // Done with the line at hand.
  void Take() { held_ = false; }
  bool failed() const { return reader_.failed(); }

 private:
  tools::LineReader reader_;
  std::size_t keep_;
  std::string what_;
  bool refuse_long_;
  bool held_ = false;
  bool ended_ = false;
};

// The envelope file of kalvor-test from its first line on.
GlobalEnvelopeGraph ReadGlobalEnvelopeLines(TextLines& lines);

}  // namespace kalvor::plotter
