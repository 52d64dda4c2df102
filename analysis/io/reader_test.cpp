#include "analysis/io/reader.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cstring>
#include <memory>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kalvor::io {
namespace {

constexpr std::int32_t kUnset = -7;  // value the variables hold before a read

struct IntRead {
  int error;
  std::vector<std::int32_t> values;
  std::string after;
};

std::string NextRecordText(RecordReader& reader) {
  std::string text;
  if (reader.ReadText(text, 20) != kReadOk) return "<eof>";
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Reads one free-form statement into `count` 32-bit integers that start as
// kUnset; `after` is the record the next statement would start with (or
// "<eof>").
IntRead ReadInts(const std::string& data, std::size_t count) {
  RecordReader reader(data);
  std::vector<std::int32_t> values(count, kUnset);
  std::vector<Target> targets;
  for (auto& v : values) targets.emplace_back(&v);
  int error = reader.ReadFree(targets);
  return {error, values, NextRecordText(reader)};
}

// ---------------------------------------------------------------- records

// All records of `data` as text fields of 12 characters (blank-padded).
std::vector<std::string> Records(const std::string& data) {
  RecordReader reader(data);
  std::vector<std::string> records;
  std::string text;
  while (reader.ReadText(text, 12) == kReadOk) records.push_back(text);
  return records;
}

std::string Pad(std::string text, std::size_t length) {
  text.resize(length, ' ');
  return text;
}

TEST(RecordReaderRecords, LineEndsAndEndOfData) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"LF", "ab\ncd\n", {"ab", "cd"}},
      {"CR LF", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"mixed line ends", "ab\r\ncd\nef\r\n", {"ab", "cd", "ef"}},
      {"last line without line end", "ab\ncd", {"ab", "cd"}},
      {"lone CR is a character", "ab\rcd\n", {"ab\rcd"}},
      {"lone CR at the very end", "ab\r", {"ab\r"}},
      {"only the CR before LF is line end", "ab\r\r\n", {"ab\r"}},
      {"empty data", "", {}},
      {"one empty record", "\n", {""}},
      {"empty records kept", "ab\n\n\r\ncd\n", {"ab", "", "", "cd"}},
      {"Ctrl-Z at the end", "ab\r\ncd\r\n\x1a", {"ab", "cd"}},
      {"Ctrl-Z inside a record", "ab\ncd\x1a" "ef\ngh\n", {"ab", "cd"}},
      {"Ctrl-Z first", "\x1a" "ab\n", {}},
      {"only the first Ctrl-Z counts", "ab\x1a\n\x1a", {"ab"}},
      {"NUL is an ordinary byte", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected;
    for (const auto& r : c.records) expected.push_back(Pad(r, 12));
    EXPECT_EQ(Records(c.data), expected) << c.name;
  }
}

TEST(RecordReaderRecords, RewindStartsAgainAtTheFirstRecord) {
  RecordReader reader("1 2\n3\n");
  std::int32_t a = 0, b = 0;
  const Target two[] = {&a, &b};
  ASSERT_EQ(reader.ReadFree(two), kReadOk);
  EXPECT_EQ(NextRecordText(reader), "3");
  EXPECT_EQ(NextRecordText(reader), "<eof>");
  reader.Rewind();
  a = b = 0;
  ASSERT_EQ(reader.ReadFree(two), kReadOk);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);

  RecordReader empty;
  EXPECT_EQ(empty.ReadFree(two), kErrEndOfFile);
  std::string text;
  EXPECT_EQ(empty.ReadText(text, 4), kErrEndOfFile);
}

// ------------------------------------------------------- free-form values

struct IntCase {
  const char* data;
  std::size_t count;
  int error;
  std::vector<std::int32_t> values;
  const char* after;  // the record the next statement starts with
};

void CheckIntCases(std::span<const IntCase> cases) {
  for (const auto& c : cases) {
    IntRead got = ReadInts(c.data, c.count);
    EXPECT_EQ(got.error, c.error) << '"' << c.data << '"';
    EXPECT_EQ(got.values, c.values) << '"' << c.data << '"';
    if (c.error == kReadOk) {
      EXPECT_EQ(got.after, c.after) << '"' << c.data << '"';
    }
  }
}

constexpr std::int32_t U = kUnset;

TEST(FreeFormRead, SeparatorsAndNullValues) {
  const IntCase cases[] = {
      {"0,1,7\nnext", 3, kReadOk, {0, 1, 7}, "next"},
      {"0 1 7\nnext", 3, kReadOk, {0, 1, 7}, "next"},
      {"0 ,1, 7\nnext", 3, kReadOk, {0, 1, 7}, "next"},
      {"  0\t1 , 7  \nnext", 3, kReadOk, {0, 1, 7}, "next"},
      {"\t0,\t1\t,7\nnext", 3, kReadOk, {0, 1, 7}, "next"},
      {",5,6\nnext", 3, kReadOk, {U, 5, 6}, "next"},
      {"  , 5 6\nnext", 3, kReadOk, {U, 5, 6}, "next"},
      {"1,,3\nnext", 3, kReadOk, {1, U, 3}, "next"},
      {"1 , , 3\nnext", 3, kReadOk, {1, U, 3}, "next"},
      {",,,\nnext", 3, kReadOk, {U, U, U}, "next"},
      {"1 2,\n3\nnext", 3, kReadOk, {1, 2, 3}, "next"},
      {"1 2,\n,3\nnext", 4, kReadOk, {1, 2, U, 3}, "next"},
      {"1\n\n   \n\t\n2 3\nnext", 3, kReadOk, {1, 2, 3}, "next"},
      {"\n\n5\nnext", 1, kReadOk, {5}, "next"},
      {"1 2 3 4 5 6 7\nnext", 6, kReadOk, {1, 2, 3, 4, 5, 6}, "next"},
      {"1 2 3 x y z\nnext", 3, kReadOk, {1, 2, 3}, "next"},
      {"1 2 3", 3, kReadOk, {1, 2, 3}, "<eof>"},
      {"1 2 3\r\nnext\r\n", 3, kReadOk, {1, 2, 3}, "next"},
  };
  CheckIntCases(cases);
}

