// Whether the terminal can show the shell's screen, asked of its terminfo
// description before curses takes it (curses's own start ends the program
// on an unknown terminal type, and draws nonsense on one that cannot move
// its cursor).
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include "shell/platform/curses_terminal.h"

namespace tesslab {

std::optional<std::string> TerminalUnfitness(const std::string& term) {
  const std::string named = "TERM=" + term;
  if (term.empty()) return std::string("TERM is not set, so the kind of terminal is not known");
  int error = 0;
  if (setupterm(term.c_str(), STDOUT_FILENO, &error) != OK) {
    if (error == 1) return named + " is a hardcopy terminal";
    if (error == -1) return std::string("no terminal descriptions (terminfo) are installed");
    return named + " is not known to this system (it has no terminfo entry)";
  }
  const char* cursorAddress = tigetstr("cup");
  const bool generic = tigetflag("gn") > 0;
  const bool hardcopy = tigetflag("hc") > 0;
  del_curterm(cur_term);
  if (hardcopy) return named + " is a hardcopy terminal";
  if (generic) return named + " is a generic type, not a terminal";
  if (cursorAddress == nullptr || cursorAddress == reinterpret_cast<const char*>(-1)) {
    return named + " cannot place its cursor";
  }
  return std::nullopt;
}

}  // namespace tesslab
