// The real back end: renders the cell buffer in a Linux terminal with ncursesw
// and turns the terminal's key sequences into PC keys.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "shell/platform/terminal.h"

struct screen;  // the curses screen, opaque here

namespace tesslab {

// What the shell needs of a terminal: standard input and output on it, and
// a terminal type that can place the cursor anywhere (xterm, linux, screen,
// tmux, ...); its 80 x 25 characters are asked for while it runs.
inline constexpr const char* kTerminalNeeds =
    "a terminal that can place its cursor and show 80 x 25 characters "
    "(xterm, linux, screen, tmux, ...)";

// The terminal cannot show the shell's screen; what() says why.
class TerminalUnfit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why a terminal of type `term` cannot show the screen, or nothing when it can.
std::optional<std::string> TerminalUnfitness(const std::string& term);

class CursesTerminal : public Terminal {
 public:
  // Takes the terminal (alternate screen, raw keys). Throws TerminalUnfit
  // when standard input or output is not a terminal or the terminal type
  // ($TERM) cannot show the screen, std::runtime_error when curses fails.
  CursesTerminal();
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  void Present(const CellBuffer& cells, const CursorState& cursor) override;
  Key ReadKey() override;
  void Tone(int hertz, int milliseconds) override;
  void Delay(int milliseconds) override;
  bool Monochrome() const override { return monochrome_; }
  bool ScreenFits() const override;
  void Suspend() override;
  void Resume() override;
  void PauseAfterChild(std::string_view prompt, bool wholeLine) override;

 private:
  void Draw();
  int ReadByte(int timeoutMs);

  struct screen* screen_ = nullptr;
  bool active_ = false;
  bool monochrome_ = false;
  bool brightColours_ = false;  // 16 colours and enough pairs for all of them
  bool unicode_ = false;        // the locale's characters are UTF-8: every character shows
  CellBuffer last_;
  CursorState lastCursor_;
  std::string pending_;  // bytes read but not yet decoded
};

}  // namespace tesslab
