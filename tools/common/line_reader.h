// Reading a text file line by line in bounded memory.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

namespace kalvor::tools {

// The lines of a stream, one at a time: a line feed ends a line, a carriage
// return before it belongs to the line end, a last line without a line end
// is still a line. At most `keep` bytes of a line are kept; a longer line is
// marked cut, and its rest is skipped only when the next line is asked for,
// so a reader that refuses a cut line never reads on through an endless one.
class LineReader {
 public:
  LineReader(std::istream& in, std::size_t keep) : in_(in), keep_(keep) {}

  // The next line; false at the end of the stream.
  bool Next();
  std::string_view line() const { return line_; }
  bool cut() const { return cut_; }
  long number() const { return number_; }
  // Bytes taken from the stream so far.
  std::size_t bytes() const { return bytes_; }
  // The stream failed (a read error, not its end).
  bool failed() const { return in_.bad(); }

 private:
  std::istream& in_;
  std::size_t keep_;
  std::string line_;
  bool cut_ = false;
  bool rest_pending_ = false;
  long number_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace kalvor::tools
