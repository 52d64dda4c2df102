// The tests' helpers (tests/support) under the names the tests of
// kalvor-import and kalvor-plot use, until they name them directly.
#pragma once

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"

namespace kalvor::tools {

using suite::support::ScratchFolder;
using ChildResult = suite::support::ProgramResult;

inline ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& folder = {}, const std::vector<std::string>& environment = {}) {
  return suite::support::RunProgram({program, arguments, folder, {}, environment});
}

}  // namespace kalvor::tools
