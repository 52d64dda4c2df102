// A terminal without a screen, for tests: keys come from a script, and what the
// shell shows, sounds and waits for is recorded.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/platform/terminal.h"

namespace tesslab {

// Thrown when the shell asks for a key after the script has run out, so that a
// test of an endless loop ends where its keys end.
class KeyScriptEnded : public std::runtime_error {
 public:
  KeyScriptEnded() : std::runtime_error("no more scripted keys") {}
};

struct ToneRecord {
  int hertz;
  int milliseconds;
  bool operator==(const ToneRecord&) const = default;
};

class HeadlessTerminal : public Terminal {
 public:
  explicit HeadlessTerminal(bool monochrome = false) : monochrome_(monochrome) {}

  // Adds keys to the script: plain characters of `text`, one key each.
  void Type(std::string_view text);
  void Press(Key key) { keys_.push_back(key); }
  void PressExtended(std::uint8_t scan) { keys_.push_back(ExtendedKey(scan)); }
  std::size_t KeysLeft() const { return keys_.size(); }

  void Present(const CellBuffer& cells, const CursorState& cursor) override;
  Key ReadKey() override;
  void Tone(int hertz, int milliseconds) override { tones_.push_back({hertz, milliseconds}); }
  void Delay(int milliseconds) override { delays_.push_back(milliseconds); }
  bool Monochrome() const override { return monochrome_; }
  void Suspend() override;
  void Resume() override;
  void PauseAfterChild(std::string_view prompt, bool wholeLine) override;

  const CellBuffer& Shown() const { return shown_; }
  // The screen as it was shown when each key was asked for.
  const std::vector<CellBuffer>& ShownAtKeyReads() const { return shownAtKeyReads_; }
  const CursorState& ShownCursor() const { return shownCursor_; }
  const std::vector<ToneRecord>& Tones() const { return tones_; }
  const std::vector<int>& Delays() const { return delays_; }
  const std::vector<std::string>& Pauses() const { return pauses_; }
  bool Suspended() const { return suspended_; }

 private:
  bool monochrome_;
  std::deque<Key> keys_;
  CellBuffer shown_;
  std::vector<CellBuffer> shownAtKeyReads_;
  CursorState shownCursor_;
  std::vector<ToneRecord> tones_;
  std::vector<int> delays_;
  std::vector<std::string> pauses_;
  bool suspended_ = false;
};

}  // namespace tesslab
