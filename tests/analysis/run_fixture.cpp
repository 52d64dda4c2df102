#include "tests/analysis/run_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "analysis/run/driver.h"

namespace kalvor::testing {
namespace {

std::string ReadStream(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, got);
  return s;
}

}  // namespace

std::string Crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

RunResult RunKalvor(const std::map<std::string, std::string>& inputs, const std::vector<std::string>& args,
                    const std::string& input, int threads, const FileSystemWrapper& wrap,
                    const stats::ThreadStarter& start_thread) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "kalvor-run-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  const fs::path dir = tmpl;
  for (const auto& [name, content] : inputs) std::ofstream(dir / name, std::ios::binary) << content;

  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::FILE* in = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);

  RunResult result;
  run::RunOptions options;
  options.args = args;
  options.out = out;
  options.err = err;
  options.in = in;
  options.threads = threads;
  options.start_thread = start_thread;
  std::unique_ptr<io::FileSystem> files = io::MakePosixFileSystem();
  if (wrap) files = wrap(std::move(files));
  result.status = run::RunAnalysis(*files, options);
  fs::current_path(previous);

  result.out = ReadStream(out);
  result.err = ReadStream(err);
  std::fclose(out);
  std::fclose(err);
  std::fclose(in);
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream f(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    result.files[entry.path().filename().string()] = ss.str();
  }
  fs::remove_all(dir);
  return result;
}

}  // namespace kalvor::testing
