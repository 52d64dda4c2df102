#include "shell/platform/headless_terminal.h"

namespace tesslab {

void HeadlessTerminal::Type(std::string_view text) {
  for (char c : text) Press(CharKey(static_cast<std::uint8_t>(c)));
}

void HeadlessTerminal::TypeBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    const KeyDecoding decoded = DecodeKey(bytes, true);
    if (decoded.used == 0) break;
    if (decoded.status == KeyDecoding::Status::kKey) Press(decoded.key);
    bytes.remove_prefix(decoded.used);
  }
}

std::size_t HeadlessTerminal::KeysLeft() const {
  std::size_t keys = 0;
  for (const Scripted& s : script_) keys += s.columns == 0 ? 1 : 0;
  return keys;
}

void HeadlessTerminal::Present(const CellBuffer& cells, const CursorState& cursor) {
  if (suspended_) return;  // the child has the terminal
  shown_ = cells;
  shownCursor_ = cursor;
}

Key HeadlessTerminal::ReadKey() {
  shownAtKeyReads_.push_back(shown_);
  for (;;) {
    if (script_.empty()) throw KeyScriptEnded();
    const Scripted next = script_.front();
    script_.pop_front();
    if (next.columns == 0) return next.key;
    columns_ = next.columns;
    rows_ = next.rows;
  }
}

void HeadlessTerminal::Suspend() {
  suspended_ = true;
  ++suspensions_;
}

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
