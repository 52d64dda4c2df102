// The fixture of the tests of the shell's own screen routines: the routines
// on the headless terminal, over an in-memory file system whose data folder
// is "/data"; the shell program lies in "/programs".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/menu/shell_test_support.h"
#include "shell/routines/shell_routines.h"

namespace tesslab::testing {

class RoutinesTest : public ::testing::Test {
 protected:
  RoutinesTest() {
    files.AddFolder("/programs");
    console.SetCursorShape(0x0607);
    shell.shellCursor.Hide();
    shell.lineFrame = kLineFrame;
    shell.doubleLineFrame = kDoubleLineFrame;
    shell.blockFrame = kBlockFrame;
  }

  std::string Screen() const {
    std::string text;
    for (const std::string& line : ScreenLines(terminal.Shown())) text += line + "\n";
    return text;
  }

  HeadlessShellWith<ShellRoutines> h;
  HeadlessTerminal& terminal = h.terminal;
  Console& console = h.console;
  RecordingLauncher& launcher = h.launcher;
  FixedEnvironment& environment = h.environment;
  MemoryFileSystem& files = h.files;
  ShellRoutines& routines = h.routines;
  ShellState& shell = h.shell;
};

}  // namespace tesslab::testing
