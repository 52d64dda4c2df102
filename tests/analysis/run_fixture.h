// Runs the analysis inside the test process, on an in-memory file system,
// and captures the console, the error output, the exit status and the files
// left behind. (tests/robustness starts the real program instead.)
#pragma once

#include <map>
#include <string>
#include <vector>

#include "analysis/io/channel.h"
#include "analysis/stats/workers.h"
#include "tests/support/point_map_text.h"

namespace kalvor::testing {

using suite::support::Crlf;

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
  std::map<std::string, std::string> files;  // every file left
};

// The run on `files`, which holds the inputs before and everything written
// after; result.files stays empty. `threads`: threads for the stage
// computations (no result depends on it). `start_thread`: starts the helper
// threads (default: std::thread).
RunResult RunInProcess(io::FileSystem& files, const std::vector<std::string>& args = {},
                       const std::string& keyboard = "", int threads = 1,
                       const stats::ThreadStarter& start_thread = nullptr);

// The run on an in-memory file system holding `inputs` (name -> content).
RunResult RunInProcess(const std::map<std::string, std::string>& inputs, const std::vector<std::string>& args = {},
                       const std::string& keyboard = "", int threads = 1,
                       const stats::ThreadStarter& start_thread = nullptr);

}  // namespace kalvor::testing
