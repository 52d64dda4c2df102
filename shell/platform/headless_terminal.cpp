#include "shell/platform/headless_terminal.h"

namespace tesslab {

void HeadlessTerminal::Type(std::string_view text) {
  for (char c : text) keys_.push_back(CharKey(static_cast<std::uint8_t>(c)));
}

void HeadlessTerminal::Present(const CellBuffer& cells, const CursorState& cursor) {
  if (suspended_) return;  // the child has the terminal
  shown_ = cells;
  shownCursor_ = cursor;
}

Key HeadlessTerminal::ReadKey() {
  shownAtKeyReads_.push_back(shown_);
  if (keys_.empty()) throw KeyScriptEnded();
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void HeadlessTerminal::Suspend() { suspended_ = true; }

void HeadlessTerminal::Resume() { suspended_ = false; }

void HeadlessTerminal::PauseAfterChild(std::string_view prompt, bool wholeLine) {
  pauses_.emplace_back(prompt);
  if (wholeLine) {
    Key key;
    do key = ReadKey();
    while (key.extended || (key.code != 13 && key.code != 3));
  } else {
    ReadKey();
  }
}

}  // namespace tesslab
