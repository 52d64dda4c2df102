#include "analysis/io/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/reference/f_field_reference.h"

namespace kalvor::io {
namespace {

Value Int(std::int64_t v) { return v; }
Value Single(float v) { return v; }
Value Double(double v) { return v; }
Value Text(std::string_view v) { return v; }

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::vector<Value> Integers(int first, int last) {
  std::vector<Value> values;
  for (int k = first; k <= last; ++k) values.push_back(Int(k));
  return values;
}

std::string Show(const std::vector<std::string>& records) {
  std::string out;
  for (const auto& r : records) out += "[" + r + "]\n";
  return out;
}

constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr float kFloatTiny = std::numeric_limits<float>::denorm_min();
constexpr double kDoubleMax = std::numeric_limits<double>::max();
constexpr double kDoubleTiny = std::numeric_limits<double>::denorm_min();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// ---------------------------------------------------------------------------
// Integer fields

struct IntegerCase {
  std::int64_t value;
  int width;
  std::string expected;
};

TEST(FormatInteger, RightJustifiedOrAsterisks) {
  const std::vector<IntegerCase> cases = {
      {123, 2, "**"},
      {-123, 4, "-123"},
      {-123, 3, "***"},
      {0, 6, "     0"},
      {7, 1, "7"},
      {-5, 1, "*"},
      {137, 6, "   137"},
      {12345, 26, Blanks(21) + "12345"},
      {std::numeric_limits<std::int64_t>::min(), 20, "-9223372036854775808"},
      {std::numeric_limits<std::int64_t>::min(), 19, std::string(19, '*')},
      {std::numeric_limits<std::int64_t>::max(), 19, "9223372036854775807"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatInteger(c.value, c.width), c.expected) << c.value << " in I" << c.width;
  }
}

// ---------------------------------------------------------------------------
// Real fields

struct FixedCase {
  double value;  // converted to float for the single cases
  int width;
  int decimals;
  std::string expected;
};

void ExpectSingle(const std::vector<FixedCase>& cases) {
  for (const auto& c : cases) {
    const auto v = static_cast<float>(c.value);
    EXPECT_EQ(FormatFixed(v, c.width, c.decimals), c.expected)
        << "single " << c.value << " in F" << c.width << "." << c.decimals;
  }
}

TEST(FormatFixed, SingleZeroSignAndCarry) {
  ExpectSingle({
      {0.004, 9, 2, "      .00"},
      {-0.004, 9, 2, "     -.00"},   // first digit one position beyond the last decimal
      {-0.0004, 9, 2, "      .00"},  // more than one position beyond: no sign
      {-0.006, 9, 2, "     -.01"},
      {0.996, 9, 2, "     1.00"},  // carry into a new integer digit
      {0.0, 8, 2, "     .00"},
      {0.4, 8, 0, "      0."},
      {0.5, 8, 2, "     .50"},
      {-0.25, 8, 2, "    -.25"},
      {123.0, 5, 2, "*****"},
      {0.123456789, 19, 13, "     .1234568000000"},
      {0.12345678, 12, 10, " .1234568000"},
      {-0.0123, 14, 4, "        -.0123"},
  });
}

TEST(FormatFixed, SingleTiesRoundHalfAwayFromZero) {
  ExpectSingle({
      {0.125, 5, 2, "  .13"},
      {-0.125, 5, 2, " -.13"},
      {0.375, 4, 2, " .38"},
      {2.5, 3, 0, " 3."},
      {-2.5, 4, 0, " -3."},
      {0.5, 2, 0, "1."},
      {1.0078125, 9, 6, " 1.007813"},
      {1234567.5, 10, 0, "  1234568."},  // tie at the 8th digit, which is cut anyway
      {0.045, 4, 2, " .05"},             // the single 0.045 is 0.04500000178...
  });
}

TEST(FormatFixed, SingleAwkwardValues) {
  ExpectSingle({
      {-0.0, 8, 2, "     .00"},
      {0.99999994, 10, 7, "  .9999999"},  // the largest single below 1
      {0.99999994, 4, 2, "1.00"},
      {99.99, 5, 1, "100.0"},  // 99.98999786 carries into a third integer digit
      {99.99, 4, 1, "****"},
      {-9.996, 6, 2, "-10.00"},
      {-9.996, 5, 2, "*****"},
      {1e-5, 12, 10, " .0000100000"},       // 9.99999974738e-6 rounds up to 7 digits
      {16777217.0, 12, 1, "  16777220.0"},  // 2^24: digits beyond the 7th are zeros
      {kFloatMax, 44, 2, "  340282300000000000000000000000000000000.00"},
      {kFloatMax, 12, 2, "************"},
      {-kFloatMax, 12, 2, "************"},
      {kFloatTiny, 8, 2, "     .00"},
      {-kFloatTiny, 8, 2, "     .00"},
      {kFloatTiny, 52, 50, " ." + std::string(44, '0') + "140130"},
      {1.0, 1, 0, "*"},
      {0.0, 1, 0, "*"},
      {0.0, 2, 0, "0."},
      {0.0, 1, 1, "*"},
  });
}

TEST(FormatFixed, NotFiniteFillsTheField) {
  EXPECT_EQ(FormatFixed(kNaN, 8, 2), "********");
  EXPECT_EQ(FormatFixed(kInf, 8, 2), "********");
  EXPECT_EQ(FormatFixed(-kInf, 3, 0), "***");
  EXPECT_EQ(FormatFixed(static_cast<double>(kNaN), 10, 4), "**********");
  EXPECT_EQ(FormatFixed(-std::numeric_limits<double>::infinity(), 5, 1), "*****");
}

TEST(FormatFixed, DoubleCases) {
  const std::vector<FixedCase> cases = {
      {0.25, 19, 13, "     .2500000000000"},
      {0.1 + 0.2, 20, 17, "  .30000000000000000"},  // 0.300000000000000044..: 16 digits, then zeros
      {0.3, 20, 17, "  .30000000000000000"},        // 0.299999999999999988..: rounds up
      {0.123456789012345678, 20, 18, " .123456789012345700"},
      {123456789.125, 15, 2, "   123456789.13"},  // an exact tie; half-to-even would give .12
      {-123456789.125, 15, 2, "  -123456789.13"},
      {1.005, 5, 2, " 1.00"},  // stored as 1.00499999999999989..
      {2.675, 4, 2, "2.67"},
      {0.045, 4, 2, " .04"},  // the double 0.045 lies below the tie
      {1e22, 30, 1, Blanks(5) + "10000000000000000000000.0"},
      {9.999999999999999e22, 30, 1, Blanks(5) + "99999999999999990000000.0"},
      {0.5, 3, 0, " 1."},
      {-0.0, 8, 2, "     .00"},
      {-0.004, 9, 2, "     -.00"},
      {-0.0004, 9, 2, "      .00"},
      {kDoubleMax, 10, 2, "**********"},
      {kDoubleTiny, 8, 2, "     .00"},
      {-kDoubleTiny, 8, 2, "     .00"},
      // Exactly 5200001544557353499999999753191424: rounded to 25 digits it
      // reads ...5353500000000, which would round the 16th digit up.
      {std::ldexp(4510282377229649.0, 60), 40, 0,
       Blanks(5) + "5200001544557353" + std::string(18, '0') + "."},
      {28.274333882308138, 13, 3, "       28.274"},
      {0.5623351446188083, 17, 4, "            .5623"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.width, c.decimals), c.expected)
        << "double " << c.value << " in F" << c.width << "." << c.decimals;
  }
}

TEST(FormatFixed, LargestDoubleShowsSixteenDigitsThenZeros) {
  const std::string text = FormatFixed(kDoubleMax, 313, 2);
  EXPECT_EQ(text, " 1797693134862316" + std::string(293, '0') + ".00");
}

// Random values, many of them exact binary fractions with short decimal
// expansions (so that ties occur), against the reference.
TEST(FormatFixed, AgreesWithReferenceOnRandomValues) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> width_of(1, 40);
  // Kind 2 (any double) is rare: the reference needs hundreds of digits for it.
  const int kinds[] = {0, 1, 3};
  std::uniform_int_distribution<int> kind_of(0, 2);
  for (int i = 0; i < 10000; ++i) {
    double value = 0;
    switch (i % 200 == 0 ? 2 : kinds[kind_of(random)]) {
      case 0:  // short binary fraction: ties at many positions
        value = std::ldexp(static_cast<double>(random() % 2000000), -static_cast<int>(random() % 14));
        break;
      case 1:  // moderate magnitudes with full mantissas
        value = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 100) - 90);
        break;
      case 2:  // any finite double
        do {
          const std::uint64_t bits = random();
          std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        break;
      default:  // just below a power of ten
        value = std::nextafter(std::pow(10.0, static_cast<int>(random() % 16) - 8), 0.0);
        break;
    }
    if (random() % 2) value = -value;
    const int width = width_of(random);
    const int decimals = static_cast<int>(random() % static_cast<unsigned>(std::min(width, 20) + 1));
    ASSERT_EQ(FormatFixed(value, width, decimals), reference::ReferenceFixed(value, width, decimals, 16))
        << "double " << value << " in F" << width << "." << decimals;
    const float single = std::fabs(value) <= kFloatMax ? static_cast<float>(value) : 1.5f;
    ASSERT_EQ(FormatFixed(single, width, decimals), reference::ReferenceFixed(single, width, decimals, 7))
        << "single " << single << " in F" << width << "." << decimals;
    ASSERT_EQ(FreeFormReal(single), reference::ReferenceFreeReal(single)) << "single " << single;
  }
}

