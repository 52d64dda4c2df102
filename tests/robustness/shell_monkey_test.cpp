// A monkey at TESSLAB's keyboard: long random key sequences through the
// menus, the dialogs and their fields, the DOS command and the utilities (F2,
// F3) on the headless screen, with a stand-in that pretends to start the
// programs. After every burst of random keys the monkey presses Esc until
// the main menu shows again (Enter at the DOS command prompt, where Esc only
// erases the line typed). The shell must never crash, never draw off the
// 80 x 25 screen (the cell buffer refuses such a position), keep its cursor
// on the screen, and always get back to the main menu with Esc.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/menu/main_loop.h"
#include "shell/platform/cell_buffer.h"
#include "shell/platform/file_system.h"
#include "shell/platform/memory_file_system.h"
#include "shell/platform/headless_terminal.h"
#include "shell/routines/shell_routines.h"

namespace tesslab {
namespace {

// Keys as the monkey hits them: the shell's own keys often, anything else
// now and then.
class Monkey {
 public:
  explicit Monkey(unsigned seed) : random_(seed) {}

  Key Next() {
    static constexpr char kMenuKeys[] = "RACEISMracesmEe";
    static constexpr std::uint8_t kExtended[] = {key::kF1,  key::kF2,   key::kF3,  key::kF4,  key::kF5,
                                                 key::kF10, key::kF11,  key::kF12, key::kHome, key::kUp,
                                                 key::kPgUp, key::kLeft, key::kRight, key::kEnd, key::kDown,
                                                 key::kPgDn, key::kIns, key::kDel, key::kShiftTab};
    const int roll = Uniform(0, 99);
    if (roll < 18) return CharKey(static_cast<std::uint8_t>(kMenuKeys[Uniform(0, sizeof kMenuKeys - 2)]));
    if (roll < 30) return CharKey(key::kEnter);
    if (roll < 34) return CharKey(key::kEsc);
    if (roll < 40) return CharKey(Uniform(0, 1) ? key::kBackspace : key::kTab);
    if (roll < 55) return CharKey(static_cast<std::uint8_t>("0123456789.-+E, "[Uniform(0, 15)]));
    if (roll < 70) return CharKey(static_cast<std::uint8_t>(Uniform(32, 126)));
    if (roll < 92) return ExtendedKey(kExtended[Uniform(0, sizeof kExtended - 1)]);
    if (roll < 96) return CharKey(static_cast<std::uint8_t>(Uniform(1, 255)));
    return ExtendedKey(static_cast<std::uint8_t>(Uniform(1, 255)));
  }
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

 private:
  std::mt19937 random_;
};

// The headless screen driven by the monkey. It remembers the main menu as
// first shown and, between bursts, presses Esc until that menu is back.
class MonkeyTerminal : public Terminal {
 public:
  MonkeyTerminal(unsigned seed, long budget) : monkey_(seed), budget_(budget) {}

  void Present(const CellBuffer& cells, const CursorState& cursor) override {
    shown_ = cells;
    if (CursorVisible(cursor.shape) &&
        (cursor.column < 1 || cursor.column > kScreenColumns || cursor.row < 1 || cursor.row > kScreenRows)) {
      Fail("cursor off the screen at " + std::to_string(cursor.column) + "," + std::to_string(cursor.row));
    }
  }

  Key ReadKey() override {
    if (++keys_ >= budget_ || !failure.empty()) throw KeyScriptEnded();
    if (!menu_known_) {
      main_menu_ = shown_;
      menu_known_ = true;
      burst_ = monkey_.Uniform(0, 400);
    }
    if (escaping_) {
      if (AtMainMenu()) {
        escaping_ = false;
        ++returns;
        burst_ = monkey_.Uniform(0, 400);
      } else if (++escapes_ > kMaxEscapes) {
        Fail("Esc pressed " + std::to_string(kMaxEscapes) + " times did not get back to the main menu");
        throw KeyScriptEnded();
      } else {
        return WayBack();
      }
    }
    if (burst_-- <= 0) {
      escaping_ = true;
      escapes_ = 0;
      if (!AtMainMenu()) {
        ++escapes_;
        return WayBack();
      }
    }
    return monkey_.Next();
  }

  void Tone(int, int) override {}
  void Delay(int) override {}
  bool Monochrome() const override { return monochrome; }
  void Suspend() override {}
  void Resume() override {}
  void PauseAfterChild(std::string_view, bool) override {}

  // The shell left (Esc or Alt+X at the main menu): the next session starts
  // afresh, with nothing to escape from.
  void NewSession() { escaping_ = false; }
  bool Exhausted() const { return keys_ >= budget_; }

