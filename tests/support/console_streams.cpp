/*
 * Wraps memory in C FILE streams, which the objects own and close.
 */
#include "tests/support/console_streams.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace suite::support {

CapturedOutput::CapturedOutput() : file_(open_memstream(&buffer_, &size_)) {
  if (!file_) throw std::runtime_error("open_memstream failed");
}

CapturedOutput::~CapturedOutput() {
  // Closing comes first, as it flushes into the buffer that free() then releases.
  std::fclose(file_);
  std::free(buffer_);
}

std::string CapturedOutput::Text() {
  // buffer_ and size_ are only current after a flush, and later writes may move the buffer.
  std::fflush(file_);
  return std::string(buffer_, size_);
}

ScriptedInput::ScriptedInput(std::string bytes) : bytes_(std::move(bytes)) {
  // fmemopen refuses a buffer of size 0; /dev/null is at its end at once.
  file_ = bytes_.empty() ? std::fopen("/dev/null", "r") : fmemopen(bytes_.data(), bytes_.size(), "r");
  if (!file_) throw std::runtime_error("the input stream could not be opened");
}

ScriptedInput::~ScriptedInput() { std::fclose(file_); }

}  // namespace suite::support
