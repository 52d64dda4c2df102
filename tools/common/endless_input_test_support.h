// An endless input for the tests of the readers, like /dev/zero: the same
// bytes over and over (after a start of their own, when given), counting
// how many were read.
#pragma once

#include <cstddef>
#include <istream>
#include <streambuf>
#include <string>

namespace kalvor::tools {

class EndlessInput : public std::streambuf {
 public:
  explicit EndlessInput(const std::string& pattern, const std::string& start = "") : start_(start) {
    while (buffer_.size() < 4096) buffer_ += pattern;
    start_ += buffer_;
  }
  // Bytes handed out so far (up to the end of the last buffer taken).
  std::size_t consumed() const { return consumed_; }

 protected:
  int_type underflow() override {
    std::string& next = consumed_ == 0 ? start_ : buffer_;
    setg(next.data(), next.data(), next.data() + next.size());
    consumed_ += next.size();
    return traits_type::to_int_type(next[0]);
  }

 private:
  std::string start_;
  std::string buffer_;
  std::size_t consumed_ = 0;
};

// A stream over an endless input.
class EndlessStream : public std::istream {
 public:
  explicit EndlessStream(const std::string& pattern, const std::string& start = "")
      : std::istream(nullptr), input_(pattern, start) {
    rdbuf(&input_);
  }
  std::size_t consumed() const { return input_.consumed(); }

 private:
  EndlessInput input_;
};

}  // namespace kalvor::tools