  bool monochrome = false;
  std::string failure;
  long returns = 0;

 private:
  static constexpr int kMaxEscapes = 12;
  static constexpr std::string_view kDosPrompt = "Type a DOS command (or press Enter to return):";

  // Esc, except at the DOS command prompt: its line input takes Esc to
  // erase what was typed, and Enter on the empty line to return.
  Key WayBack() const {
    return RowText(shown_, 24).starts_with(kDosPrompt) ? CharKey(key::kEnter) : CharKey(key::kEsc);
  }

  // The main menu's rows, except line 24, which may hold a message.
  bool AtMainMenu() const {
    for (int row = 1; row <= kScreenRows; ++row) {
      if (row == 24) continue;
      for (int column = 1; column <= kScreenColumns; ++column)
        if (shown_.At(column, row) != main_menu_.At(column, row)) return false;
    }
    return true;
  }

  void Fail(const std::string& what) {
    if (!failure.empty()) return;
    failure = what + " after " + std::to_string(keys_) + " keys; the screen:\n";
    for (const auto& line : ScreenLines(shown_)) failure += line + "\n";
  }

  Monkey monkey_;
  long budget_;
  long keys_ = 0;
  CellBuffer shown_;
  CellBuffer main_menu_;
  bool menu_known_ = false;
  bool escaping_ = false;
  int escapes_ = 0;
  int burst_ = 0;
};

// Pretends to start programs: every third run fails, every fifth cannot start.
class StandInLauncher : public Launcher {
 public:
  ChildResult Run(const std::vector<std::string>& argv) override {
    ++runs;
    if (argv.empty() || argv[0].empty()) throw std::logic_error("a program without a name was started");
    if (runs % 5 == 0) return {false, 0};
    return {true, runs % 3 == 0 ? 1 : 0};
  }
  long runs = 0;
};

struct MonkeyRun {
  std::string failure;
  long sessions = 0;
  long returns = 0;
  long launches = 0;
};

MonkeyRun RunMonkey(unsigned seed, long keys, bool monochrome) {
  // The data folder in memory: what the dialogs write stays there.
  MemoryFileSystem files("/data");
  // kalvor beside the shell, two of the other programs on PATH, the rest
  // missing (their " not found" path is walked too).
  for (const char* program : {"/bin/kalvor", "/bin/orbek", "/bin/folmira"}) {
    files.AddFile(program, "#!/bin/sh\nexit 0\n", {.executable = true});
  }

  MonkeyTerminal terminal(seed, keys);
  terminal.monochrome = monochrome;
  StandInLauncher launcher;
  FixedEnvironment environment;
  environment.currentDirectory = files.CurrentFolder();
  environment.programDirectory = "/bin";
  environment.variables["PATH"] = "/bin";
  environment.variables["COMSPEC"] = "/bin/sh";
  ShellRoutines routines;
  MonkeyRun result;
  while (!terminal.Exhausted() && terminal.failure.empty()) {
    ++result.sessions;
    Console console(terminal);
    ShellState shell(console, launcher, environment, files, routines);
    try {
      RunShell(shell);
    } catch (const KeyScriptEnded&) {
      break;
    } catch (const std::exception& e) {
      result.failure = std::string("the shell threw: ") + e.what();
      break;
    }
    terminal.NewSession();
  }
  if (result.failure.empty()) result.failure = terminal.failure;
  result.returns = terminal.returns;
  result.launches = launcher.runs;
  return result;
}

TEST(ShellMonkey, RandomKeysNeverBreakTheShellAndEscLeadsBackToTheMainMenu) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const MonkeyRun run = RunMonkey(seed, 40000, seed % 3 == 0);
    EXPECT_EQ(run.failure, "");
    // The monkey got somewhere: back to the menu many times, programs started.
    EXPECT_GT(run.returns, 10);
    EXPECT_GT(run.launches, 0);
  }
}

TEST(ShellMonkey, TheScreenRefusesPositionsOffIt) {
  CellBuffer cells;
  const std::pair<int, int> off[] = {{0, 1}, {1, 0}, {81, 1}, {1, 26}, {-5, 3}, {80, 26}};
  for (const auto& [column, row] : off) {
    EXPECT_THROW(cells.Set(column, row, MakeCell('x', 7)), std::out_of_range) << column << "," << row;
    EXPECT_THROW((void)cells.At(column, row), std::out_of_range) << column << "," << row;
  }
  cells.Set(80, 25, MakeCell('x', 7));
  EXPECT_EQ(cells.CharAt(80, 25), 'x');
}

}  // namespace
}  // namespace tesslab
