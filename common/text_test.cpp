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

}  // namespace
}  // namespace suite
