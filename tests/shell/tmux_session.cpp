#include "tests/shell/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/program_run.h"

namespace tesslab::testing {
namespace {

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

}  // namespace

TmuxSession::TmuxSession(const std::vector<std::string>& command, const std::string& workDir,
                         const std::vector<std::string>& environment) {
  // A server of its own for every session: a server that is still going
  // down after kill-server would otherwise take the next session's
  // new-session ("duplicate session") and show the last one's screen.
  static std::atomic<int> sessions{0};
  socket_ = "tesslab_test_" + std::to_string(getpid()) + "_" + std::to_string(++sessions);
  config_ = scratch_.Path("tmux.conf");
  scratch_.Write("tmux.conf",
                 "set -g remain-on-exit on\n"
                 "set -g default-terminal tmux-256color\n"
                 "set -sg escape-time 0\n"
                 "set -g status off\n");
  std::vector<std::string> args = {"new-session", "-d", "-s", "t", "-x", "80", "-y", "25",
                                   "-c", workDir};
  for (const std::string& e : environment) {
    args.push_back("-e");
    args.push_back(e);
  }
  // The program's exit status goes to a file: tmux does not always know it.
  status_ = scratch_.Path("status");
  args.insert(args.end(), {"-e", "TESSLAB_TEST_STATUS=" + status_, "/bin/sh", "-c",
                           "\"$@\"; echo $? > \"$TESSLAB_TEST_STATUS\"", "sh"});
  args.insert(args.end(), command.begin(), command.end());
  Tmux(args);
}

TmuxSession::~TmuxSession() { Tmux({"kill-server"}); }

std::vector<std::string> TmuxSession::Tmux(std::vector<std::string> args) const {
  args.insert(args.begin(), {"-L", socket_, "-f", config_});
  // Panes in UTF-8, whatever this process runs under.
  const std::string out =
      suite::support::RunProgram({TMUX_PROGRAM, args, {}, {}, {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}}).out;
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

void TmuxSession::Resize(int columns, int rows) {
  Tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)});
  Pause();
}

std::vector<std::string> TmuxSession::Screen() { return Tmux({"capture-pane", "-p", "-t", "t"}); }

std::string TmuxSession::ScreenText() {
  std::string text;
  for (const std::string& line : Screen()) text += line + "\n";
  return text;
}

std::string TmuxSession::TextWithHistory() {
  std::string text;
  for (const std::string& line : Tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "t"})) text += line + "\n";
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
  const std::string out = Query("#{cursor_x} #{cursor_y}");
  int x = -1;
  int y = -1;
  std::sscanf(out.c_str(), "%d %d", &x, &y);
  return {x + 1, y + 1};
}

std::string TmuxSession::Query(const std::string& format) {
  const std::vector<std::string> out = Tmux({"display-message", "-p", "-t", "t", format});
  return out.empty() ? std::string() : out[0];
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
