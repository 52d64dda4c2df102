// Stand-ins for the tests of the shell: a launcher that records what would be
// started, screen routines that record their calls and play a script, and a
// shell over the headless terminal and an in-memory file system.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/menu/shell_state.h"
#include "shell/platform/file_system.h"
#include "shell/platform/memory_file_system.h"
#include "shell/platform/headless_terminal.h"

namespace tesslab::testing {

class RecordingLauncher : public Launcher {
 public:
  ChildResult Run(const std::vector<std::string>& argv) override {
    runs.push_back(argv);
    if (onRun) onRun(argv);
    return result;
  }
  std::vector<std::vector<std::string>> runs;
  ChildResult result{true, 0};
  std::function<void(const std::vector<std::string>&)> onRun;
};

// Records every call by name (with its kind or program name) and lets a test
// decide what the dialogs hand back and what RunAnalysis leaves.
class ScriptedRoutines : public ScreenRoutines {
 public:
  void DrawMainMenu(ShellState&) override { calls.push_back("DrawMainMenu"); }
  void AnalysisDialog(ShellState& shell, int kind, std::string& chosen) override {
    calls.push_back("AnalysisDialog " + std::to_string(kind) + " mode " +
                    std::to_string(shell.dialogMode));
    chosen = NextAnswer();
  }
  void IndividualCentredDialog(ShellState&, std::string& chosen) override {
    calls.push_back("IndividualCentredDialog");
    chosen = NextAnswer();
  }
  void RunAnalysis(ShellState&, std::string& name, std::uint8_t& runFailed,
                   std::uint8_t& option) override {
    calls.push_back("RunAnalysis " + name + " option " + std::to_string(option));
    runFailed = runFailures.empty() ? 0 : runFailures.front();
    if (!runFailures.empty()) runFailures.erase(runFailures.begin());
    name = leftAfterRun.empty() ? std::string() : leftAfterRun.front();
    if (!leftAfterRun.empty()) leftAfterRun.erase(leftAfterRun.begin());
  }
  void F1Screen(ShellState&) override { calls.push_back("F1Screen"); }
  void F4Screen(ShellState&) override { calls.push_back("F4Screen"); }
  void TransitionHook(ShellState&) override { calls.push_back("TransitionHook"); }
  void ChooseUtility(ShellState&, std::string& tail, bool& pause) override {
    calls.push_back("ChooseUtility");
    tail = utilityTail;
    pause = utilityPause;
  }
  void MenuNotice(ShellState&) override { calls.push_back("MenuNotice"); }

  std::string NextAnswer() {
    if (dialogAnswers.empty()) return "";
    std::string answer = dialogAnswers.front();
    dialogAnswers.erase(dialogAnswers.begin());
    return answer;
  }

  std::vector<std::string> calls;
  std::vector<std::string> dialogAnswers;
  std::vector<std::uint8_t> runFailures;
  std::vector<std::string> leftAfterRun;
  std::string utilityTail;
  bool utilityPause = false;
};

// A shell on the headless terminal with stand-ins for the world: the current
// folder is the in-memory file system's, "/data".
template <typename Routines>
struct HeadlessShellWith {
  explicit HeadlessShellWith(bool monochrome = false) : terminal(monochrome) {
    environment.currentDirectory = files.CurrentFolder();
    environment.programDirectory = "/programs";
  }
  HeadlessTerminal terminal;
  Console console{terminal};
  RecordingLauncher launcher;
  FixedEnvironment environment;
  MemoryFileSystem files;
  Routines routines;
  ShellState shell{console, launcher, environment, files, routines};
};
using HeadlessShell = HeadlessShellWith<ScriptedRoutines>;

}  // namespace tesslab::testing