TEST(FreeFormRead, SlashEndsTheStatement) {
  const IntCase cases[] = {
      {"1/\nnext", 3, kReadOk, {1, U, U}, "next"},
      {"1 / 9\nnext", 3, kReadOk, {1, U, U}, "next"},
      {"1,2/3\nnext", 3, kReadOk, {1, 2, U}, "next"},
      {"/ 1 2 3\nnext", 3, kReadOk, {U, U, U}, "next"},
      {"1,/\nnext", 3, kReadOk, {1, U, U}, "next"},
      {"1\n/\nnext", 3, kReadOk, {1, U, U}, "next"},
      {"2*/\nnext", 3, kReadOk, {U, U, U}, "next"},
  };
  CheckIntCases(cases);
}

TEST(FreeFormRead, RepeatCounts) {
  const IntCase cases[] = {
      {"3*0\nnext", 3, kReadOk, {0, 0, 0}, "next"},
      {"2*\nnext", 2, kReadOk, {U, U}, "next"},
      {"2* 9\nnext", 3, kReadOk, {U, U, 9}, "next"},
      {"2*,9\nnext", 3, kReadOk, {U, U, 9}, "next"},
      {"1 2*\n4\nnext", 4, kReadOk, {1, U, U, 4}, "next"},
      {"2*5 6\nnext", 3, kReadOk, {5, 5, 6}, "next"},
      {"5*1 2\nnext", 3, kReadOk, {1, 1, 1}, "next"},
      {"02*16#A\nnext", 2, kReadOk, {10, 10}, "next"},
      {"99999999999999999999*4\nnext", 2, kReadOk, {4, 4}, "next"},
      {"0*5", 2, kErrCount, {U, U}, ""},
      {"1 00*", 2, kErrCount, {1, U}, ""},
      {"2*3*4", 2, kErrSecondCount, {U, U}, ""},
      {"2*3*", 2, kErrSecondCount, {U, U}, ""},
      {"-2*5", 2, kErrIntTrailing, {U, U}, ""},
      {"*5", 2, kErrIntTrailing, {U, U}, ""},
      {"2**5", 2, kErrIntTrailing, {U, U}, ""},
      {"2*x", 2, kErrIntTrailing, {U, U}, ""},
  };
  CheckIntCases(cases);
}

TEST(FreeFormRead, IntegerForms) {
  const IntCase cases[] = {
      {"+12 -0 007", 3, kReadOk, {12, 0, 7}, "<eof>"},
      {"16#FF #ff -16#FF", 3, kReadOk, {255, 255, -255}, "<eof>"},
      {"2#1011 36#Zz +8#17", 3, kReadOk, {11, 1295, 15}, "<eof>"},
      {"-#7fffffff -16#80000000", 2, kReadOk, {-2147483647, INT32_MIN}, "<eof>"},
      {"2147483647 -2147483648", 2, kReadOk, {INT32_MAX, INT32_MIN}, "<eof>"},
      {"1 1.5", 2, kErrIntTrailing, {1, U}, ""},
      {"12a", 1, kErrIntTrailing, {U}, ""},
      {"1E2", 1, kErrIntTrailing, {U}, ""},
      {"-", 1, kErrIntTrailing, {U}, ""},
      {"+", 1, kErrIntTrailing, {U}, ""},
      {"--1", 1, kErrIntTrailing, {U}, ""},
      {"#", 1, kErrIntTrailing, {U}, ""},
      {"16#", 1, kErrIntTrailing, {U}, ""},
      {"16#G", 1, kErrIntTrailing, {U}, ""},
      {"2#102", 1, kErrIntTrailing, {U}, ""},
      {"1#0", 1, kErrIntTrailing, {U}, ""},
      {"0#0", 1, kErrIntTrailing, {U}, ""},
      {"37#1", 1, kErrIntTrailing, {U}, ""},
      {"16#-1", 1, kErrIntTrailing, {U}, ""},
      {"1#2#3", 1, kErrIntTrailing, {U}, ""},
      {"5\r", 1, kErrIntTrailing, {U}, ""},  // a lone CR is no line end
      {"99999999999999999999999x", 1, kErrIntTrailing, {U}, ""},
      {"2147483648", 1, kErrIntRange, {U}, ""},
      {"-2147483649", 1, kErrIntRange, {U}, ""},
      {"16#80000000", 1, kErrIntRange, {U}, ""},
      {"1 99999999999999999999999", 2, kErrIntRange, {1, U}, ""},
      {"'abc'", 1, kErrForm, {U}, ""},
      {"1 2*'a b'", 3, kErrForm, {1, U, U}, ""},
  };
  CheckIntCases(cases);
}

TEST(FreeFormRead, EndOfDataBeforeAllVariables) {
  const IntCase cases[] = {
      {"", 1, kErrEndOfFile, {U}, ""},
      {"\n\n  \n", 1, kErrEndOfFile, {U}, ""},
      {"1 2", 3, kErrEndOfFile, {1, 2, U}, ""},
      {"1 2\n\n", 3, kErrEndOfFile, {1, 2, U}, ""},
      {"1,", 2, kErrEndOfFile, {1, U}, ""},
      {"1 2*", 4, kErrEndOfFile, {1, U, U, U}, ""},
      {"1 2\x1a 3", 3, kErrEndOfFile, {1, 2, U}, ""},
  };
  CheckIntCases(cases);
}

TEST(FreeFormRead, EmptyListTakesOneRecord) {
  RecordReader reader("1 2\nnext\n");
  EXPECT_EQ(reader.ReadFree({}), kReadOk);
  EXPECT_EQ(NextRecordText(reader), "next");
  EXPECT_EQ(reader.ReadFree({}), kErrEndOfFile);
}

