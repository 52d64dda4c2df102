#include "shell/platform/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "shell/platform/ending_signals.h"

extern char** environ;

namespace tesslab {
namespace {

// Ignores a signal for as long as it lives, then puts the old handling back:
// the terminal's interrupt and quit keys belong to the child.
class IgnoredSignal {
 public:
  explicit IgnoredSignal(int signal) : signal_(signal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(signal_, &ignore, &saved_);
  }
  ~IgnoredSignal() { sigaction(signal_, &saved_, nullptr); }
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;

 private:
  int signal_;
  struct sigaction saved_ {};
};

}  // namespace

ChildResult SpawnLauncher::Run(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return {};
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  IgnoredSignal interrupt(SIGINT);
  IgnoredSignal quit(SIGQUIT);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder_.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());

  pid_t pid = 0;
  int failed = 0;
  {
    // A hang-up or termination request from here on reaches the child.
    EndingSignalsHeld held;
    failed = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    if (failed == 0) SetRunningChild(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (failed != 0) return {};

  // Waits without reaping, so that the child's pid cannot be taken by
  // another process while a signal may still be passed on to it.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  int status = 0;
  bool reaped = false;
  {
    EndingSignalsHeld held;
    SetRunningChild(0);
    while (!reaped) {
      reaped = waitpid(pid, &status, 0) == pid;
      if (!reaped && errno != EINTR) break;
    }
  }
  // The shell was asked to end while the child ran: it does so now.
  if (const int signal = TakeSignalPassedOn()) EndBySignal(signal);
  if (!reaped) return {true, 1};
  if (WIFEXITED(status)) {
    // posix_spawnp reports a program that cannot be executed through the
    // child's exit status 127.
    return {WEXITSTATUS(status) != 127, WEXITSTATUS(status)};
  }
  if (WIFSIGNALED(status)) return {true, 128 + WTERMSIG(status)};
  return {true, 1};
}

std::optional<std::string> ProcessEnvironment::Get(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string ProcessEnvironment::CurrentDirectory() const {
  std::error_code error;
  const auto path = std::filesystem::current_path(error);
  return error ? std::string("/") : path.string();
}

std::string ProcessEnvironment::ProgramDirectory() const {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

std::optional<std::string> FixedEnvironment::Get(std::string_view name) const {
  const auto found = variables.find(name);
  if (found == variables.end()) return std::nullopt;
  return found->second;
}

}  // namespace tesslab
