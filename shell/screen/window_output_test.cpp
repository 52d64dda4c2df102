#include "shell/screen/window_output.h"

#include <gtest/gtest.h>

#include "shell/platform/headless_terminal.h"

namespace tesslab {
namespace {

class WindowOutputTest : public ::testing::Test {
 protected:
  HeadlessTerminal terminal;
  Console console{terminal};

  // Lines of the screen between two rows and columns (inclusive).
  std::vector<std::string> Picture(int left, int top, int right, int bottom) const {
    std::vector<std::string> lines;
    for (int row = top; row <= bottom; ++row) lines.push_back(RowText(console.Cells(), row, left, right));
    return lines;
  }
};

TEST_F(WindowOutputTest, PutTextIsCutAtTheWindowEdgeAndOutsideWritesNothing) {
  console.SetWindow(11, 3, 15, 4);
  const CellBuffer before = console.Cells();
  struct Case {
    int x, y;
    const char* text;
  };
  // Nothing of these lands anywhere.
  for (const Case& c : {Case{0, 1, "x"}, Case{1, 0, "x"}, Case{6, 1, "x"}, Case{1, 3, "x"}}) {
    PutText(console, c.x, c.y, c.text, 0x4F);
    EXPECT_EQ(console.Cells(), before) << c.x << "," << c.y;
  }
  PutText(console, 3, 2, "abcdef", 0x4F);
  EXPECT_EQ(Picture(10, 3, 16, 4), (std::vector<std::string>{"       ", "   abc "}));
  EXPECT_EQ(RowAttrs(console.Cells(), 4, 12, 16),
            (std::vector<std::uint8_t>{0x07, 0x4F, 0x4F, 0x4F, 0x07}));
}

TEST_F(WindowOutputTest, UnicodeTextHoldsItsCharactersAndIsCutAtTheEdge) {
  console.SetWindow(11, 3, 15, 3);
  struct Case {
    const char* text;
    int columns;         // the text would take
    const char* shown;   // columns 10 to 16
  };
  const Case cases[] = {
      {"a\u0151b", 3, " a\u0151b   "},
      {"\u68ee\u68ee\u68ee", 6, " \u68ee\u68ee  "},  // no half of a wide character
      {"e\u0301\u2013\x11", 3, " e\u0301\u2013\u25c4   "},  // a mark with its letter; code 17
      {"\xe9t\xc3", 3, " ?t?   "},                     // bytes that are no UTF-8
  };
  for (const Case& c : cases) {
    FillWindow(console, ' ', 0x07);
    EXPECT_EQ(PutUnicodeText(console, 1, 1, c.text, 0x4F), c.columns) << c.text;
    EXPECT_EQ(RowText(console.Cells(), 3, 10, 16), c.shown) << c.text;
  }
  FillWindow(console, ' ', 0x07);
  EXPECT_EQ(console.Cells().UnicodeAt(11, 3), nullptr);  // a fill leaves ordinary cells
}

TEST_F(WindowOutputTest, PutCharRunIsCutAndZeroCountWritesNothing) {
  console.SetWindow(11, 3, 15, 4);
  const CellBuffer before = console.Cells();
  PutCharRun(console, 1, 1, 0, '*', 0x1F);
  PutCharRun(console, 6, 1, 3, '*', 0x1F);
  PutCharRun(console, 1, 3, 3, '*', 0x1F);
  EXPECT_EQ(console.Cells(), before);
  PutCharRun(console, 4, 1, 200, '*', 0x1F);
  EXPECT_EQ(RowText(console.Cells(), 3, 10, 16), "    ** ");
}

TEST_F(WindowOutputTest, NoPrimitiveMovesTheCursorOrUsesTheTextAttribute) {
  console.SetWindow(5, 5, 30, 10);
  console.GotoXY(3, 2);
  console.SetTextAttr(0x5A);
  PutText(console, 1, 1, "text", 0x1E);
  PutCharRun(console, 1, 2, 4, '-', 0x1E);
  FillWindow(console, '.', 0x1E);
  DrawFramedBox(console, "T", kLineFrame, 0x1E, 0x1E);
  EXPECT_EQ(console.TextAttr(), 0x5A);
  console.Write("");
  EXPECT_EQ(console.WhereX() + console.CurrentWindow().left - 1, 7);
  EXPECT_EQ(console.WhereY() + console.CurrentWindow().top - 1, 6);
}

TEST_F(WindowOutputTest, FramedBoxWithCentredTitleShrinksTheWindow) {
  console.SetWindow(2, 2, 13, 5);  // 12 x 4
  FillWindow(console, ' ', 0x00);
  DrawFramedBox(console, " Box ", kLineFrame, 0x0E, 0x0B);
  EXPECT_EQ(Picture(1, 1, 14, 6), (std::vector<std::string>{
                                      "              ",
                                      " ┌── Box ───┐ ",
                                      " │          │ ",
                                      " │          │ ",
                                      " └──────────┘ ",
                                      "              ",
                                  }));
  EXPECT_EQ(RowAttrs(console.Cells(), 2, 2, 13),
            (std::vector<std::uint8_t>{0x0B, 0x0B, 0x0B, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0B, 0x0B,
                                       0x0B, 0x0B}));
  EXPECT_EQ(console.CurrentWindow(), (Window{3, 3, 12, 4}));
}

TEST_F(WindowOutputTest, TitlesAreCutToTheInnerWidthAndTo63Characters) {
  struct Case {
    std::string title;
    std::string topRow;
  };
  const Case cases[] = {
      {"12345678", "╔12345678╗"},   // exactly W - 2: starts at column 2
      {"123456789AB", "╔12345678╗"},  // longer: cut to W - 2
      {"1234567", "╔1234567═╗"},      // (10 - 7) div 2 + 1: column 2
      {"", "╔════════╗"},
  };
  for (const Case& c : cases) {
    console.SetWindow(1, 1, 10, 3);
    DrawFramedBox(console, c.title, kDoubleLineFrame, 0x0F, 0x0F);
    EXPECT_EQ(RowText(console.Cells(), 1, 1, 10), c.topRow) << c.title;
  }
  console.SetWindow(1, 5, 80, 7);
  DrawFramedBox(console, std::string(70, 'x'), kLineFrame, 0x0F, 0x0F);
  EXPECT_EQ(RowText(console.Cells(), 5, 1, 10), "┌───────xx");
  EXPECT_EQ(RowText(console.Cells(), 5, 72, 80), "────────┐");
}

TEST_F(WindowOutputTest, BoxFramedTwiceFramesTheShrunkenWindowOneCellIn) {
  console.SetWindow(1, 1, 8, 5);
  FillWindow(console, ' ', 0x07);
  DrawFramedBox(console, "", kDoubleLineFrame, 0x0F, 0x0F);
  DrawFramedBox(console, "", kBlockFrame, 0x0F, 0x0F);
  EXPECT_EQ(Picture(1, 1, 8, 5), (std::vector<std::string>{
                                     "╔══════╗",
                                     "║██████║",
                                     "║▌    ▐║",
                                     "║██████║",
                                     "╚══════╝",
                                 }));
  EXPECT_EQ(console.CurrentWindow(), (Window{3, 3, 6, 3}));
}

TEST_F(WindowOutputTest, SaveAndRestoreWindowCellsRowByRow) {
  console.SetWindow(1, 1, 80, 25);
  PutText(console, 3, 2, "ab", 0x12);
  PutText(console, 3, 3, "cd", 0x34);
  console.SetWindow(3, 2, 4, 3);
  EXPECT_EQ(WindowCellBytes(console), 8);
  std::vector<std::uint16_t> saved;
  SaveWindowCells(console, saved);
  EXPECT_EQ(saved, (std::vector<std::uint16_t>{MakeCell('a', 0x12), MakeCell('b', 0x12),
                                               MakeCell('c', 0x34), MakeCell('d', 0x34)}));
  const CellBuffer before = console.Cells();
  FillWindow(console, 'z', 0x70);
  RestoreWindowCells(console, saved);
  EXPECT_EQ(console.Cells(), before);
}

}  // namespace
}  // namespace tesslab
