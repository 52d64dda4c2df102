// A detached tmux session of 80 x 25 on a private server, for driving the
// shell's programs as a user would and reading their screen.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace tesslab::testing {

class TmuxSession {
 public:
  // Starts `command` in `workDir`; extra "NAME=value" settings go into its
  // environment.
  TmuxSession(const std::vector<std::string>& command, const std::string& workDir,
              const std::vector<std::string>& environment = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys in tmux's names ("F1", "Escape", "M-x", "Enter") or plain text.
  void SendKeys(const std::vector<std::string>& keys);
  void SendText(const std::string& text);
  // The window made `columns` x `rows`, as a user drags it.
  void Resize(int columns, int rows);

  // The 25 lines of the pane as UTF-8 text.
  std::vector<std::string> Screen();
  std::string ScreenText();
  // The same with the lines scrolled off above the pane first, and each line
  // that wrapped joined again.
  std::string TextWithHistory();
  // Polls the pane until `text` shows (true) or some seconds have gone by.
  bool WaitFor(const std::string& text, int seconds = 10);
  // Where the cursor is: 1-based column and row.
  std::pair<int, int> Cursor();
  // A value of the pane in tmux's format ("#{alternate_on}", "#{cursor_flag}").
  std::string Query(const std::string& format);
  // Polls until the program has ended; its exit status, or -1.
  int WaitForExit(int seconds = 10);

 private:
  std::vector<std::string> Tmux(std::vector<std::string> args) const;
  suite::support::ScratchFolder scratch_;  // the configuration and the exit status
  std::string socket_;
  std::string config_;
  std::string status_;
};

}  // namespace tesslab::testing