// ---------------------------------------------------------------------------
// Free-form reals

TEST(FreeFormReal, FixedOrExponentForm) {
  const std::vector<std::pair<float, std::string>> cases = {
      {1.0078125f, "1.007813"},  // an exact tie
      {0.5f, "5.000000E-01"},           {0.0f, "0.000000E+00"},
      {-0.0f, "0.000000E+00"},          {100.0f, "100.000000"},
      {12.345678f, "12.345680"},        {12.3456789f, "12.345680"},
      {2.5e8f, "2.500000E+08"},         {1.0f, "1.000000"},
      {-12.5f, "-12.500000"},           {9999999.0f, "9999999.000000"},
      {-1234567.0f, "-1234567.000000"}, {1234567.5f, "1234568.000000"},  // a tie at the 8th digit
      {9999999.5f, "1.000000E+07"},                                      // rounds to 10000000: exponent form
      {10000000.0f, "1.000000E+07"},    {0.99999994f, "9.999999E-01"},
      {1e-5f, "1.000000E-05"},  // 9.99999974738e-6 carries into the exponent
      {0.1f, "1.000000E-01"},           {-0.0123f, "-1.230000E-02"},
      {kFloatMax, "3.402823E+38"},      {kFloatTiny, "1.401298E-45"},
      {-kFloatTiny, "-1.401298E-45"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(FreeFormReal(value), expected) << value;
}

// The seven digits by integer arithmetic, against the decimal expansion of
// the exact value: random floats of every magnitude the arithmetic covers
// (and around it), and every float within a few steps of each power of ten
// and of each rounding tie at the eighth digit near it.
TEST(FreeFormReal, AgreesWithReferenceAcrossMagnitudes) {
  std::vector<float> values;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> exponent(-9, 9);
  for (int i = 0; i < 60000; ++i) values.push_back(static_cast<float>(std::pow(10.0, exponent(random))));
  for (int e = -8; e <= 8; ++e) {
    const float power = static_cast<float>(std::pow(10.0, e));
    const float ties[] = {power, static_cast<float>(power * 1.2345675), static_cast<float>(power * 9.9999995)};
    for (float centre : ties) {
      float down = centre, up = centre;
      for (int step = 0; step < 40; ++step) {
        values.push_back(down), values.push_back(up);
        down = std::nextafter(down, 0.0f), up = std::nextafter(up, kFloatMax);
      }
    }
  }
  char text[16];
  for (const float v : values) {
    for (const float value : {v, -v}) {
      const std::string expected = reference::ReferenceFreeReal(value);
      ASSERT_EQ(FreeFormReal(value), expected) << value;
      ASSERT_EQ(std::string(text, WriteFreeFormReal(value, text)), expected) << value;
    }
  }
}

// ---------------------------------------------------------------------------
// Free-form records

struct FreeCase {
  std::string name;
  std::vector<Value> values;
  std::vector<std::string> expected;
};

TEST(FormatFree, Records) {
  const std::string name60 = "lansing.txt" + Blanks(49);
  const std::string long_name60 = std::string(55, 'a') + Blanks(5);
  const std::string text78(78, 't');
  const std::string text79(79, 'u');
  const std::string text200(200, 'v');
  const std::string text67(67, 'w');
  const std::string text68(68, 'x');
  const std::vector<FreeCase> cases = {
      {"empty statement", {}, {" "}},
      {"integer zero", {Int(0)}, {Blanks(11) + "0"}},
      {"text and integer", {Text(" NO. OF SPECIES=  "), Int(12)}, {"  NO. OF SPECIES=           12"}},
      {"texts unchanged", {Text("PLOTS TOO LARGE")}, {" PLOTS TOO LARGE"}},
      {"banner",
       {Text("****    INDIVIDUAL-CENTERED PATTERN ANALYSIS    ****")},
       {" ****    INDIVIDUAL-CENTERED PATTERN ANALYSIS    ****"}},
      {"study region",
       {Text(" STUDY REGION="), Single(100.0f), Text("  SQ. UNITS")},
       {"  STUDY REGION=     100.000000  SQ. UNITS"}},
      {"study region small",
       {Text(" STUDY REGION="), Single(0.5f), Text("  SQ. UNITS")},
       {"  STUDY REGION=   5.000000E-01  SQ. UNITS"}},
      {"consecutive integers 11 then 12",
       {Int(1), Int(-2), Int(2147483647)},
       {" " + Blanks(10) + "1" + Blanks(10) + "-2" + "  2147483647"}},
      {"integer filling 11 columns", {Int(-2147483647 - 1)}, {" -2147483648"}},
      {"integer too wide", {Int(123456789012345)}, {" " + std::string(11, '*')}},
      {"rectangle record",
       {Single(0.0f), Single(100.0f), Single(0.5f), Single(2.5e8f)},
       {"    0.000000E+00      100.000000    5.000000E-01    2.500000E+08"}},
      {"individual record",
       {Int(3), Single(12.3456789f), Single(0.5f)},
       {"           3       12.345680    5.000000E-01"}},
      {"number after text gets 11 or 15 again",
       {Int(1), Text("x"), Int(2), Single(1.0f), Text("y"), Single(1.0f)},
       {"           1x          2        1.000000y       1.000000"}},
      {"not finite real", {Single(kNaN), Single(kInf)}, {" " + std::string(15, '*') + std::string(16, '*')}},
      {"double as single", {Double(0.5)}, {"    5.000000E-01"}},
      {"file name split",
       {Text(" INPUT DATA READ FROM FILE "), Text(name60)},
       {"  INPUT DATA READ FROM FILE lansing.txt" + Blanks(41), Blanks(9)}},
      {"long file name split",
       {Text(" GRAPH DATA SAVED IN FILE "), Text(long_name60)},
       {"  GRAPH DATA SAVED IN FILE " + std::string(53, 'a'), " aa" + Blanks(5)}},
      {"text just fits", {Text(text78)}, {" " + text78}},
      {"text then one that splits at one character", {Text(text78), Text("AB")}, {" " + text78 + "A", " B"}},
      {"remainder empty ends with a blank record", {Text(text79)}, {" " + text79, " "}},
      {"remainder empty, next value goes to the new record",
       {Text(text79), Int(5)},
       {" " + text79, " " + Blanks(10) + "5"}},
      {"long text splits repeatedly",
       {Text(text200)},
       {" " + text200.substr(0, 79), " " + text200.substr(79, 79), " " + text200.substr(158)}},
      {"number fits while narrower than the room", {Text(text67), Int(5)}, {" " + text67 + Blanks(10) + "5"}},
      {"number wraps without leading blank", {Text(text68), Int(5)}, {" " + text68, Blanks(10) + "5"}},
      {"seventh integer wraps and keeps 12 columns",
       Integers(1, 8),
       {" " + Blanks(10) + "1" + Blanks(11) + "2" + Blanks(11) + "3" + Blanks(11) + "4" + Blanks(11) + "5" +
            Blanks(11) + "6",
        Blanks(11) + "7" + Blanks(11) + "8"}},
  };
  for (const auto& c : cases) {
    const auto records = FormatFree(c.values);
    EXPECT_EQ(records, c.expected) << c.name << "\n" << Show(records);
  }
}

// ---------------------------------------------------------------------------
// Layout parsing

TEST(LayoutParse, ItemsGroupsAndReversion) {
  using Kind = Layout::Item::Kind;
  const Layout layout = Layout::Parse("(15X,I6,7(I8))");
  const auto& items = layout.items();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].kind, Kind::Blanks);
  EXPECT_EQ(items[0].repeat, 15);
  EXPECT_EQ(items[1].kind, Kind::Integer);
  EXPECT_EQ(items[1].width, 6);
  EXPECT_EQ(items[2].kind, Kind::GroupOpen);
  EXPECT_EQ(items[2].repeat, 7);
  EXPECT_EQ(items[2].match, 4);
  EXPECT_EQ(items[3].kind, Kind::Integer);
  EXPECT_EQ(items[4].kind, Kind::GroupClose);
  EXPECT_EQ(items[4].match, 2);
  EXPECT_EQ(layout.reversion(), 2);

  const Layout fields = Layout::Parse("( \"a b\" , 3F8.2/A,A4 )");
  ASSERT_EQ(fields.items().size(), 5u);
  EXPECT_EQ(fields.items()[0].text, "a b");
  EXPECT_EQ(fields.items()[1].kind, Kind::Real);
  EXPECT_EQ(fields.items()[1].repeat, 3);
  EXPECT_EQ(fields.items()[1].width, 8);
  EXPECT_EQ(fields.items()[1].decimals, 2);
  EXPECT_EQ(fields.items()[2].kind, Kind::NewRecord);
  EXPECT_EQ(fields.items()[3].kind, Kind::Text);
  EXPECT_EQ(fields.items()[3].width, 0);
  EXPECT_EQ(fields.items()[4].width, 4);
  EXPECT_EQ(fields.reversion(), -1);

  // The last group that is not inside another one.
  EXPECT_EQ(Layout::Parse("(I1,(I2),2(I2,3(I1)),I3)").reversion(), 4);
}

