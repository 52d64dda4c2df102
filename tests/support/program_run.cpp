#include "tests/support/program_run.h"

#include <fcntl.h>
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

// Starts the program in a child made by fork, not by posix_spawn: the child
// of posix_spawn runs on this process's memory until it starts the program
// and takes this process's peak resident size along, which would then show
// as the program's own. Between fork and exec only async-signal-safe calls.
pid_t Start(const ProgramRun& run, const StreamFile& in, const StreamFile& out, const StreamFile& err,
            std::vector<char*>& argv, std::vector<char*>& envp) {
  int report[2];  // the child writes errno here when the program cannot be started
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  const bool bare = run.program.find('/') == std::string::npos;  // looked up on PATH, as a shell would
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    if (::dup2(in.fd(), 0) >= 0 && ::dup2(out.fd(), 1) >= 0 && ::dup2(err.fd(), 2) >= 0 &&
        (run.folder.empty() || ::chdir(run.folder.c_str()) == 0)) {
      if (bare) {
        ::execvpe(run.program.c_str(), argv.data(), envp.data());
      } else {
        ::execve(run.program.c_str(), argv.data(), envp.data());
      }
    }
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  const int fork_error = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    throw std::runtime_error("cannot start " + run.program + ": " + std::strerror(fork_error));
  }
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got > 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw std::runtime_error("cannot start " + run.program + ": " + std::strerror(error));
  }
  return pid;
}

}  // namespace

ProgramResult RunProgram(const ProgramRun& run) {
  StreamFile in(run.keyboard), out, err;
  std::vector<std::string> argv_text{run.program};
  argv_text.insert(argv_text.end(), run.args.begin(), run.args.end());
  std::vector<std::string> env_text = Environment(run.environment);
  std::vector<char*> argv = Pointers(argv_text), envp = Pointers(env_text);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = Start(run, in, out, err, argv, envp);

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
