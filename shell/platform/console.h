// The console of the PC text screen: the cell buffer, a current window in which
// ordinary output writes, wraps and scrolls in the current text attribute, the
// cursor with its shape, the keyboard and the speaker. All screen drawing of the
// shell goes through one Console, passed explicitly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/platform/cell_buffer.h"
#include "shell/platform/terminal.h"

namespace tesslab {

// Inclusive rectangle in 1-based screen coordinates.
struct Window {
  int left = 1;
  int top = 1;
  int right = kScreenColumns;
  int bottom = kScreenRows;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
  bool operator==(const Window&) const = default;
};

class Console {
 public:
  explicit Console(Terminal& terminal);

  CellBuffer& Cells() { return cells_; }
  const CellBuffer& Cells() const { return cells_; }

  // Video mode at start-up: 7 on a monochrome display, else 3 (80 x 25 colour).
  int StartupVideoMode() const { return terminal_.Monochrome() ? 7 : 3; }

  const Window& CurrentWindow() const { return window_; }
  // Sets the current window and puts the cursor at its top-left corner. A
  // rectangle that does not lie on the screen, or is empty, is ignored.
  void SetWindow(int left, int top, int right, int bottom);
  // The same without moving the cursor (for the direct primitives, which leave
  // the cursor alone). Ordinary output that finds the cursor outside the window
  // starts at the window's top-left corner.
  void SetWindowKeepCursor(int left, int top, int right, int bottom);

  std::uint8_t TextAttr() const { return textAttr_; }
  void SetTextAttr(std::uint8_t attr) { textAttr_ = attr; }

  // Ordinary output at the cursor in the text attribute: characters wrap at the
  // window's right edge and the window scrolls up at its bottom. Carriage
  // return, line feed, backspace and bell act as control characters.
  void Write(std::string_view text);
  // `text`, then a line end (carriage return and line feed).
  void WriteLine(std::string_view text = {});
  // The window blanked in the text attribute, cursor at (1, 1).
  void ClearWindow();
  // The rest of the cursor's row inside the window blanked in the text attribute.
  void ClearToEndOfLine();

  // Cursor position relative to the window, 1-based.
  void GotoXY(int x, int y);
  int WhereX() const { return cursorColumn_ - window_.left + 1; }
  int WhereY() const { return cursorRow_ - window_.top + 1; }

  std::uint16_t CursorShape() const { return cursorShape_; }
  void SetCursorShape(std::uint16_t shape) { cursorShape_ = shape; }

  // One key character; an extended key arrives as 0, and the next call gives
  // its scan code. A character code page 437 lacks arrives as the stand-in.
  // While the terminal is too small to show the screen, every key only
  // beeps: nothing acts on a screen the user cannot see.
  char ReadKey();
  // The next key as a whole (a pending scan code included).
  Key ReadKeyEvent();
  // The standard line input at the cursor: echoed, Backspace erases the last
  // character, Esc the whole input, Enter ends it (and moves to a new line);
  // the line is UTF-8, at most `maxLength` bytes. A key that cannot join it
  // (the line full, a control or a broken character) beeps.
  std::string ReadLine(std::size_t maxLength);

  void Tone(int hertz, int milliseconds) { terminal_.Tone(hertz, milliseconds); }
  void Delay(int milliseconds);

  // Shows the buffer on the terminal (done by itself before every key read).
  void Flush();

  // Around a child program: hand the terminal over and take it back.
  void Suspend();
  void Resume();
  void PauseAfterChild(std::string_view prompt, bool wholeLine);

 private:
  void PutRawChar(std::uint8_t ch);
  void PutGlyph(const Glyph& glyph);
  void Advance();
  Key NextKey();
  void EraseLastCharacter(std::string& line);
  void KeepCursorInWindow();
  static bool ValidWindow(int left, int top, int right, int bottom);
  void LineFeed();
  void ScrollUp();

  Terminal& terminal_;
  CellBuffer cells_;
  Window window_;
  std::uint8_t textAttr_ = 0x07;
  int cursorColumn_ = 1;  // screen coordinates
  int cursorRow_ = 1;
  std::uint16_t cursorShape_ = 0x0607;
  std::optional<std::uint8_t> pendingScan_;
};

}  // namespace tesslab
