// tesslab: the menu shell of the suite, on the real terminal.
#include <cstdio>
#include <exception>

#include "shell/menu/launch.h"
#include "shell/menu/main_loop.h"
#include "shell/platform/curses_terminal.h"
#include "shell/platform/file_system.h"
#include "shell/routines/shell_routines.h"

int main(int argc, char**) {
  if (argc > 1) {
    std::fputs("usage: tesslab   (takes no arguments; run it in the folder of your data)\n", stderr);
    return 2;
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
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tesslab: %s\n", e.what());
    return 1;
  }
}