TEST(LayoutParse, BadNotationIsRejected) {
  const std::vector<std::string> bad = {
      "",      "I5",        "(I5",     "(I5))",  "(I5,)",       "(,I5)",    "(I5,,I6)",
      "(0I5)", "(I0)",      "(I)",     "(F8)",   "(F8.)",       "(F.2)",    "(X)",
      "(0X)",  "(Q5)",      "(\"abc)", "()",     "(I5,())",     "(I5) x",   "(3\"ab\")",
      "(A0)",  "(I999999)", "(I5.2)",  "(2(I5)", "(I5,2(,I3))", "(F8.2.1)", "(3/)",
  };
  for (const auto& notation : bad) {
    EXPECT_THROW(Layout::Parse(notation), std::invalid_argument) << notation;
  }
}

// ---------------------------------------------------------------------------
// Layout records

struct LayoutCase {
  std::string layout;
  std::vector<Value> values;
  std::vector<std::string> expected;
};

void ExpectLayouts(const std::vector<LayoutCase>& cases) {
  for (const auto& c : cases) {
    const auto records = FormatLayout(Layout::Parse(c.layout), c.values);
    EXPECT_EQ(records, c.expected) << c.layout << " with " << c.values.size() << " values\n" << Show(records);
  }
}

TEST(FormatLayout, FieldsLiteralsAndSpacing) {
  ExpectLayouts({
      {"(\"  NUMBER OF INDIVIDUALS=\",I6)", {Int(137)}, {"  NUMBER OF INDIVIDUALS=   137"}},
      {"(I2,I4,I6)", {Int(123), Int(-123), Int(0)}, {"**-123     0"}},
      {"(\"A\",5X)", {}, {"A"}},  // trailing spacing dropped
      {"(\"A\",5X,\"B\")", {}, {"A     B"}},
      {"(I3,3X/2X,I3)", {Int(1), Int(2)}, {"  1", "    2"}},
      {"(3X,I3,2X)", {Int(1)}, {"     1"}},
      {"(2X,1X,\"|\")", {}, {"   |"}},
      {"(A6,A2,A3)", {Text("ABC"), Text("ABC"), Text("ABC")}, {"   ABCABABC"}},
      {"(A,2X)", {Text("AB  ")}, {"AB  "}},  // a value's own trailing blanks stay
      {"(\"x\",A,\"y\")", {Text("")}, {"xy"}},
      {"(F8.2,F8.2)", {Single(0.5f), Double(-0.25)}, {"     .50    -.25"}},
      {"(i3,f5.1)", {Int(7), Single(2.25f)}, {"  7  2.3"}},
  });
}

