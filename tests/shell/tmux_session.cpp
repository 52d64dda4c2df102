#include "tests/shell/tmux_session.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tesslab::testing {
namespace {

std::vector<std::string> Utf8Environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("LANG=") || entry.starts_with("LC_") || entry.starts_with("TMUX=")) continue;
    env.push_back(entry);
  }
  env.push_back("LANG=C.UTF-8");
  env.push_back("LC_ALL=C.UTF-8");
  return env;
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

}  // namespace

std::string RunAndCapture(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env = Utf8Environment();
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  if (failed == 0) {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return out;
}

TmuxSession::TmuxSession(const std::vector<std::string>& command, const std::string& workDir,
                         const std::vector<std::string>& environment) {
  socket_ = "tesslab_test_" + std::to_string(getpid());
  config_ = (std::filesystem::temp_directory_path() / (socket_ + ".conf")).string();
  {
    std::ofstream conf(config_);
    conf << "set -g remain-on-exit on\n"
            "set -g default-terminal tmux-256color\n"
            "set -sg escape-time 0\n"
            "set -g status off\n";
  }
  std::vector<std::string> args = {"new-session", "-d", "-s", "t", "-x", "80", "-y", "25",
                                   "-c", workDir};
  for (const std::string& e : environment) {
    args.push_back("-e");
    args.push_back(e);
  }
  // The program's exit status goes to a file: tmux does not always know it.
  status_ = (std::filesystem::temp_directory_path() / (socket_ + ".status")).string();
  std::filesystem::remove(status_);
  args.insert(args.end(), {"-e", "TESSLAB_TEST_STATUS=" + status_, "/bin/sh", "-c",
                           "\"$@\"; echo $? > \"$TESSLAB_TEST_STATUS\"", "sh"});
  args.insert(args.end(), command.begin(), command.end());
  Tmux(args);
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
  std::filesystem::remove(config_);
  std::filesystem::remove(status_);
}

std::vector<std::string> TmuxSession::Tmux(std::vector<std::string> args) const {
  args.insert(args.begin(), {TMUX_PROGRAM, "-L", socket_, "-f", config_});
  const std::string out = RunAndCapture(args);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(out.substr(start));
      break;
    }
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "t"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
  Pause();
}

void TmuxSession::SendText(const std::string& text) {
  Tmux({"send-keys", "-t", "t", "-l", "--", text});
  Pause();
}

std::vector<std::string> TmuxSession::Screen() { return Tmux({"capture-pane", "-p", "-t", "t"}); }

std::string TmuxSession::ScreenText() {
  std::string text;
  for (const std::string& line : Screen()) text += line + "\n";
  return text;
}

bool TmuxSession::WaitFor(const std::string& text, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ScreenText().find(text) != std::string::npos) return true;
    Pause();
  }
  return false;
}

std::pair<int, int> TmuxSession::Cursor() {
  const std::vector<std::string> out = Tmux({"display-message", "-p", "-t", "t", "#{cursor_x} #{cursor_y}"});
  int x = -1;
  int y = -1;
  if (!out.empty()) std::sscanf(out[0].c_str(), "%d %d", &x, &y);
  return {x + 1, y + 1};
}

int TmuxSession::WaitForExit(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(status_);
    int status = -1;
    if (in >> status) return status;
    Pause();
  }
  std::fprintf(stderr, "the program has not ended; its screen:\n%s", ScreenText().c_str());
  return -1;
}

}  // namespace tesslab::testing