TEST(FreeFormRead, ReaderStaysUsableAfterAFailure) {
  RecordReader reader("1 x 3\n2*3*4\n'a'\n5\n");
  std::int32_t a = 0, b = 0;
  const Target two[] = {&a, &b};
  EXPECT_EQ(reader.ReadFree(two), kErrIntTrailing);
  EXPECT_EQ(reader.ReadFree(two), kErrSecondCount);
  EXPECT_EQ(reader.ReadFree(two), kErrForm);
  EXPECT_EQ(reader.ReadFree(two), kErrEndOfFile);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(reader.ReadFree(two), kErrEndOfFile);
}

TEST(FreeFormRead, NarrowIntegerRanges) {
  struct Case {
    const char* text;
    int value;  // when it is stored
    int error8;
    int error16;
  };
  const Case cases[] = {
      {"127", 127, kReadOk, kReadOk},
      {"-128", -128, kReadOk, kReadOk},
      {"16#7F", 127, kReadOk, kReadOk},
      {"-16#80", -128, kReadOk, kReadOk},
      {"128", 128, kErrIntRange, kReadOk},
      {"200", 200, kErrIntRange, kReadOk},
      {"256", 256, kErrIntRange, kReadOk},
      {"-129", -129, kErrIntRange, kReadOk},
      {"16#FF", 255, kErrIntRange, kReadOk},
      {"32767", 32767, kErrIntRange, kReadOk},
      {"-32768", -32768, kErrIntRange, kReadOk},
      {"32768", 0, kErrIntRange, kErrIntRange},
      {"-32769", 0, kErrIntRange, kErrIntRange},
  };
  for (const auto& c : cases) {
    std::int8_t v8 = 99;
    std::int16_t v16 = 99;
    const Target t8[] = {&v8};
    const Target t16[] = {&v16};
    RecordReader r8(c.text);
    RecordReader r16(c.text);
    EXPECT_EQ(r8.ReadFree(t8), c.error8) << c.text;
    EXPECT_EQ(r16.ReadFree(t16), c.error16) << c.text;
    EXPECT_EQ(v8, c.error8 == kReadOk ? c.value : 99) << c.text;
    EXPECT_EQ(v16, c.error16 == kReadOk ? c.value : 99) << c.text;
  }
}

// ------------------------------------------------------------------ reals

template <typename T>
struct RealCase {
  std::string text;
  int error;
  T value;  // compared bit for bit (sign of zero included)
};

template <typename T>
void CheckRealCases(std::span<const RealCase<T>> cases) {
  using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
  for (const auto& c : cases) {
    T value = T(-7);
    const Target targets[] = {&value};
    RecordReader reader(c.text);
    EXPECT_EQ(reader.ReadFree(targets), c.error) << '"' << c.text << '"';
    const T expected = c.error == kReadOk ? c.value : T(-7);
    EXPECT_EQ(std::bit_cast<Bits>(value), std::bit_cast<Bits>(expected))
        << '"' << c.text << "\" gave " << value;
  }
}

// 2^-150, half the smallest float subnormal, written out exactly.
const std::string kHalfFloatSubnormal =
    "7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319"
    "094181060791015625e-46";
// FLT_MAX plus half of its last-place unit, exactly: the overflow threshold.
const std::string kFloatOverflowTie = "340282356779733661637539395458142568448";

TEST(FreeFormRead, RealFormsIntoFloat) {
  const std::string tie_plus = kHalfFloatSubnormal.substr(0, kHalfFloatSubnormal.size() - 4) + "1e-46";
  const std::string below_overflow = "340282356779733661637539395458142568447.9";
  const RealCase<float> cases[] = {
      {"1.5E1", kReadOk, 15.0f},
      {"15", kReadOk, 15.0f},
      {"2D0", kReadOk, 2.0f},
      {"2d0", kReadOk, 2.0f},
      {"1.5e+1", kReadOk, 15.0f},
      {"+1.5E+1", kReadOk, 15.0f},
      {"1.5+1", kReadOk, 15.0f},
      {"15-1", kReadOk, 1.5f},
      {"1D-2", kReadOk, 0.01f},
      {"-.5", kReadOk, -0.5f},
      {"+.5", kReadOk, 0.5f},
      {"5.", kReadOk, 5.0f},
      {"-0", kReadOk, -0.0f},
      {"0.1", kReadOk, 0.1f},
      {"12.345680", kReadOk, 12.34568f},
      {"5.000000E-01", kReadOk, 0.5f},
      // Rounded once, to float: not via double.
      {"16777217", kReadOk, 16777216.0f},
      {"16777219", kReadOk, 16777220.0f},
      {"1.000000059604644775390625", kReadOk, 1.0f},  // exact tie: to even
      {"1.00000005960464477539062500001", kReadOk, 0x1.000002p0f},
      {"1.0000000596046447753906250000000000000001D0", kReadOk, 0x1.000002p0f},
      // The ends of the range.
      {"3.4028235e38", kReadOk, FLT_MAX},
      {below_overflow, kReadOk, FLT_MAX},
      {kFloatOverflowTie, kErrRealRange, 0},
      {"1e39", kErrRealRange, 0},
      {"-1D39", kErrRealRange, 0},
      {"1+99999999999999999999", kErrRealRange, 0},
      {"1.17549435E-38", kReadOk, FLT_MIN},
      {"1e-40", kReadOk, 0x1.16c2p-133f},
      {"1e-45", kReadOk, 0x1p-149f},
      {"-1.4E-45", kReadOk, -0x1p-149f},
      {tie_plus, kReadOk, 0x1p-149f},
      {kHalfFloatSubnormal, kReadOk, 0.0f},  // exact tie: to even
      {"1e-46", kReadOk, 0.0f},
      {"-1D-50", kReadOk, -0.0f},
      {"1-99999999999999999999", kReadOk, 0.0f},
      {"0e99999999999999", kReadOk, 0.0f},
      {"000.000E+99999", kReadOk, 0.0f},
      // No valid number at the start.
      {"abc", kErrRealForm, 0},
      {".", kErrRealForm, 0},
      {"-", kErrRealForm, 0},
      {"+.", kErrRealForm, 0},
      {"E5", kErrRealForm, 0},
      {".E5", kErrRealForm, 0},
      {"#FF", kErrRealForm, 0},
      {"*5", kErrRealForm, 0},
      {"-2*5", kErrRealForm, 0},
      {"inf", kErrRealForm, 0},
      {"nan", kErrRealForm, 0},
      // A valid number followed by something else.
      {"1.5E", kErrRealTrailing, 0},
      {"1.5d-", kErrRealTrailing, 0},
      {"1.5+", kErrRealTrailing, 0},
      {"1.5+-3", kErrRealTrailing, 0},
      {"1.5E+-3", kErrRealTrailing, 0},
      {"2.5x", kErrRealTrailing, 0},
      {"1e5.0", kErrRealTrailing, 0},
      {"1..5", kErrRealTrailing, 0},
      {"1.5EE3", kErrRealTrailing, 0},
      {"16#FF", kErrRealTrailing, 0},
      {"0x10", kErrRealTrailing, 0},
      {"'1.5'", kErrForm, 0},
  };
  CheckRealCases<float>(cases);
}