TEST(FormatLayout, RecordBreaks) {
  ExpectLayouts({
      {"(/I3)", {Int(5)}, {"", "  5"}},
      {"(/)", {}, {"", ""}},
      {"(///\"X\")", {}, {"", "", "", "X"}},
      {"(I3/)", {Int(1)}, {"  1", ""}},
      {"(\"a\"//\"b\")", {}, {"a", "", "b"}},
  });
}

TEST(FormatLayout, RepeatsGroupsAndReversion) {
  ExpectLayouts({
      {"(3I2)", {Int(1), Int(2), Int(3)}, {" 1 2 3"}},
      // No group: reversion to the start of the layout.
      {"(I3,I3)", Integers(1, 5), {"  1  2", "  3  4", "  5"}},
      // Reversion to the group, its count applied afresh.
      {"(I2,2(I3,\"x\"))", Integers(1, 7), {" 1  2x  3x", "  4x  5x", "  6x  7x"}},
      // Nested groups: reversion to the outer one; "H" is not repeated, "E"
      // is not reached when the values run out before it.
      {"(\"H\",I1,2(I2,2(I1)),\"E\")",
       {Int(1), Int(2), Int(3), Int(4), Int(5), Int(6), Int(7), Int(8), Int(9), Int(1), Int(2)},
       {"H1 234 567E", " 891 2"}},
      {"(2(\"<\",I1,\">\"))", {Int(1)}, {"<1><"}},
      {"(2(\"ab\"),I1)", {Int(4)}, {"abab4"}},
      // Spacing before a reversion is dropped like at any record end.
      {"(I2,3X)", {Int(1), Int(2)}, {" 1", " 2"}},
      // A record break at the end, then the one of the reversion.
      {"(I3/)", {Int(1), Int(2)}, {"  1", "", "  2", ""}},
  });
}

