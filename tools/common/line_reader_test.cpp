#include "tools/common/line_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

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

// An endless stream of one byte, like /dev/zero.
class Endless : public std::streambuf {
 protected:
  int_type underflow() override {
    setg(buffer_, buffer_, buffer_ + sizeof buffer_);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  char buffer_[4096] = {};
};

TEST(LineReader, GivesTheStartOfAnEndlessLineWithoutReadingOn) {
  Endless endless;
  std::istream in(&endless);
  LineReader reader(in, 100);
  ASSERT_TRUE(reader.Next());
  EXPECT_TRUE(reader.cut());
  EXPECT_EQ(reader.line(), std::string(100, '\0'));
  EXPECT_EQ(reader.number(), 1);
}

}  // namespace
}  // namespace kalvor::tools