TEST(FreeFormRead, RealFormsIntoDouble) {
  const RealCase<double> cases[] = {
      {"2.5D0", kReadOk, 2.5},
      {"0.1", kReadOk, 0.1},
      {"-1.5-1", kReadOk, -0.15},
      {"1.00000005960464477539062500001", kReadOk, 0x1.000001p0},
      {"9007199254740993", kReadOk, 9007199254740992.0},
      {"1e39", kReadOk, 1e39},
      {"1.7976931348623157e308", kReadOk, DBL_MAX},
      {"1e309", kErrRealRange, 0},
      {"-1D309", kErrRealRange, 0},
      {"4.9406564584124654E-324", kReadOk, 0x1p-1074},
      {"2.4703282292062328e-324", kReadOk, 0x1p-1074},  // just above half
      {"2.4703282292062327e-324", kReadOk, 0.0},        // just below half
      {"-1e-400", kReadOk, -0.0},
      {"1.5E", kErrRealTrailing, 0},
      {"x", kErrRealForm, 0},
  };
  CheckRealCases<double>(cases);
}

TEST(FreeFormRead, RepeatedRealIsConvertedForEachVariable) {
  std::int32_t i = 0;
  float f = 0;
  double d = 0;
  {
    RecordReader reader("3*2.5");
    const Target targets[] = {&f, &d, &i};
    EXPECT_EQ(reader.ReadFree(targets), kErrIntTrailing);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(i, 0);
  }
  {
    RecordReader reader("2*1e39");
    const Target targets[] = {&d, &f};
    EXPECT_EQ(reader.ReadFree(targets), kErrRealRange);
    EXPECT_EQ(d, 1e39);
    EXPECT_EQ(f, 2.5f);
  }
}

// ------------------------------------------------ the program's own files

struct Parameters {
  std::int32_t ia = kUnset, iord = kUnset, init = kUnset, ifsub = kUnset;
  double r = -7;
  float sm = -7, cr = -7;
  std::string title, fnin, fnrank, fngraph, fntype;
};

// The seven reads of the parameter file, in their order.
int ReadParameters(RecordReader& reader, Parameters& p) {
  const Target line1[] = {&p.ia, &p.iord, &p.init, &p.r, &p.sm, &p.cr};
  const Target line2[] = {&p.ifsub};
  int err = reader.ReadFree(line1);
  if (err == kReadOk) err = reader.ReadFree(line2);
  if (err == kReadOk) err = reader.ReadText(p.title, 80);
  for (std::string* name : {&p.fnin, &p.fnrank, &p.fngraph, &p.fntype}) {
    if (err == kReadOk) err = reader.ReadText(*name, 60);
  }
  return err;
}

TEST(ParameterFile, ValuesMayRunOverSeveralLines) {
  struct Case {
    const char* name;
    std::string data;
  };
  // The lines after the numbers are the same in every case; where they
  // start depends on how many lines the numbers took.
  const std::string names = "2\r\nTITLE\r\nIN\r\nRK\r\nGR\r\nTY\r\nLATE\r\n";
  const Case cases[] = {
      {"six values on line 1", "0,1,7,2.5,10.,.5\r\n" + names},
      {"seventh value ignored", "0 1 7 2.5 10 .5 99\n" + names},
      {"two values, then four", "0 1\n7 2.5D0 1E1 5-1\n" + names},
      {"three lines of two", "0 1\n7,2.5\n\n10 .5\n" + names},
  };
  for (const auto& c : cases) {
    RecordReader reader(c.data);
    Parameters p;
    ASSERT_EQ(ReadParameters(reader, p), kReadOk) << c.name;
    EXPECT_EQ(p.ia, 0) << c.name;
    EXPECT_EQ(p.iord, 1) << c.name;
    EXPECT_EQ(p.init, 7) << c.name;
    EXPECT_EQ(p.r, 2.5) << c.name;
    EXPECT_EQ(p.sm, 10.0f) << c.name;
    EXPECT_EQ(p.cr, 0.5f) << c.name;
    EXPECT_EQ(p.ifsub, 2) << c.name;
    EXPECT_EQ(p.title, Pad("TITLE", 80)) << c.name;
    EXPECT_EQ(p.fnin, Pad("IN", 60)) << c.name;
    EXPECT_EQ(p.fntype, Pad("TY", 60)) << c.name;
  }
}

TEST(ParameterFile, OneLineLateRunsOutOfLines) {
  // Line 1 short by four values: the names shift by one and the seventh
  // read finds no record.
  RecordReader reader("0 1\n7 2.5 10 .5\n1\nT\nIN\nRK\nGR\n");
  Parameters p;
  EXPECT_EQ(ReadParameters(reader, p), kErrEndOfFile);
  EXPECT_EQ(p.ifsub, 1);
  EXPECT_EQ(p.title, Pad("T", 80));
  EXPECT_EQ(p.fngraph, Pad("GR", 60));
  EXPECT_EQ(p.fntype, "");
}