TEST(FormatLayout, ValuesExhausted) {
  ExpectLayouts({
      {"(\"A\",I2,\"B\",I2,\"C\")", {Int(1)}, {"A 1B"}},
      {"(\"A\",I2,\"B\",I2,\"C\")", {Int(1), Int(2)}, {"A 1B 2C"}},
      {"(\"A\",I2,\"B\",I2,\"C\")", {}, {"A"}},
      {"(5X,I2)", {}, {""}},
      {"(8F8.2)", {Single(1.0f), Single(2.0f)}, {"    1.00    2.00"}},
      {"(I2,\"/\",/,\"next\",I2)", {Int(1)}, {" 1/", "next"}},
  });
}

TEST(FormatLayout, SpeciesNumberLine) {
  const std::string blanks15 = Blanks(15);
  ExpectLayouts({
      {"(15X,I6,7(I8))",
       Integers(1, 8),
       {blanks15 + "     1       2       3       4       5       6       7       8"}},
      {"(15X,I6,7(I8))",
       Integers(1, 10),
       {blanks15 + "     1       2       3       4       5       6       7       8", "       9      10"}},
      {"(15X,I6,7(I8))", Integers(1, 3), {blanks15 + "     1       2       3"}},
      {"(15X,I6,7(I8))", Integers(9, 10), {blanks15 + "     9      10"}},
  });
  EXPECT_EQ(FormatLayout(Layout::Parse("(15X,I6,7(I8))"), Integers(1, 3))[0].size(), 37u);
}

