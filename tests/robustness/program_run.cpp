#include "tests/robustness/program_run.h"

namespace kalvor::robustness {

ProgramResult RunKalvorProgramIn(const std::filesystem::path& folder, const KalvorRun& run) {
  return suite::support::RunProgram({KALVOR_PROGRAM, run.args, folder, run.keyboard});
}

ProgramResult RunKalvorProgram(const KalvorRun& run) {
  ScratchFolder folder;
  WriteFiles(folder.path(), run.files);
  return RunKalvorProgramIn(folder.path(), run);
}

std::string FirstErrorLine(const std::string& err) {
  if (err.rfind("\r\n", 0) != 0) return "(no leading CR LF) " + err;
  const std::size_t end = err.find("\r\n", 2);
  return err.substr(2, end == std::string::npos ? std::string::npos : end - 2);
}

}  // namespace kalvor::robustness