TEST(TextField, CutOrPaddedToItsLength) {
  struct Case {
    const char* name;
    std::string record;
    std::size_t length;
    std::string expected;
  };
  const std::string hundred = std::string(50, 'a') + std::string(50, 'b');
  const Case cases[] = {
      {"10-character title", "Plot 12 A\t", 80, "Plot 12 A\t" + std::string(70, ' ')},
      {"100-character title", hundred, 80, hundred.substr(0, 80)},
      {"empty title line", "", 80, std::string(80, ' ')},
      {"name with blanks kept", "  MAP.DAT   ", 60, Pad("  MAP.DAT   ", 60)},
      {"name of 70 characters", std::string(70, 'n'), 60, std::string(60, 'n')},
      {"exactly the length", std::string(60, 'x'), 60, std::string(60, 'x')},
      {"no characters wanted", "abc", 0, ""},
  };
  for (const auto& c : cases) {
    RecordReader reader(c.record + "\r\nnext\r\n");
    std::string text = "old";
    ASSERT_EQ(reader.ReadText(text, c.length), kReadOk) << c.name;
    EXPECT_EQ(text, c.expected) << c.name;
    EXPECT_EQ(NextRecordText(reader), "next") << c.name;  // the rest is skipped
  }
}

struct Individual {
  std::int8_t species = 0;
  float x = 0, y = 0;
};

// The point-map loop: individuals until a read fails or the identifier is 0.
struct MapRead {
  float rect[4] = {0, 0, 0, 0};
  std::vector<Individual> individuals;
  int last_error = kReadOk;
};

MapRead ReadMap(const std::string& data) {
  MapRead map;
  RecordReader reader(data);
  const Target rect[] = {&map.rect[0], &map.rect[1], &map.rect[2], &map.rect[3]};
  EXPECT_EQ(reader.ReadFree(rect), kReadOk);
  for (;;) {
    Individual one;
    const Target targets[] = {&one.species, &one.x, &one.y};
    map.last_error = reader.ReadFree(targets);
    if (map.last_error != kReadOk || one.species == 0) break;
    map.individuals.push_back(one);
  }
  return map;
}

TEST(PointMap, RecordsOfTheMapFile) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::array<float, 3>> individuals;
    int last_error;
  };
  const Case cases[] = {
      {"commas", "0,10,0,5\n5,1.5E1,2\n0,0,0\n", {{5, 15, 2}}, kReadOk},
      {"blanks and D exponent", "0 10 0 5\n5 15 2D0\n0 0 0\n", {{5, 15, 2}}, kReadOk},
      {"rectangle over two lines", "0 10\n0 5\n3 1 1\n0 1 1\n", {{3, 1, 1}}, kReadOk},
      // The end record "0" alone does not complete a read: the list ends
      // at the end of the data instead.
      {"end record of the simulated map", "0 10 0 5\n3 1 1\n 0\n", {{3, 1, 1}}, kErrEndOfFile},
      {"individual over two lines", "0 10 0 5\n1 2.5\n3.5\n2 4\n1\n0 0\n0\n",
       {{1, 2.5f, 3.5f}, {2, 4, 1}}, kReadOk},
      {"two individuals on a line", "0 10 0 5\n1 1 1 2 2 2\n3 3 3\n", {{1, 1, 1}, {3, 3, 3}},
       kErrEndOfFile},
      {"last line only an identifier", "0 10 0 5\n1 1 1\n2\n", {{1, 1, 1}}, kErrEndOfFile},
      {"identifier 200", "0 10 0 5\n1 1 1\n200 1 1\n2 2 2\n", {{1, 1, 1}}, kErrIntRange},
      {"identifier 256", "0 10 0 5\n256 1 1\n", {}, kErrIntRange},
      {"identifier -129", "0 10 0 5\n-129 1 1\n", {}, kErrIntRange},
      {"bad coordinate", "0 10 0 5\n1 1 1\n2 1.5E 1\n", {{1, 1, 1}}, kErrRealTrailing},
      {"Ctrl-Z ends the map", "0 10 0 5\r\n1 1 1\r\n\x1a" "2 2 2\r\n", {{1, 1, 1}}, kErrEndOfFile},
  };
  for (const auto& c : cases) {
    MapRead map = ReadMap(c.data);
    std::vector<std::array<float, 3>> got;
    for (const auto& one : map.individuals) got.push_back({float(one.species), one.x, one.y});
    EXPECT_EQ(got, c.individuals) << c.name;
    EXPECT_EQ(map.last_error, c.last_error) << c.name;
    EXPECT_EQ(map.rect[1], 10.0f) << c.name;
    EXPECT_EQ(map.rect[3], 5.0f) << c.name;
  }
}

// -------------------------------------------------------------- rank order

std::string RankLine(int from, int to, bool left_justified) {
  std::string line;
  for (int v = from; v <= to; ++v) {
    std::string number = std::to_string(v);
    std::string blanks(5 - number.size(), ' ');
    line += left_justified ? number + blanks : blanks + number;
  }
  return line;
}

