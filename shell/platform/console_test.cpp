#include "shell/platform/console.h"

#include <gtest/gtest.h>

#include "shell/platform/headless_terminal.h"

namespace tesslab {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  HeadlessTerminal terminal;
  Console console{terminal};
};

TEST_F(ConsoleTest, OutputWrapsAtTheWindowEdgeAndScrollsAtItsBottom) {
  console.SetWindow(10, 5, 14, 6);  // 5 columns, 2 rows
  console.SetTextAttr(0x1E);
  console.Write("abcdefgh");
  EXPECT_EQ(RowText(console.Cells(), 5, 9, 15), " abcde ");
  EXPECT_EQ(RowText(console.Cells(), 6, 9, 15), " fgh   ");
  console.Write("ij");  // fills the last row: the window scrolls at once
  EXPECT_EQ(RowText(console.Cells(), 5, 9, 15), " fghij ");
  EXPECT_EQ(RowText(console.Cells(), 6, 9, 15), "       ");
  EXPECT_EQ(RowAttrs(console.Cells(), 6, 10, 14), std::vector<std::uint8_t>(5, 0x1E));
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(console.WhereY(), 2);
  // Nothing outside the window was touched.
  EXPECT_EQ(console.Cells().AttrAt(9, 5), 0x07);
  EXPECT_EQ(console.Cells().AttrAt(15, 6), 0x07);
  EXPECT_EQ(console.Cells().AttrAt(10, 7), 0x07);
}

TEST_F(ConsoleTest, LineEndInAOneLineWindowBlanksIt) {
  console.SetWindow(1, 24, 80, 24);
  console.Write("old text");
  console.WriteLine();
  EXPECT_EQ(RowText(console.Cells(), 24, 1, 8), "        ");
  EXPECT_EQ(console.WhereX(), 1);
}

TEST_F(ConsoleTest, ControlCharacters) {
  console.SetWindow(1, 1, 80, 25);
  console.Write("abc\rX\bY");
  EXPECT_EQ(RowText(console.Cells(), 1, 1, 3), "Ybc");
  console.Write("\a");
  ASSERT_EQ(terminal.Tones().size(), 1u);
}

TEST_F(ConsoleTest, ClearWindowAndClearToEndOfLineStayInTheWindow) {
  console.SetWindow(3, 3, 6, 4);
  console.SetTextAttr(0x33);
  console.ClearWindow();
  EXPECT_EQ(RowAttrs(console.Cells(), 3, 2, 7),
            (std::vector<std::uint8_t>{0x07, 0x33, 0x33, 0x33, 0x33, 0x07}));
  console.SetTextAttr(0x44);
  console.GotoXY(3, 2);
  console.ClearToEndOfLine();
  EXPECT_EQ(RowAttrs(console.Cells(), 4, 2, 7),
            (std::vector<std::uint8_t>{0x07, 0x33, 0x33, 0x44, 0x44, 0x07}));
}

TEST_F(ConsoleTest, InvalidWindowsAreIgnored) {
  console.SetWindow(5, 5, 10, 10);
  for (const Window& bad : {Window{0, 1, 10, 10}, Window{1, 1, 81, 25}, Window{10, 1, 9, 25},
                            Window{1, 20, 80, 26}}) {
    console.SetWindow(bad.left, bad.top, bad.right, bad.bottom);
    EXPECT_EQ(console.CurrentWindow(), (Window{5, 5, 10, 10}));
  }
}

TEST_F(ConsoleTest, ExtendedKeysArriveAsZeroThenScanCode) {
  terminal.Type("a");
  terminal.PressExtended(key::kF1);
  terminal.Type("\x1b");
  EXPECT_EQ(console.ReadKey(), 'a');
  EXPECT_EQ(console.ReadKey(), '\0');
  EXPECT_EQ(console.ReadKey(), char(59));
  EXPECT_EQ(console.ReadKey(), '\x1b');
  EXPECT_THROW(console.ReadKey(), KeyScriptEnded);
}

TEST_F(ConsoleTest, ReadingAKeyShowsTheScreenFirst) {
  console.Write("shown");
  console.SetCursorShape(kHiddenCursorShape);
  terminal.Type("x");
  console.ReadKey();
  EXPECT_EQ(RowText(terminal.Shown(), 1, 1, 5), "shown");
  EXPECT_EQ(terminal.ShownCursor().shape, kHiddenCursorShape);
  EXPECT_EQ(terminal.ShownCursor().column, 6);
}

TEST_F(ConsoleTest, LineInputEditsEchoesAndLimits) {
  console.SetWindow(1, 10, 80, 10);
  terminal.Type("abc\bd\x1bxyz");
  terminal.PressExtended(key::kF1);  // extended keys are ignored
  terminal.Type("12345\r");
  EXPECT_EQ(console.ReadLine(6), "xyz123");
  // Enter moved to a new line, which in a one-line window blanks it.
  EXPECT_EQ(RowText(console.Cells(), 10, 1, 10), "          ");
}

// The command line is UTF-8: a character beyond the code page is kept and
// shown as itself, a wide one in two columns, Backspace takes back a whole
// character; what cannot join the line beeps.
TEST_F(ConsoleTest, LineInputKeepsUtf8AndRefusesAloud) {
  console.SetWindow(1, 10, 80, 10);
  terminal.TypeBytes("\u0151\u68ee\u00e9\b\x01\xe9" "a\u0301aa\r");
  EXPECT_EQ(console.ReadLine(7), "\u0151\u68ee" "aa");
  // Ctrl-A, the Latin-1 byte, the lone mark and the last "a" (one byte too many).
  EXPECT_EQ(terminal.Tones().size(), 4u);
  EXPECT_EQ(RowText(terminal.ShownAtKeyReads().back(), 10, 1, 6), "\u0151\u68ee" "aa ");
}

TEST_F(ConsoleTest, SuspendHandsTheTerminalOverAndResumeShowsTheScreenAgain) {
  console.Write("menu");
  console.Suspend();
  EXPECT_TRUE(terminal.Suspended());
  console.Cells().Set(1, 1, MakeCell('M', 0x07));
  console.Resume();
  EXPECT_FALSE(terminal.Suspended());
  EXPECT_EQ(RowText(terminal.Shown(), 1, 1, 4), "Menu");
}

}  // namespace
}  // namespace tesslab
