// Console streams for runs inside the test process: output captured in
// memory, input taken from a byte string (empty input is at its end at once).
#pragma once

#include <cstdio>
#include <string>

namespace suite::support {

class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  std::FILE* file() { return file_; }
  std::string Text();  // everything written so far

 private:
  std::FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
};

class ScriptedInput {
 public:
  explicit ScriptedInput(std::string bytes);
  ~ScriptedInput();
  ScriptedInput(const ScriptedInput&) = delete;
  ScriptedInput& operator=(const ScriptedInput&) = delete;
  std::FILE* file() { return file_; }

 private:
  std::string bytes_;
  std::FILE* file_ = nullptr;
};

}  // namespace suite::support
