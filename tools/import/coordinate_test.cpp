#include "tools/import/coordinate.h"

#include <gtest/gtest.h>

#include <random>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace kalvor::importer {
namespace {

TEST(ParseCoordinate, KeepsPlainDecimalTextAndItsFloat) {
  struct Case {
    std::string field;
    std::string text;
    float value;
  };
  const Case cases[] = {
      {"0.0224", "0.0224", 0.0224F},
      {" 1.601209 ", "1.601209", 1.601209F},
      {"-.25", "-.25", -0.25F},
      {"+3", "+3", 3.0F},
      {"5.", "5.", 5.0F},
      {"1.5E1", "1.5E1", 15.0F},
      {"2e-3", "2e-3", 0.002F},
      {"0", "0", 0.0F},
      {"-0.0", "-0.0", -0.0F},
      {"16777217", "16777217", 16777216.0F},              // kept: kalvor rounds it the same way
      {"3.4028234e38", "3.4028234e38", std::numeric_limits<float>::max()},
      {"0.1000000000000000055511151231257827", "0.1", 0.1F},  // too long: shortest text of the same float
  };
  for (const Case& c : cases) {
    std::string why;
    const auto got = ParseCoordinate(c.field, &why);
    ASSERT_TRUE(got.has_value()) << c.field << ": " << why;
    EXPECT_EQ(got->text, c.text);
    EXPECT_EQ(got->value, c.value) << c.field;
    EXPECT_EQ(std::signbit(got->value), std::signbit(c.value)) << c.field;
  }
}

TEST(ParseCoordinate, RefusesWhatKalvorCouldNotReadAsTheSameNumber) {
  const char* const cases[] = {
      "",      " ",    "abc",   "1,5",  "1.5.2", "1e",     "e5",    ".",     "-",     "1.5D3",
      "0x1p3", "inf",  "nan",   "1e39", "-1e39", "1e-39",  "1e-50", "12 34", "++1",   "1_000",
  };
  for (const char* field : cases) {
    std::string why;
    EXPECT_FALSE(ParseCoordinate(field, &why).has_value()) << field;
    EXPECT_FALSE(why.empty()) << field;
  }
}

TEST(ParseCoordinate, HintsAtADecimalCommaAndReadsOneWhenAsked) {
  std::string why;
  EXPECT_FALSE(ParseCoordinate("1,5", &why).has_value());
  EXPECT_EQ(why, "\"1,5\" is not a number (write the decimal point as \".\", or give --decimal-comma)");

  struct Case {
    std::string field;
    std::string text;  // empty: refused
  };
  const Case cases[] = {
      {"1,5", "1.5"}, {" -0,25 ", "-0.25"}, {"12", "12"}, {"2,5E3", "2.5E3"}, {",5", ".5"},
      {"1.5", ""},    {"1.234,5", ""},     {"1,2,3", ""},
  };
  for (const Case& c : cases) {
    const auto got = ParseCoordinate(c.field, &why, true);
    EXPECT_EQ(got ? got->text : "", c.text) << c.field;
  }
  EXPECT_NE(why.find("with --decimal-comma"), std::string::npos) << why;
}

TEST(ParseCoordinate, EscapesControlBytesOfTheFieldInItsMessage) {
  std::string why;
  EXPECT_FALSE(ParseCoordinate("1\x1b[2J", &why).has_value());
  EXPECT_EQ(why, "\"1\\x1b[2J\" is not a number");
}

Decimal Exact(const std::string& text) {
  std::string why;
  const auto c = ParseCoordinate(text, &why);
  EXPECT_TRUE(c.has_value()) << text << ": " << why;
  return c ? c->exact : Decimal{};
}

TEST(Decimal, SubtractsExactlyInAnyNotation) {
  struct Case {
    std::string a, b, difference;
  };
  const Case cases[] = {
      {"512303.92", "512300", "3.92"},
      {"5412317.80", "5412300.00", "17.8"},
      {"512300", "512303.92", "-3.92"},
      {"0.1", "0.1", "0"},
      {"-2.5", "-2.5E0", "0"},
      {"1E2", "0.001", "99.999"},
      {"-1.5", "2", "-3.5"},
      {"-.25", "-1", "0.75"},
      {"3.4028234e38", "3.4028234e38", "0"},
      {"1e-30", "0", "0.000000000000000000000000000001"},
      {"0.1000000000000000055511151231257827", "0.1", "0.0000000000000000055511151231257827"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlainText(Subtract(Exact(c.a), Exact(c.b))), c.difference) << c.a << " - " << c.b;
  }
}

TEST(Decimal, ComparesByValueNotByText) {
  EXPECT_EQ(Compare(Exact("1.50"), Exact("1.5")), 0);
  EXPECT_EQ(Compare(Exact("2"), Exact("10")), -1);
  EXPECT_EQ(Compare(Exact("-0.0"), Exact("0")), 0);
  EXPECT_EQ(Compare(Exact("1.0000001"), Exact("1")), 1);  // the same float, not the same number
  EXPECT_EQ(Compare(Exact("-3"), Exact("-2.99")), -1);
  EXPECT_EQ(ToDouble(Exact("512303.92")), 512303.92);
}

// The comparison by digit places against the sign of the exact difference,
// on numbers that share leading digits, places and signs.
TEST(Decimal, ComparesAsTheSignOfTheExactDifference) {
  std::mt19937_64 random(7);
  const char* const starts[] = {"", "-", "0.", "-0.", "12", "-12", "120", "1.2", "0.012"};
  const auto number = [&] {
    std::string t = starts[random() % std::size(starts)];
    for (int n = static_cast<int>(random() % 4); n > 0; --n) t += "0129"[random() % 4];
    if (t.empty() || t.back() == '-' || t.back() == '.') t += '1';
    if (random() % 4 == 0) t += "e" + std::to_string(static_cast<int>(random() % 7) - 3);
    return Exact(t);
  };
  for (int c = 0; c < 20000; ++c) {
    const Decimal a = number(), b = number();
    const Decimal d = Subtract(a, b);
    ASSERT_EQ(Compare(a, b), d.digits.empty() ? 0 : (d.negative ? -1 : 1)) << PlainText(a) << " vs " << PlainText(b);
  }
}

TEST(ShiftedCoordinate, GivesTheTextOfTheDifferenceAndItsFloat) {
  std::string why;
  const auto c = ParseCoordinate("5412317.80", &why);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->value, 5412318.0F);  // what kalvor would hold without the shift
  const auto shifted = ShiftedCoordinate(*c, Exact("5412300"), &why);
  ASSERT_TRUE(shifted.has_value()) << why;
  EXPECT_EQ(shifted->text, "17.8");
  EXPECT_EQ(shifted->value, 17.8F);
}

TEST(ShortestText, ReadsBackAsTheSameFloat) {
  const float values[] = {0.1F, 1.601209F, 1e-5F, 123456.79F, std::numeric_limits<float>::min(), -2.5F, 0.0F};
  for (const float v : values) {
    const std::string text = ShortestText(v);
    float back = 1.0F;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, v) << text;
  }
  EXPECT_EQ(ShortestText(0.1F), "0.1");
}

}  // namespace
}  // namespace kalvor::importer
