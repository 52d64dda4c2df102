// The analysis run: start-up, one pass or the passes of an envelope run,
// the envelope output, the stop.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/io/channel.h"
#include "analysis/stats/workers.h"

namespace kalvor::run {

// Exit statuses of a run.
inline constexpr int kStatusNormal = 0;
inline constexpr int kStatusFailure = 1;  // an input/output failure, with the error report
inline constexpr int kStatusLimit = 2;    // stopped after a limit message
inline constexpr int kStatusAborted = 3;  // could not go on (out of memory), message on standard error

struct RunOptions {
  std::vector<std::string> args;  // command-line arguments: names for blank name lines
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::FILE* in = stdin;
  // Threads for the stage computations; the results do not depend on it,
  // nor on how many of them the system grants.
  int threads = 1;
  stats::ThreadStarter start_thread = nullptr;  // default: std::thread
};

// Runs KALVOR in the current directory on the given file system; returns the
// exit status (0 normal end, 1 input/output failure, 2 stop after a limit).
int RunAnalysis(io::FileSystem& fs, const RunOptions& options);

}  // namespace kalvor::run
