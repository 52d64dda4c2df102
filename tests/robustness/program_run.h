// Runs the real kalvor program as a new user would: in a folder holding the
// given files, with the given arguments and keyboard input, capturing the
// console, the error output, the exit status and every file left.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"

namespace kalvor::robustness {

using suite::support::ProgramResult;
using suite::support::ReadFiles;
using suite::support::ScratchFolder;
using suite::support::WriteFiles;

struct KalvorRun {
  std::map<std::string, std::string> files = {};  // name -> content, before the run
  std::vector<std::string> args = {};
  std::string keyboard = {};  // standard input
};

// Runs the program in `folder` (which must exist and hold the files).
ProgramResult RunKalvorProgramIn(const std::filesystem::path& folder, const KalvorRun& run);
// The same in a new scratch folder holding run.files.
ProgramResult RunKalvorProgram(const KalvorRun& run);

// The first line of the run-time error report (without the CR LF before it).
std::string FirstErrorLine(const std::string& err);

}  // namespace kalvor::robustness
