#include "shell/platform/console.h"

#include <vector>

#include "shell/platform/cp437.h"

namespace tesslab {

Console::Console(Terminal& terminal) : terminal_(terminal) {}

bool Console::ValidWindow(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= kScreenColumns && bottom <= kScreenRows &&
         left <= right && top <= bottom;
}

void Console::SetWindow(int left, int top, int right, int bottom) {
  if (!ValidWindow(left, top, right, bottom)) return;
  window_ = Window{left, top, right, bottom};
  cursorColumn_ = left;
  cursorRow_ = top;
}

void Console::SetWindowKeepCursor(int left, int top, int right, int bottom) {
  if (!ValidWindow(left, top, right, bottom)) return;
  window_ = Window{left, top, right, bottom};
}

void Console::KeepCursorInWindow() {
  if (cursorColumn_ < window_.left || cursorColumn_ > window_.right ||
      cursorRow_ < window_.top || cursorRow_ > window_.bottom) {
    cursorColumn_ = window_.left;
    cursorRow_ = window_.top;
  }
}

void Console::GotoXY(int x, int y) {
  const int column = window_.left + x - 1;
  const int row = window_.top + y - 1;
  if (x < 1 || y < 1 || column > window_.right || row > window_.bottom) return;
  cursorColumn_ = column;
  cursorRow_ = row;
}

void Console::ScrollUp() {
  for (int row = window_.top; row < window_.bottom; ++row) {
    for (int column = window_.left; column <= window_.right; ++column) {
      cells_.Set(column, row, cells_.At(column, row + 1));
    }
  }
  for (int column = window_.left; column <= window_.right; ++column) {
    cells_.Set(column, window_.bottom, MakeCell(' ', textAttr_));
  }
}

void Console::LineFeed() {
  if (cursorRow_ < window_.bottom) {
    ++cursorRow_;
  } else {
    ScrollUp();
  }
}

void Console::PutRawChar(std::uint8_t ch) {
  switch (ch) {
    case '\r':
      cursorColumn_ = window_.left;
      return;
    case '\n':
      LineFeed();
      return;
    case 8:
      if (cursorColumn_ > window_.left) --cursorColumn_;
      return;
    case 7:
      terminal_.Tone(800, 200);
      return;
    default:
      break;
  }
  cells_.Set(cursorColumn_, cursorRow_, MakeCell(ch, textAttr_));
  Advance();
}

void Console::Advance() {
  if (cursorColumn_ < window_.right) {
    ++cursorColumn_;
  } else {
    cursorColumn_ = window_.left;
    LineFeed();
  }
}

void Console::PutGlyph(const Glyph& glyph) {
  if (glyph.unicode.empty()) {
    PutRawChar(glyph.code);
    return;
  }
  // A wide character never straddles the window's edge.
  if (glyph.width == 2 && cursorColumn_ == window_.right) {
    cells_.Set(cursorColumn_, cursorRow_, MakeCell(' ', textAttr_));
    Advance();
  }
  cells_.SetUnicode(cursorColumn_, cursorRow_, MakeCell(glyph.code, textAttr_), glyph.unicode);
  Advance();
  if (glyph.width == 2) {
    cells_.SetUnicode(cursorColumn_, cursorRow_, MakeCell(' ', textAttr_), U"");
    Advance();
  }
}

void Console::Write(std::string_view text) {
  KeepCursorInWindow();
  for (char c : text) PutRawChar(static_cast<std::uint8_t>(c));
}

void Console::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void Console::ClearWindow() {
  for (int row = window_.top; row <= window_.bottom; ++row) {
    for (int column = window_.left; column <= window_.right; ++column) {
      cells_.Set(column, row, MakeCell(' ', textAttr_));
    }
  }
  cursorColumn_ = window_.left;
  cursorRow_ = window_.top;
}

void Console::ClearToEndOfLine() {
  KeepCursorInWindow();
  for (int column = cursorColumn_; column <= window_.right; ++column) {
    cells_.Set(column, cursorRow_, MakeCell(' ', textAttr_));
  }
}

Key Console::NextKey() {
  Flush();
  for (;;) {
    const Key key = terminal_.ReadKey();
    if (terminal_.ScreenFits()) return key;
    terminal_.Tone(500, 25);
  }
}

Key Console::ReadKeyEvent() {
  if (pendingScan_) {
    const Key key = ExtendedKey(*pendingScan_);
    pendingScan_.reset();
    return key;
  }
  return NextKey();
}

char Console::ReadKey() {
  if (pendingScan_) {
    const char scan = static_cast<char>(*pendingScan_);
    pendingScan_.reset();
    return scan;
  }
  const Key key = NextKey();
  if (key.extended) {
    pendingScan_ = key.code;
    return '\0';
  }
  if (IsWide(key)) return static_cast<char>(kStandIn);
  return static_cast<char>(key.code);
}

void Console::EraseLastCharacter(std::string& line) {
  if (line.empty()) return;
  const Glyph last = LayOutText(line).back();
  line.resize(line.size() - last.bytes);
  for (int i = 0; i < last.width; ++i) Write("\b \b");
}

std::string Console::ReadLine(std::size_t maxLength) {
  std::string line;
  for (;;) {
    const Key key = ReadKeyEvent();
    if (key.extended) continue;
    switch (key.code) {
      case key::kEnter:
        WriteLine();
        return line;
      case key::kBackspace:
        EraseLastCharacter(line);
        break;
      case key::kEsc:
        while (!line.empty()) EraseLastCharacter(line);
        break;
      default: {
        const char32_t point = IsWide(key) ? key.wide : key.code >= 32 ? Cp437ToUnicode(key.code) : 0;
        // Only a character that shows in a column or two of its own: Backspace
        // must be able to take back what it added.
        const std::string character = point != 0 && point != kNotACharacter && CharColumns(point) > 0
                                          ? Utf8(point)
                                          : std::string();
        if (character.empty() || line.size() + character.size() > maxLength) {
          terminal_.Tone(500, 25);
          break;
        }
        const std::vector<Glyph> glyphs = LayOutText(character);
        line += character;
        PutGlyph(glyphs[0]);
        break;
      }
    }
  }
}

void Console::Delay(int milliseconds) {
  Flush();
  terminal_.Delay(milliseconds);
}

void Console::Flush() {
  terminal_.Present(cells_, CursorState{cursorColumn_, cursorRow_, cursorShape_});
}

void Console::Suspend() {
  Flush();
  terminal_.Suspend();
}

void Console::Resume() {
  terminal_.Resume();
  Flush();
}

void Console::PauseAfterChild(std::string_view prompt, bool wholeLine) {
  terminal_.PauseAfterChild(prompt, wholeLine);
}

}  // namespace tesslab
