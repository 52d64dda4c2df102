// What the shell needs of the machine's screen, keyboard and speaker, as one
// small interface with two back ends: a headless one for tests and a real
// terminal one.
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/platform/cell_buffer.h"
#include "shell/platform/keys.h"

namespace tesslab {

// Where the cursor is (1-based screen column and row) and its shape, as the
// video BIOS keeps it: start scan line in the high byte, end scan line in the
// low byte; bit 13 set means no visible cursor.
struct CursorState {
  int column = 1;
  int row = 1;
  std::uint16_t shape = 0x0607;
};

inline constexpr std::uint16_t kHiddenCursorShape = 0x2000;
constexpr bool CursorVisible(std::uint16_t shape) { return (shape & 0x2000) == 0; }

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Shows the screen and the cursor.
  virtual void Present(const CellBuffer& cells, const CursorState& cursor) = 0;
  // Waits for the next key.
  virtual Key ReadKey() = 0;
  // A tone of the given pitch and length.
  virtual void Tone(int hertz, int milliseconds) = 0;
  // A pause, used by the screen effects.
  virtual void Delay(int milliseconds) = 0;
  // True when the terminal shows no colours: the shell then runs as on a
  // monochrome display.
  virtual bool Monochrome() const = 0;
  // False while the terminal is too small for the 80 x 25 screen, which it
  // then hides behind a notice.
  virtual bool ScreenFits() const { return true; }

  // Gives the terminal back in its normal mode, on a blank screen, so that a
  // child program can use it; Resume takes it again. The next Present draws
  // everything anew.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // While suspended: shows `prompt` below whatever the child left and waits for
  // one key (or, with `wholeLine`, for Enter); Ctrl-C ends either wait.
  virtual void PauseAfterChild(std::string_view prompt, bool wholeLine) = 0;
};

}  // namespace tesslab