TEST(FormatLayout, ResultRecords) {
  ExpectLayouts({
      // Stage header: plot size and radius are doubles.
      {"(/\" STAGE \",I7,\"  PLOT SIZE = \",F13.3,\"  RADIUS =\",F12.6/)",
       {Int(3), Double(28.274333882308138), Double(3.0)},
       {"", " STAGE       3  PLOT SIZE =        28.274  RADIUS =    3.000000", ""}},
      // Per-species stage table row.
      {"(I6,F19.13,F11.2,F17.4)",
       {Int(1), Double(0.123456789012345678), Single(1.5f), Double(0.5623351446188083)},
       {"     1     .1234567890123       1.50            .5623"}},
      {"(I6,F19.13,F11.2,F17.4)",
       {Int(12), Double(0.25), Single(10.0f), Double(1.0)},
       {"    12     .2500000000000      10.00           1.0000"}},
      // Summary row.
      {"(I4,2X,F9.2,I7,1X,F10.4,F14.4,F14.4,F14.4)",
       {Int(1), Single(1.0f), Int(250), Single(0.5f), Single(2.3687f), Single(2.381f), Single(-0.0123f)},
       {"   1       1.00    250      .5000        2.3687        2.3810        -.0123"}},
      // Contributions of three species.
      {"(I6,F9.2,8F8.2)",
       {Int(2), Single(1.5f), Single(0.12f), Single(-0.05f), Single(0.0f)},
       {"     2     1.50     .12    -.05     .00"}},
      // Species table of the basic statistics.
      {"(I6,I12,F16.6)", {Int(1), Int(12), Double(0.0012)}, {"     1          12         .001200"}},
      // Envelope row.
      {"(I4,1X,3F12.4)",
       {Int(1), Single(1.0f), Single(-0.25f), Single(0.75f)},
       {"   1       1.0000      -.2500       .7500"}},
  });
}

