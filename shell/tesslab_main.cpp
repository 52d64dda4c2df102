// tesslab: the menu shell of the suite, on the real terminal.
//
// Exit status: 0 after Esc or Alt+X; 1 after a failure the shell cannot go
// on after (the hand-off file cannot be written, ...); 2 when arguments are
// given; 3 when there is no terminal it can draw its screen on. SIGINT,
// SIGQUIT, SIGHUP and SIGTERM end it by the signal, the terminal given back
// (shell/platform/ending_signals.h).
#include <cstdio>
#include <exception>

#include "shell/menu/launch.h"
#include "shell/menu/main_loop.h"
#include "shell/platform/curses_terminal.h"
#include "shell/platform/file_system.h"
#include "shell/routines/shell_routines.h"

namespace {

constexpr int kStatusFailure = 1;
constexpr int kStatusUsage = 2;
constexpr int kStatusNoTerminal = 3;

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    std::fputs("usage: tesslab   (takes no arguments; run it in the folder of your data)\n", stderr);
    return kStatusUsage;
  }
  try {
    tesslab::CursesTerminal terminal;
    tesslab::Console console(terminal);
    tesslab::SpawnLauncher launcher;
    tesslab::ProcessEnvironment environment;
    tesslab::PosixFileSystem files;
    tesslab::ShellRoutines routines;
    tesslab::ShellState shell(console, launcher, environment, files, routines);
    try {
      return tesslab::RunShell(shell);
    } catch (const tesslab::FatalShellError&) {
      terminal.Suspend();
      throw;
    }
  } catch (const tesslab::TerminalUnfit& e) {
    std::fprintf(stderr, "tesslab: %s.\ntesslab needs %s.\n", e.what(), tesslab::kTerminalNeeds);
    return kStatusNoTerminal;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tesslab: %s\n", e.what());
    return kStatusFailure;
  }
}
