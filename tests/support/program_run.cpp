#include "tests/support/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tests/support/scratch_folder.h"

extern char** environ;

namespace suite::support {
namespace {

// An unnamed temporary file for one standard stream of the child.
class StreamFile {
 public:
  explicit StreamFile(const std::string& content = {}) : file_(std::tmpfile()) {
    if (!file_) throw std::runtime_error(std::string("cannot make a stream file: ") + std::strerror(errno));
    // The child gets the stream on 0, 1 or 2 only.
    ::fcntl(fd(), F_SETFD, FD_CLOEXEC);
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), file_) != content.size())
      throw std::runtime_error("cannot write the standard input of a program");
    std::fflush(file_);
    std::rewind(file_);
  }
  ~StreamFile() { std::fclose(file_); }
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;
  int fd() const { return ::fileno(file_); }
  std::string Content() const {
    std::string text;
    char buffer[1 << 16];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(fd(), buffer, sizeof buffer, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return text;
      text.append(buffer, static_cast<std::size_t>(got));
      at += got;
    }
  }

 private:
  std::FILE* file_;
};

// This process's environment with each NAME=VALUE of `changes` set.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& change : changes) {
    const std::string key = change.substr(0, change.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, key.size(), key) == 0; });
    env.push_back(change);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProgramResult RunProgram(const ProgramRun& run) {
  StreamFile in(run.keyboard), out, err;
  std::vector<std::string> argv_text{run.program};
  argv_text.insert(argv_text.end(), run.args.begin(), run.args.end());
  std::vector<std::string> env_text = Environment(run.environment);
  std::vector<char*> argv = Pointers(argv_text), envp = Pointers(env_text);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd(), 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd(), 2);
  if (!run.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.folder.c_str());
  // A bare name is looked up on PATH, as a shell would.
  const auto spawn = run.program.find('/') == std::string::npos ? posix_spawnp : posix_spawn;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = spawn(&pid, run.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + run.program + ": " + std::strerror(spawned));

  int wait_status = 0;
  rusage usage{};
  while (::wait4(pid, &wait_status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for " + run.program + ": " + std::strerror(errno));
  }
  ProgramResult result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peak_kib = usage.ru_maxrss;
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.signal = WTERMSIG(wait_status);
  }
  result.out = out.Content();
  result.err = err.Content();
  if (!run.folder.empty()) result.files = ReadFiles(run.folder, &result.folders);
  return result;
}

}  // namespace suite::support