TEST(FormatLayout, RankOrderRecords) {
  std::string full;
  for (int k = 1; k <= 16; ++k) full += FormatInteger(k, 5);
  ExpectLayouts({
      {"(16I5)", Integers(1, 20), {full, "   17   18   19   20"}},
      {"(16I5)", Integers(1, 16), {full}},
      {"(16I5)", {}, {""}},
  });
  EXPECT_EQ(full.size(), 80u);
}

TEST(FormatLayout, Headings) {
  ExpectLayouts({
      {"(\" SPECIES   PROBABILITY     EXP. No. SPECIES    ENTROPY\"/\"           OF PRESENCE                "
       "AROUND \"/)",
       {},
       {" SPECIES   PROBABILITY     EXP. No. SPECIES    ENTROPY",
        "           OF PRESENCE                AROUND ", ""}},
      {"(//\"                            SUMMARY TABLE \"//\" Stage  Radius  # plots  Var (sp. #)     MCI    "
       "    "
       "Exp(MCI)         Delta MCI\"/)",
       {},
       {"", "", "                            SUMMARY TABLE ", "",
        " Stage  Radius  # plots  Var (sp. #)     MCI        Exp(MCI)         Delta MCI", ""}},
      {"(/\" Confidence envelope for Delta MCI\"//\" No. of simulated maps = \",I8//\" Stage    Radius       "
       "Min.  "
       "       Max. \"/)",
       {Int(5)},
       {"", " Confidence envelope for Delta MCI", "", " No. of simulated maps =        5", "",
        " Stage    Radius       Min.         Max. ", ""}},
  });
}

