// kalvor-plot as a function: the whole program behind its thin main, so that
// the tests run it in process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/common/command_line.h"

namespace kalvor::plotter {

// Exit statuses of the program.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusInputFailure = 1;
inline constexpr int kStatusUsage = tools::kUsageStatus;

// Runs kalvor-plot with the command-line arguments (without the program
// name): writes what it found and wrote to out, every message to err.
// Returns the exit status.
int RunPlotProgram(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace kalvor::plotter
