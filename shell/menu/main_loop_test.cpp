#include "shell/menu/main_loop.h"

#include <gtest/gtest.h>

#include "shell/menu/shell_test_support.h"
#include "shell/platform/keys.h"

namespace tesslab {
namespace {

using testing::HeadlessShell;

struct MenuCase {
  const char* what;
  std::vector<Key> keys;  // Esc is added at the end
  std::vector<std::string> answers;
  std::vector<std::uint8_t> failures;
  std::vector<std::string> calls;  // between start-up and the exit
};

std::vector<Key> Chars(const std::string& text) {
  std::vector<Key> keys;
  for (char c : text) keys.push_back(CharKey(static_cast<std::uint8_t>(c)));
  return keys;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(MenuCycle, EveryKeyOfTheMainMenuAndTheStartingDataScreen) {
  const std::vector<Key> f1 = {ExtendedKey(key::kF1)};
  const MenuCase cases[] = {
      {"C runs kalvor", Chars("c"), {"KALVOR.EXE"}, {},
       {"IndividualCentredDialog", "RunAnalysis KALVOR.EXE option 1", "DrawMainMenu"}},
      {"C cancelled", Chars("C"), {""}, {}, {"IndividualCentredDialog", "DrawMainMenu"}},
      {"R accepts only its own program", Chars("r"), {"KALVOR.EXE"}, {},
       {"AnalysisDialog 1 mode 0", "DrawMainMenu"}},
      {"R runs ORBEK", Chars("R"), {"ORBEK.EXE"}, {},
       {"AnalysisDialog 1 mode 0", "RunAnalysis ORBEK.EXE option 1", "DrawMainMenu"}},
      {"A runs TULVANE", Chars("a"), {"TULVANE.EXE"}, {},
       {"AnalysisDialog 3 mode 0", "RunAnalysis TULVANE.EXE option 1", "DrawMainMenu"}},
      {"E runs NORDAX", Chars("e"), {"NORDAX.EXE"}, {},
       {"AnalysisDialog 2 mode 0", "RunAnalysis NORDAX.EXE option 1", "DrawMainMenu"}},
      {"unknown keys: a notice, no redraw", Chars("xZ1") + std::vector<Key>{ExtendedKey(key::kDel)},
       {}, {}, {"MenuNotice", "MenuNotice", "MenuNotice", "MenuNotice"}},
      {"F1", f1, {}, {}, {"F1Screen", "DrawMainMenu"}},
      {"F2 with an empty line", std::vector<Key>{ExtendedKey(key::kF2)} + Chars("\r"), {}, {},
       {"DrawMainMenu"}},
      {"F3", {ExtendedKey(key::kF3)}, {}, {}, {"TransitionHook", "ChooseUtility", "DrawMainMenu"}},
      {"F4", {ExtendedKey(key::kF4)}, {}, {}, {"F4Screen", "DrawMainMenu"}},
      {"I, then Esc", Chars("i\x1b"), {}, {}, {"MenuNotice", "DrawMainMenu"}},
      {"I: arrows and Delete are not S or M",
       Chars("I") + std::vector<Key>{ExtendedKey(key::kRight), ExtendedKey(key::kDel)} + Chars("s"),
       {"WEMBLO.EXE"}, {},
       {"MenuNotice", "MenuNotice", "MenuNotice", "AnalysisDialog 4 mode 0",
        "RunAnalysis WEMBLO.EXE option 1", "DrawMainMenu"}},
      {"I, M: sampling run, then WEMBLO", Chars("im"), {"ORBEK.EXE"}, {},
       {"MenuNotice", "AnalysisDialog 1 mode 1", "RunAnalysis ORBEK.EXE option 0",
        "RunAnalysis WEMBLO.EXE option 1", "DrawMainMenu"}},
      {"I, M: a failed sampling run ends it", Chars("iM"), {"ORBEK.EXE"}, {1},
       {"MenuNotice", "AnalysisDialog 1 mode 1", "RunAnalysis ORBEK.EXE option 0", "DrawMainMenu"}},
      {"I, M: another program name", Chars("im"), {"WEMBLO.EXE"}, {},
       {"MenuNotice", "AnalysisDialog 1 mode 1", "DrawMainMenu"}},
  };
  for (const MenuCase& c : cases) {
    HeadlessShell h;  // no plot data file
    for (Key k : c.keys) h.terminal.Press(k);
    h.terminal.Press(CharKey(key::kEsc));
    h.routines.dialogAnswers = c.answers;
    h.routines.runFailures = c.failures;
    EXPECT_EQ(RunShell(h.shell), 0) << c.what;
    std::vector<std::string> expected = {"TransitionHook", "DrawMainMenu"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    expected.push_back("TransitionHook");
    EXPECT_EQ(h.routines.calls, expected) << c.what;
    EXPECT_EQ(h.terminal.KeysLeft(), 0u) << c.what;
  }
}

TEST(MenuCycle, AltXLeavesLikeEsc) {
  HeadlessShell h;
  h.terminal.PressExtended(key::kAltX);
  EXPECT_EQ(RunShell(h.shell), 0);
  EXPECT_EQ(h.routines.calls,
            (std::vector<std::string>{"TransitionHook", "DrawMainMenu", "TransitionHook"}));
}

TEST(MenuCycle, EachCycleStartsCleared) {
  HeadlessShell h;
  h.routines.dialogAnswers = {"KALVOR.EXE"};
  h.routines.leftAfterRun = {"KALVOR.EXE"};  // RunAnalysis leaves a name
  h.terminal.Type("c");
  h.terminal.PressExtended(key::kF1);
  h.terminal.Type("\x1b");
  RunShell(h.shell);
  EXPECT_TRUE(h.shell.chosenProgram.empty());
  EXPECT_TRUE(h.shell.plotProgram.empty());
  EXPECT_EQ(h.shell.runOption, 1);
}

TEST(StartUpAndExit, TheScreenIsGivenBackAsItWas) {
  HeadlessShell h;
  h.console.SetTextAttr(0x1E);
  h.console.SetCursorShape(0x0B0C);
  h.terminal.Type("\x1b");
  EXPECT_EQ(RunShell(h.shell), 0);
  EXPECT_EQ(h.console.CursorShape(), 0x0B0C);
  EXPECT_EQ(h.console.TextAttr(), 0x1E);
  EXPECT_EQ(h.shell.startAttr, 0x1E);
  // The opening wipe ends on (5, 2)-(75, 24); that window is cleared on exit.
  EXPECT_EQ(h.console.Cells().At(5, 2), MakeCell(' ', 0x1E));
  EXPECT_EQ(h.console.Cells().At(75, 24), MakeCell(' ', 0x1E));
  EXPECT_EQ(h.shell.lineFrame.chars, kLineFrame.chars);
  EXPECT_EQ(h.shell.blockFrame.chars, kBlockFrame.chars);
  EXPECT_EQ(h.shell.doubleLineFrame.chars, kDoubleLineFrame.chars);
}

TEST(StartUpAndExit, MonochromeTerminalCountsAsMode7) {
  for (bool mono : {false, true}) {
    HeadlessShell h(mono);
    h.terminal.Type("\x1b");
    RunShell(h.shell);
    EXPECT_EQ(h.shell.monoDisplay, mono ? 1 : 0);
  }
}

TEST(StartingDataScreen, PictureAndAttributes) {
  HeadlessShell h;
  h.shell.lineFrame = kLineFrame;
  h.terminal.Type("\x1b");
  StartingDataScreen(h.shell);
  const std::vector<std::string> lines = ScreenLines(h.console.Cells());
  const std::vector<std::string> expected = {
      "                 ┌────────────── Starting data ──────────────┐",
      "                 │                                           │",
      "                 │ The analysis uses:                        │",
      "                 │                                           │",
      "                 │ Species by plots matrix or a series of    │",
      "                 │   such matrices                           │",
      "                 │                                           │",
      "                 │ Mapped point pattern in digitized form.   │",
      "                 │   In this case sampling will be done first│",
      "                 │                                           │",
      "                 └───────────────────────────────────────────┘",
  };
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[5 + i], expected[i]) << i;
  EXPECT_EQ(lines[18], " ┌────────────────────────────┤ References ├─────────────────────────────┐");
  EXPECT_EQ(lines[19], " │ Journal article: information theory methods for vegetation pattern    │");
  EXPECT_EQ(lines[20], " │ Journal article: pattern, sampled area and species diversity,         │");
  EXPECT_EQ(lines[21], " │ in a journal of plant ecology                                         │");
  EXPECT_EQ(lines[24], "S,M: Options");
  // Attributes: body text T = 14, choice letters H = 52, ": Options" O = 56,
  // frames and titles yellow on black, the rest blue on blue / cyan on cyan.
  const CellBuffer& cells = h.console.Cells();
  EXPECT_EQ(cells.AttrAt(20, 10), 52);  // the S
  EXPECT_EQ(cells.AttrAt(21, 10), 14);
  EXPECT_EQ(cells.AttrAt(20, 13), 52);  // the M
  EXPECT_EQ(cells.AttrAt(18, 6), 14);
  EXPECT_EQ(cells.AttrAt(19, 7), 0x00);
  EXPECT_EQ(cells.AttrAt(1, 2), 0x11);
  EXPECT_EQ(cells.AttrAt(80, 24), 0x11);
  EXPECT_EQ(RowAttrs(cells, 25, 1, 3), std::vector<std::uint8_t>(3, 52));
  EXPECT_EQ(RowAttrs(cells, 25, 4, 12), std::vector<std::uint8_t>(9, 56));
  EXPECT_EQ(cells.AttrAt(13, 25), 0x33);
  EXPECT_EQ(cells.AttrAt(4, 20), 14);
}

TEST(StartingDataScreen, MonochromeAttributes) {
  const StartingDataAttrs colour = StartingDataAttributes(0);
  const StartingDataAttrs mono = StartingDataAttributes(1);
  EXPECT_EQ((std::vector<int>{colour.text, colour.choice, colour.options}),
            (std::vector<int>{0x0E, 0x34, 0x38}));
  EXPECT_EQ((std::vector<int>{mono.text, mono.choice, mono.options}),
            (std::vector<int>{0x35, 0x1F, 0x23}));
}

}  // namespace
}  // namespace tesslab
