#include "tools/common/line_reader.h"

namespace kalvor::tools {

bool LineReader::Next() {
  std::streambuf& buffer = *in_.rdbuf();
  constexpr int kEnd = std::char_traits<char>::eof();
  if (rest_pending_) {
    int c;
    while ((c = buffer.sbumpc()) != kEnd && c != '\n') ++bytes_;
    if (c != kEnd) ++bytes_;
    rest_pending_ = false;
    if (c == kEnd) {
      line_.clear();
      cut_ = false;
      return false;
    }
  }
  line_.clear();
  cut_ = false;
  bool any = false;
  for (;;) {
    const int c = buffer.sbumpc();
    if (c == kEnd) {
      if (!any) return false;
      break;
    }
    ++bytes_;
    any = true;
    if (c == '\n') break;
    // One byte more than kept, for a carriage return before the line feed.
    if (line_.size() == keep_ + 1) {
      // The line goes on: the rest is skipped later.
      rest_pending_ = true;
      break;
    }
    line_.push_back(static_cast<char>(c));
  }
  if (!rest_pending_ && !line_.empty() && line_.back() == '\r') line_.pop_back();
  if (line_.size() > keep_) {
    cut_ = true;
    line_.resize(keep_);
  }
  ++number_;
  return true;
}

}  // namespace kalvor::tools
