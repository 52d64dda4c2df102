#include "tests/analysis/run_fixture.h"

#include "analysis/run/driver.h"
#include "tests/support/console_streams.h"
#include "tests/support/memory_file_system.h"

namespace kalvor::testing {

RunResult RunInProcess(io::FileSystem& files, const std::vector<std::string>& args, const std::string& keyboard,
                       int threads, const stats::ThreadStarter& start_thread) {
  suite::support::CapturedOutput out, err;
  suite::support::ScriptedInput in(keyboard);
  run::RunOptions options;
  options.args = args;
  options.out = out.file();
  options.err = err.file();
  options.in = in.file();
  options.threads = threads;
  options.start_thread = start_thread;
  RunResult result;
  result.status = run::RunAnalysis(files, options);
  result.out = out.Text();
  result.err = err.Text();
  return result;
}

RunResult RunInProcess(const std::map<std::string, std::string>& inputs, const std::vector<std::string>& args,
                       const std::string& keyboard, int threads, const stats::ThreadStarter& start_thread) {
  suite::support::MemoryFileSystem files;
  files.files = inputs;
  RunResult result = RunInProcess(files, args, keyboard, threads, start_thread);
  result.files = files.files;
  return result;
}

}  // namespace kalvor::testing
