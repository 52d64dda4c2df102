#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace suite {
namespace {

TEST(SplitLines, TakesUnixAndDosLineEnds) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\n\r\n \r\n", {"a", "", " "}},
      {"\n", {""}},
      {"x\ry\n", {"x\ry"}},  // a lone carriage return is no line end
      {"a\r\nb\r", {"a", "b"}},  // a last line cut after its carriage return
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> got = SplitLines(c.text);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.lines) << "text: " << c.text;
  }
}

TEST(TrimBlanks, BlanksOnlyOrBlanksAndTabsAtBothEndsOnly) {
  struct Case {
    std::string text, blanks, blanks_and_tabs;
  };
  const Case cases[] = {
      {"  map.dat   ", "map.dat", "map.dat"},
      {" \t1.5 \t", "\t1.5 \t", "1.5"},
      {"red oak", "red oak", "red oak"},
      {"  a  b  ", "a  b", "a  b"},
      {" \t ", "\t", ""},
      {"   ", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimBlanks(c.text), c.blanks) << '"' << c.text << '"';
    EXPECT_EQ(TrimBlanksAndTabs(c.text), c.blanks_and_tabs) << '"' << c.text << '"';
  }
}

TEST(EscapeControls, ShowsControlBytesAndBrokenUtf8AsHexAndKeepsTheRest) {
  struct Case {
    std::string bytes;
    std::string shown;  // as messages show it
    std::string name;   // as kalvor shows a file name: bytes from 0x80 up kept
  };
  const Case cases[] = {
      {"oak", "oak", "oak"},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07", "\\x1b]0;owned\\x07"},  // retitling the terminal
      {"red\x1b[31m oak", "red\\x1b[31m oak", "red\\x1b[31m oak"},          // recolouring it
      {std::string("a\0b\tc\r\n\x7f", 8), "a\\x00b\\x09c\\x0d\\x0a\\x7f", "a\\x00b\\x09c\\x0d\\x0a\\x7f"},
      {"\xC2\x9B" "2J", "\\xc2\\x9b2J", "\xC2\x9B" "2J"},  // the C1 control CSI in UTF-8
      {"\x9B" "2J", "\\x9b2J", "\x9B" "2J"},                  // and as a lone byte
      {"Fagus \xC3\xA9t\xC3\xA9 \xC2\xA0\xF0\x9F\x8C\xB3", "Fagus \xC3\xA9t\xC3\xA9 \xC2\xA0\xF0\x9F\x8C\xB3",
       "Fagus \xC3\xA9t\xC3\xA9 \xC2\xA0\xF0\x9F\x8C\xB3"},
      {"caf\xE9", "caf\\xe9", "caf\xE9"},  // Latin-1, not UTF-8
      {"C:\\DATA\\MAP.DAT", "C:\\DATA\\MAP.DAT", "C:\\DATA\\MAP.DAT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeControls(c.bytes), c.shown) << c.shown;
    EXPECT_EQ(EscapeControls(c.bytes, Shown::kBytes), c.name) << c.name;
  }
}

}  // namespace
}  // namespace suite
