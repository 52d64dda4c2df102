// For the tests of kalvor-import and kalvor-plot, until they name
// tests/support/program_run.h themselves: the suite's one way of starting a
// program and capturing what it printed.
#pragma once

#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace kalvor::tools {

using ChildResult = suite::support::ProgramResult;

inline ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& folder = {}, const std::vector<std::string>& environment = {}) {
  return suite::support::RunProgram({program, arguments, folder, {}, environment});
}

}  // namespace kalvor::tools