TEST(RankOrder, FieldsOfFiveColumns) {
  struct Case {
    const char* name;
    std::string data;
    std::size_t count;
    int error;
    std::vector<std::int16_t> values;  // the first values filled, rest stay -1
    const char* after;
  };
  std::vector<std::int16_t> one_to_twenty;
  for (int v = 1; v <= 20; ++v) one_to_twenty.push_back(static_cast<std::int16_t>(v));
  const std::string right = RankLine(1, 16, false) + "\r\n" + RankLine(17, 20, false) + "\r\n";
  const std::string left = RankLine(1, 16, true) + "\r\n" + RankLine(17, 20, true) + "\r\n";
  const std::string seventeen = RankLine(1, 17, false) + "\n" + RankLine(18, 20, false) + "\n";
  const std::vector<std::int16_t> m1(1, -1);
  const Case cases[] = {
      {"20 values right-justified", right + "next", 20, kReadOk, one_to_twenty, "next"},
      {"20 values left-justified", left + "next", 20, kReadOk, one_to_twenty, "next"},
      {"17th field of a line ignored", seventeen, 19, kReadOk,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20}, "<eof>"},
      {"blanks inside a field ignored", " 1 2  3 4\nnext", 2, kReadOk, {12, 34}, "next"},
      {"blank field and short line", "         7\nnext", 4, kReadOk, {0, 7, 0, 0}, "next"},
      {"empty line reads 16 zeros", "\n5", 17, kReadOk,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, "<eof>"},
      {"comma ends a field", "1,2,3\nnext", 3, kReadOk, {1, 2, 3}, "next"},
      {"comma in the fifth column", "  12,    3    4", 3, kReadOk, {12, 3, 4}, "<eof>"},
      {"comma after a full field", "   12,    3", 3, kReadOk, {12, 0, 3}, "<eof>"},
      {"empty field before a comma", ",    9", 2, kReadOk, {0, 9}, "<eof>"},
      {"signs", "  -12   +7-9999", 3, kReadOk, {-12, 7, -9999}, "<eof>"},
      {"16-bit ends", "3276732767", 2, kReadOk, {32767, 32767}, "<eof>"},
      {"no values takes one record", "\nnext", 0, kReadOk, {}, "next"},
      {"sign alone", "    -", 1, kErrIntTrailing, {}, ""},
      {"sign after digits", "  1-2", 1, kErrIntTrailing, {}, ""},
      {"tab in a field", "\t   1", 1, kErrIntTrailing, {}, ""},
      {"letter", "    1   1a", 2, kErrIntTrailing, {1}, ""},
      {"lone CR", "    1\r    2\r\n", 2, kErrIntTrailing, {1}, ""},
      {"decimal point", "  1.0", 1, kErrIntTrailing, {}, ""},
      {"outside 16 bits", "    132768", 2, kErrIntRange, {1}, ""},
      {"99999", "99999", 1, kErrIntRange, {}, ""},
      {"end of data", RankLine(1, 16, false), 20, kErrEndOfFile,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, ""},
      {"empty data", "", 1, kErrEndOfFile, {}, ""},
      {"empty data, no values", "", 0, kErrEndOfFile, {}, ""},
  };
  for (const auto& c : cases) {
    RecordReader reader(c.data);
    std::vector<std::int16_t> out(c.count, -1);
    EXPECT_EQ(reader.ReadRankOrder(out), c.error) << c.name;
    std::vector<std::int16_t> expected = c.values;
    expected.resize(c.count, -1);
    EXPECT_EQ(out, expected) << c.name;
    if (c.error == kReadOk) {
      EXPECT_EQ(NextRecordText(reader), c.after) << c.name;
    }
  }
}

// ------------------------------------------------------------- long lines

TEST(LongRecords, MillionCharacterLines) {
  const std::size_t kMillion = 1'000'000;
  {  // a value after a million blanks, then the rest of the line skipped
    std::string line = std::string(kMillion, ' ') + "5";
    for (int k = 0; k < 1000; ++k) line += " 1";
    IntRead got = ReadInts(line + "\nnext", 2);
    EXPECT_EQ(got.error, kReadOk);
    EXPECT_EQ(got.values, (std::vector<std::int32_t>{5, 1}));
    EXPECT_EQ(got.after, "next");
  }
  {  // many values on one line: only as many as wanted are taken
    std::string line;
    while (line.size() < kMillion) line += "7,";
    IntRead got = ReadInts(line + "\nnext", 3);
    EXPECT_EQ(got.values, (std::vector<std::int32_t>{7, 7, 7}));
    EXPECT_EQ(got.after, "next");
  }
  {  // an integer of a million digits does not fit
    IntRead got = ReadInts(std::string(kMillion, '9'), 1);
    EXPECT_EQ(got.error, kErrIntRange);
  }
  std::string ones(kMillion, '0');  // 10^999999
  ones[0] = '1';
  const std::string zeros(kMillion, '0');
  const RealCase<float> reals[] = {
      {ones + "e-999999", kReadOk, 1.0f},
      {std::string("0.").append(zeros).append("15e1000001"), kReadOk, 1.5f},
      {std::string("0.").append(zeros).append("1"), kReadOk, 0.0f},
      {std::string("-").append(ones), kErrRealRange, 0},
      {ones + "x", kErrRealTrailing, 0},
  };
  CheckRealCases<float>(reals);
  {
    RecordReader reader(std::string(kMillion, 't') + "\nnext");
    std::string title;
    ASSERT_EQ(reader.ReadText(title, 80), kReadOk);
    EXPECT_EQ(title, std::string(80, 't'));
    EXPECT_EQ(NextRecordText(reader), "next");
  }
  {
    RecordReader reader("    3" + std::string(kMillion, 'x') + "\n    4");
    std::int16_t rank[2] = {0, 0};
    EXPECT_EQ(reader.ReadRankOrder(std::span<std::int16_t>(rank, 1)), kReadOk);
    EXPECT_EQ(reader.ReadRankOrder(std::span<std::int16_t>(rank + 1, 1)), kReadOk);
    EXPECT_EQ(rank[0], 3);
    EXPECT_EQ(rank[1], 4);
  }
}


// ------------------------------------------------------------ streamed data

namespace streamed {

// Serves `data` at most `chunk` bytes per read; from byte `refuse_from` on
// every read is refused until `Heal`.
class ChunkedSource final : public ByteSource {
 public:
  ChunkedSource(std::string data, std::size_t chunk, std::size_t refuse_from = std::string::npos)
      : data_(std::move(data)), chunk_(chunk), refuse_from_(refuse_from) {}
  std::ptrdiff_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    if (offset + std::min(size, chunk_) > refuse_from_ && offset < data_.size()) return -1;
    if (offset >= data_.size()) return 0;
    return static_cast<std::ptrdiff_t>(data_.copy(buffer, std::min(size, chunk_), offset));
  }

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t refuse_from_;
};

// `size` bytes made on the fly: `head`, then `fill` repeated, then `tail`.
class MadeSource final : public ByteSource {
 public:
  MadeSource(std::string head, char fill, std::uint64_t size, std::string tail)
      : head_(std::move(head)), fill_(fill), size_(size), tail_(std::move(tail)) {}
  std::ptrdiff_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    const std::uint64_t total = size_ + tail_.size();
    std::size_t n = 0;
    for (; n < size && offset + n < total; ++n) {
      const std::uint64_t at = offset + n;
      buffer[n] = at < head_.size() ? head_[at] : at < size_ ? fill_ : tail_[at - size_];
    }
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::string head_;
  char fill_;
  std::uint64_t size_;
  std::string tail_;
};

