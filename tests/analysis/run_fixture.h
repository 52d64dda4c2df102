// Runs the analysis in a fresh scratch folder with given input files and
// captures the console, the error output, the exit status and the files
// left behind.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/io/channel.h"
#include "analysis/stats/workers.h"

namespace kalvor::testing {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
  std::map<std::string, std::string> files;  // every file left in the folder
};

// `threads`: threads for the stage computations (no result depends on it).
// `files`: the file system the run sees, made from the real one (default:
// the real one itself). `start_thread`: starts the helper threads (default:
// std::thread).
using FileSystemWrapper = std::function<std::unique_ptr<io::FileSystem>(std::unique_ptr<io::FileSystem>)>;
RunResult RunKalvor(const std::map<std::string, std::string>& inputs,
                    const std::vector<std::string>& args = {}, const std::string& input = "", int threads = 1,
                    const FileSystemWrapper& files = nullptr, const stats::ThreadStarter& start_thread = nullptr);

// Lines joined with CR LF, each line followed by CR LF.
std::string Crlf(const std::vector<std::string>& lines);

}  // namespace kalvor::testing
