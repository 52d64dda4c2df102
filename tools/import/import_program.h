// kalvor-import as a function: the whole program behind its thin main, so
// that the tests run it in process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/common/command_line.h"

namespace kalvor::importer {

// Exit statuses of the program.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusInputFailure = 1;
inline constexpr int kStatusUsage = tools::kUsageStatus;

// Runs kalvor-import with the command-line arguments (without the program
// name): reads the table from its file or, for "-", from in; writes what it
// did to out and every message to err. Returns the exit status.
int RunImportProgram(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                     std::ostream& err);

}  // namespace kalvor::importer