// A fixed sequence of read statements and what each gave, as text.
std::string ReadLog(RecordReader& reader) {
  std::string log;
  for (int round = 0; round < 12; ++round) {
    std::string text;
    const int text_code = reader.ReadText(text, 12);
    log += "T" + std::to_string(text_code) + "[" + text + "]";
    std::int32_t i[3] = {kUnset, kUnset, kUnset};
    const Target ints[] = {&i[0], &i[1], &i[2]};
    const int code = reader.ReadFree(ints);
    log += " I" + std::to_string(code);
    for (std::int32_t v : i) log += " " + std::to_string(v);
    float f = -7.0f;
    double d = -7.0;
    const Target reals[] = {&f, &d};
    log += " R" + std::to_string(reader.ReadFree(reals));
    log += " " + std::to_string(f) + " " + std::to_string(std::bit_cast<std::uint64_t>(d));
    std::int16_t rank[5] = {-1, -1, -1, -1, -1};
    const int rank_code = reader.ReadRankOrder(rank);
    log += " K" + std::to_string(rank_code);
    for (std::int16_t v : rank) log += " " + std::to_string(v);
    log += "\n";
  }
  return log;
}

// Rounds of a text, three integers, two reals and five rank-order fields,
// with line ends of both kinds, a lone CR, records longer than the window
// of a record, repeat counts, null values, a slash and a Ctrl-Z.
const std::string kMixedData = [] {
  std::string data = "title line\r\n1 2,3\r\n2.5 1D-3\r\n    1    2    3    4    5\r\n";
  data += "lone\rCR\n7 8\r9 10\n1.5+2 3*\n 16#FF,,2\n";
  data += std::string(10000, 'w') + "\n" + std::string(6000, ' ') + "4 5 6 " + std::string(9000, '7') + "\n";
  data += "0.5 0." + std::string(5000, '0') + "25e5001 tail\n    9,8,7\n";
  data += "\n\n2*4 / 5\n3*\n1e39 1e39\n";
  data += "12345678901234567890\n-1,-2 -3\n" + std::string(5000, '0') + "1.5 -0\n" + std::string(3, ' ') + "   12\r\n";
  data += "ab\x1a" "never read\n";
  return data;
}();

TEST(StreamedData, AnyWindowReadsAsTheWholeData) {
  RecordReader whole(kMixedData);
  const std::string expected = ReadLog(whole);
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4097}, std::size_t{1} << 20}) {
    RecordReader streamed(std::make_unique<ChunkedSource>(kMixedData, chunk));
    EXPECT_EQ(ReadLog(streamed), expected) << "chunks of " << chunk;
    streamed.Rewind();
    EXPECT_EQ(ReadLog(streamed), expected) << "chunks of " << chunk << ", rewound";
  }
}

TEST(StreamedData, ARefusedReadFailsEveryStatementUntilTheRewind) {
  const std::string data = "1 2\n3 4\n" + std::string(200000, ' ') + "5 6\n7 8\n";
  RecordReader reader(std::make_unique<ChunkedSource>(data, 4096, 100000));
  std::int32_t a = 0, b = 0;
  const Target two[] = {&a, &b};
  EXPECT_EQ(reader.ReadFree(two), kReadOk);
  EXPECT_EQ(reader.ReadFree(two), kReadOk);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(reader.ReadFree(two), kErrRefused);
  EXPECT_EQ(reader.ReadFree(two), kErrRefused);
  std::string text;
  EXPECT_EQ(reader.ReadText(text, 4), kErrRefused);
  reader.Rewind();
  EXPECT_EQ(reader.ReadFree(two), kReadOk);
  EXPECT_EQ(a, 1);

  RecordReader refused = RecordReader::Refused();
  EXPECT_EQ(refused.ReadFree(two), kErrRefused);
  std::int16_t rank[1] = {};
  EXPECT_EQ(refused.ReadRankOrder(rank), kErrRefused);
}

// Records far longer than any window: a title, a number and a rank-order
// record of 24 MiB each, made as they are read.
TEST(StreamedData, RecordsLongerThanTheWindowKeepWhatTheReadNeeds) {
  constexpr std::uint64_t kSize = 24u << 20;
  {
    RecordReader reader(std::make_unique<MadeSource>("", 't', kSize, "\nnext\n"));
    std::string title;
    ASSERT_EQ(reader.ReadText(title, 80), kReadOk);
    EXPECT_EQ(title, std::string(80, 't'));
    EXPECT_EQ(NextRecordText(reader), "next");
  }
  {
    // 0.000...00015 with the exponent that makes it 1.5.
    RecordReader reader(std::make_unique<MadeSource>("0.", '0', kSize, "15e" + std::to_string(kSize - 1) + " 2\n"));
    float f = 0;
    std::int32_t i = 0;
    const Target targets[] = {&f, &i};
    ASSERT_EQ(reader.ReadFree(targets), kReadOk);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(i, 2);
  }
  {
    RecordReader reader(std::make_unique<MadeSource>("    3    4", ' ', kSize, "x\n    5\n"));
    std::int16_t rank[3] = {};
    ASSERT_EQ(reader.ReadRankOrder(std::span<std::int16_t>(rank, 2)), kReadOk);
    ASSERT_EQ(reader.ReadRankOrder(std::span<std::int16_t>(rank + 2, 1)), kReadOk);
    EXPECT_EQ(rank[0], 3);
    EXPECT_EQ(rank[1], 4);
    EXPECT_EQ(rank[2], 5);
  }
  {
    // Blanks without end: the statement reads to the end of the data.
    RecordReader reader(std::make_unique<MadeSource>("", ' ', kSize, ""));
    std::int32_t i = kUnset;
    const Target one[] = {&i};
    EXPECT_EQ(reader.ReadFree(one), kErrEndOfFile);
  }
}

