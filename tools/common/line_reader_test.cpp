/*
 * Checks how LineReader splits and cuts lines, first on short texts, then on a line that never
 * ends.
 */
#include "tools/common/line_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/common/endless_input_test_support.h"

namespace kalvor::tools {
namespace {

std::vector<std::string> Lines(const std::string& text, std::size_t keep) {
  std::istringstream in(text);
  LineReader reader(in, keep);
  std::vector<std::string> lines;
  while (reader.Next()) lines.push_back(std::string(reader.line()) + (reader.cut() ? "~" : ""));
  return lines;
}

TEST(LineReader, SplitsLinesAndCutsLongOnesMarkingThem) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;  // "~": cut
  };
  // With 4 bytes kept, a fifth is held in case it is a carriage return: "abcd\r" loses it and is
  // whole, "abcde" is cut to "abcd".
  const Case cases[] = {
      {"", {}},
      {"ab\r\ncd\n", {"ab", "cd"}},
      {"ab\ncd", {"ab", "cd"}},
      {"\n\n", {"", ""}},
      {"abcd\r\n", {"abcd"}},          // exactly kept, carriage return and all
      {"abcde\r\nx\n", {"abcd~", "x"}},
      {"abcdefgh\nx", {"abcd~", "x"}},
      {"a\rb\n", {"a\rb"}},              // a lone carriage return is part of the line
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.text, 4), c.lines) << c.text;
}

TEST(LineReader, GivesTheStartOfAnEndlessLineWithoutReadingOn) {
  // The length is given because the literal "\0" would convert to an empty string, and an empty
  // pattern would never fill the buffer of EndlessInput.
  EndlessStream in(std::string(1, '\0'));
  LineReader reader(in, 100);
  ASSERT_TRUE(reader.Next());
  EXPECT_TRUE(reader.cut());
  EXPECT_EQ(reader.line(), std::string(100, '\0'));
  EXPECT_EQ(reader.number(), 1);
  EXPECT_LE(in.consumed(), 8192u);
}

}  // namespace
}  // namespace kalvor::tools
