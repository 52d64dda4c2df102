// An endless input for the tests of the readers, like /dev/zero: the same
// bytes over and over, counting how many were read.
#pragma once

#include <cstddef>
#include <istream>
#include <streambuf>
#include <string>

namespace kalvor::tools {

class EndlessInput : public std::streambuf {
 public:
  explicit EndlessInput(const std::string& pattern) {
    while (buffer_.size() < 4096) buffer_ += pattern;
  }
  // Bytes handed out so far (up to the end of the last buffer taken).
  std::size_t consumed() const { return consumed_; }

 protected:
  int_type underflow() override {
    setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    consumed_ += buffer_.size();
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  std::string buffer_;
  std::size_t consumed_ = 0;
};

// A stream over an endless input.
class EndlessStream : public std::istream {
 public:
  explicit EndlessStream(const std::string& pattern) : std::istream(nullptr), input_(pattern) { rdbuf(&input_); }
  std::size_t consumed() const { return input_.consumed(); }

 private:
  EndlessInput input_;
};

}  // namespace kalvor::tools