// A value too long to keep as text is held as a summary of what its
// conversions need; every variable must get from it what it gets from the
// whole text. Both readers see the same data: one keeps every value as
// text, the other summarises every value.
class Tokens {
 public:
  explicit Tokens(std::uint32_t seed) : state_(seed) {}
  std::string Next() {
    std::string t;
    if (Pick(8) == 0) t += Pick(2) ? '-' : '+';
    switch (Pick(4)) {
      case 0:  // an integer, perhaps with a base
        if (Pick(3) == 0) t += std::to_string(Pick(40)) + "#";
        t += Run("0123456789abcdefXYZ");
        break;
      case 1:
      case 2:  // a real
        t += Run("0");
        t += Run("0123456789");
        if (Pick(3)) t += '.';
        t += Run("0");
        t += Run("0123456789");
        if (Pick(2)) {
          t += "EeDd+-"[Pick(6)];
          if (Pick(3) == 0) t += "+-"[Pick(2)];
          t += Pick(4) == 0 ? Run("9") : std::to_string(Pick(700)) ;
        }
        break;
      default:  // anything
        for (int k = Pick(6); k > 0; --k) t += "0123456789.eE+-#*'xD"[Pick(20)];
    }
    if (Pick(10) == 0) t += "*.#'x"[Pick(5)];
    if (t.empty()) t = "0";
    return t;
  }

 private:
  int Pick(int n) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(n));
  }
  // A run of characters from `alphabet`: mostly short, sometimes far longer
  // than any number needs.
  std::string Run(const char* alphabet) {
    static constexpr int kLengths[] = {0, 0, 1, 2, 5, 40, 120, 790, 801, 1300, 5000};
    const int length = kLengths[Pick(11)];
    const int letters = static_cast<int>(std::strlen(alphabet));
    std::string run;
    for (int k = 0; k < length; ++k) run += alphabet[Pick(letters)];
    return run;
  }
  std::uint32_t state_;
};

// m * 2^-e written out exactly, as digits and a decimal exponent: m * 5^e
// times 10^-e.
std::string ExactBinary(unsigned m, int e) {
  std::vector<int> digits{static_cast<int>(m)};  // least significant first, may exceed 9 until carried
  auto times = [&](int factor) {
    int carry = 0;
    for (int& d : digits) {
      const int v = d * factor + carry;
      d = v % 10;
      carry = v / 10;
    }
    for (; carry > 0; carry /= 10) digits.push_back(carry % 10);
  };
  times(1);
  for (int k = 0; k < e; ++k) times(5);
  std::string text;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) text += static_cast<char>('0' + *it);
  return text + "e-" + std::to_string(e);
}

// The same just above: a nonzero digit far beyond the last one.
std::string JustAbove(const std::string& exact) {
  const std::size_t e = exact.find('e');
  const int shift = 2000;
  return exact.substr(0, e) + std::string(shift - 1, '0') + "1e-" + std::to_string(std::stoi(exact.substr(e + 2)) + shift);
}

TEST(LongValues, SummariesConvertLikeTheText) {
  // Midpoints between two floats or two doubles, exactly and just above:
  // ties go to the even neighbour, anything above goes up.
  const std::string float_ties[] = {ExactBinary(1, 150), ExactBinary(3, 150), ExactBinary(0xFFFFFF * 2 + 1, 151 + 24)};
  const std::string double_ties[] = {ExactBinary(1, 1075), ExactBinary(3, 1075), ExactBinary(5, 1076)};
  std::vector<std::string> values = {
      kFloatOverflowTie + std::string(900, '0') + "e-900", kFloatOverflowTie + std::string(900, '0') + "1e-900",
      "1" + std::string(2000, '0') + "e-2000",
      std::string(3000, '0') + "7", "0." + std::string(3000, '0'), "-0." + std::string(3000, '0') + "e99999999999999",
      "3*" + std::string(900, '9'), std::string(900, '0') + "3*5", "2*" + std::string(900, '1') + "*4",
      "16#" + std::string(900, 'F'), std::string(900, '0') + "16#7F", "36#" + std::string(2000, 'z'),
      "'" + std::string(900, 'q'),
  };
  for (const auto* ties : {&float_ties, &double_ties})
    for (const std::string& tie : *ties) {
      values.push_back(tie);
      values.push_back(JustAbove(tie));
      values.push_back("-" + JustAbove(tie));
    }
  Tokens tokens(2024);
  for (int k = 0; k < 3000; ++k) values.push_back(tokens.Next());
  for (const std::string& value : values) {
    const std::string data = value + " " + value + "," + value + "\n";
    std::int8_t i8[2] = {1, 1};
    std::int16_t i16[2] = {1, 1};
    std::int32_t i32[2] = {1, 1};
    float f[2] = {1, 1};
    double d[2] = {1, 1};
    std::vector<int> codes[2];
    for (int summarised = 0; summarised < 2; ++summarised) {
      RecordReader reader(data);
      reader.SetTextLimit(summarised ? 0 : std::string::npos);
      const Target targets[][3] = {{&i8[summarised], &i8[summarised], &i8[summarised]},
                                   {&i16[summarised], &i16[summarised], &i16[summarised]},
                                   {&i32[summarised], &i32[summarised], &i32[summarised]},
                                   {&f[summarised], &f[summarised], &f[summarised]},
                                   {&d[summarised], &d[summarised], &d[summarised]}};
      for (const auto& kind : targets) {
        codes[summarised].push_back(reader.ReadFree(kind));
        reader.Rewind();
      }
    }
    const std::string shown = value.size() > 60 ? value.substr(0, 60) + "... (" + std::to_string(value.size()) + ")" : value;
    ASSERT_EQ(codes[1], codes[0]) << shown;
    ASSERT_EQ(i8[1], i8[0]) << shown;
    ASSERT_EQ(i16[1], i16[0]) << shown;
    ASSERT_EQ(i32[1], i32[0]) << shown;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(f[1]), std::bit_cast<std::uint32_t>(f[0])) << shown;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(d[1]), std::bit_cast<std::uint64_t>(d[0])) << shown;
  }
}

}  // namespace streamed

}  // namespace
}  // namespace kalvor::io
