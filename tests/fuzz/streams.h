// Channels for the harnesses: an in-memory file system holding one file,
// with a console that writes to memory and reads an empty input.
#pragma once

#include <string>
#include <utility>

#include "analysis/io/channel.h"
#include "tests/support/console_streams.h"
#include "tests/support/memory_file_system.h"

namespace kalvor::fuzz {

using suite::support::CapturedOutput;
using suite::support::MemoryFileSystem;
using suite::support::ScriptedInput;

struct QuietChannels {
  QuietChannels(const std::string& name, std::string text) { fs.files[name] = std::move(text); }
  MemoryFileSystem fs;
  CapturedOutput out;
  ScriptedInput input{""};
  io::Console console{out.file(), input.file()};
  io::Channels ch{fs, console, {}};
};

}  // namespace kalvor::fuzz
