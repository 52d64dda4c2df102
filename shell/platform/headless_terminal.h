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
  // The keys a terminal sends as `bytes` (UTF-8 characters, key sequences).
  void TypeBytes(std::string_view bytes);
  void Press(Key key) { script_.push_back({key, 0, 0}); }
  void PressExtended(std::uint8_t scan) { Press(ExtendedKey(scan)); }
  // The window is made `columns` x `rows` at this point of the script.
  void Resize(int columns, int rows) { script_.push_back({{}, columns, rows}); }
  std::size_t KeysLeft() const;

  void Present(const CellBuffer& cells, const CursorState& cursor) override;
  Key ReadKey() override;
  void Tone(int hertz, int milliseconds) override { tones_.push_back({hertz, milliseconds}); }
  void Delay(int milliseconds) override { delays_.push_back(milliseconds); }
  bool Monochrome() const override { return monochrome_; }
  bool ScreenFits() const override {
    return columns_ >= kScreenColumns && rows_ >= kScreenRows;
  }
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
  int Suspensions() const { return suspensions_; }

 private:
  struct Scripted {
    Key key;
    int columns = 0;  // a resize when not 0
    int rows = 0;
  };
  bool monochrome_;
  std::deque<Scripted> script_;
  int columns_ = kScreenColumns;
  int rows_ = kScreenRows;
  int suspensions_ = 0;
  CellBuffer shown_;
  std::vector<CellBuffer> shownAtKeyReads_;
  CursorState shownCursor_;
  std::vector<ToneRecord> tones_;
  std::vector<int> delays_;
  std::vector<std::string> pauses_;
  bool suspended_ = false;
};

}  // namespace tesslab