TEST(FormatLayout, ReportHeading) {
  const Layout layout = Layout::Parse(
      "(///\" INDIVIDUAL-CENTERED PATTERN ANALYSIS BY PROGRAM KALVOR \"//1X,20A4//\" INPUT PARAMETERS\"/\" "
      "IA "
      "(=0 ACTUAL, =1 RAND. >1 CONF.e.) \",I5/\" IFSUB =1 SUB, 0 FULL                \",I5/\" R (RADIUS) =   "
      "  "
      "                   \",F8.2/\" SM (MAX. RADIUS) =                  \",F8.2/\" CR (INCREMENT) =         "
      "   "
      "        \",F8.2/\" IORD (INPUT-OUTPUT OPTION) =        \",I5/\" INIT (RANDOM SEED VALUE) = \",I26//\" "
      "RANGE OF SAMPLED\",\" AREA\"//\" HORIZONTAL COORDINATES\",6X,2F12.4//\" VERTICAL "
      "COORDINATES\",8X,2F12."
      "4//)");
  const std::string title = "LANSING WOODS: HICKORIES AND MAPLES" + Blanks(45);
  std::vector<Value> values;
  for (std::size_t cell = 0; cell < 20; ++cell)
    values.push_back(Text(std::string_view(title).substr(cell * 4, 4)));
  for (const Value& v : {Int(0), Int(1), Double(1.0), Single(5.0f), Single(0.5f), Int(1), Int(12345),
                         Single(0.0f), Single(924.0f), Single(-12.5f), Single(12345678.0f)}) {
    values.push_back(v);
  }
  const std::vector<std::string> expected = {
      "",
      "",
      "",
      " INDIVIDUAL-CENTERED PATTERN ANALYSIS BY PROGRAM KALVOR ",
      "",
      " " + title,
      "",
      " INPUT PARAMETERS",
      " IA (=0 ACTUAL, =1 RAND. >1 CONF.e.)     0",
      " IFSUB =1 SUB, 0 FULL                    1",
      " R (RADIUS) =                            1.00",
      " SM (MAX. RADIUS) =                      5.00",
      " CR (INCREMENT) =                         .50",
      " IORD (INPUT-OUTPUT OPTION) =            1",
      " INIT (RANDOM SEED VALUE) =                      12345",
      "",
      " RANGE OF SAMPLED AREA",
      "",
      " HORIZONTAL COORDINATES             .0000    924.0000",
      "",
      " VERTICAL COORDINATES" + Blanks(12) + "-12.5000************",
      "",
      "",
  };
  const auto records = FormatLayout(layout, values);
  EXPECT_EQ(records, expected) << Show(records);
  ASSERT_EQ(records.size(), 23u);
  EXPECT_EQ(records[8].size(), 42u);          // the value field begins in column 38
  EXPECT_EQ(records[18].find(".0000"), 36u);  // first coordinate field in columns 30 to 41
}

TEST(FormatLayout, ValueOfTheWrongKindIsAProgrammingError) {
  const std::vector<std::pair<std::string, Value>> cases = {
      {"(I5)", Single(1.0f)}, {"(I5)", Double(1.0)}, {"(I5)", Text("12")},  {"(F8.2)", Int(1)},
      {"(F8.2)", Text("1")},  {"(A4)", Int(1)},      {"(A)", Single(1.0f)},
  };
  for (const auto& [notation, value] : cases) {
    const std::vector<Value> values = {value};
    EXPECT_THROW(FormatLayout(Layout::Parse(notation), values), std::invalid_argument) << notation;
  }
}

TEST(FormatLayout, ValuesWithNoFieldToTakeThemAreAProgrammingError) {
  const std::vector<Value> values = {Int(1), Int(2)};
  EXPECT_THROW(FormatLayout(Layout::Parse("(\"no fields\")"), values), std::invalid_argument);
  // The reversion group holds no data field.
  EXPECT_THROW(FormatLayout(Layout::Parse("(I2,(\"x\"))"), values), std::invalid_argument);
  // A layout without data fields and without values is fine.
  EXPECT_EQ(FormatLayout(Layout::Parse("(\"no fields\")"), {}), std::vector<std::string>{"no fields"});
}

}  // namespace
}  // namespace kalvor::io
