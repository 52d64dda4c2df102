// Record formatting engine: layout mode and free-form mode.
//
// A write statement turns a flat list of values into one or more records
// (lines without their line end). Layouts are written in the classic field
// notation, e.g. "(I6,I12,F16.6)", and parsed once into a Layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kalvor::io {

// One value of a write statement. Integers of every width are widened to
// int64_t; float and double keep their own precision (7 and 16 significant
// digits shown). A text is written with its declared length, trailing blanks
// included; a 4-character text stands for one text cell.
using Value = std::variant<std::int64_t, float, double, std::string_view>;

// A parsed layout. Parse() throws std::invalid_argument on bad notation;
// layouts are program constants, so that is a programming error.
class Layout {
 public:
  static Layout Parse(std::string_view notation);

  struct Item {
    enum class Kind { Literal, Integer, Real, Text, Blanks, NewRecord, GroupOpen, GroupClose };
    Kind kind{};
    int repeat = 1;      // Iw/Fw.d/Aw repeat count, nX count, group count
    int width = 0;       // w of Iw, Fw.d, Aw; 0 for A without width
    int decimals = 0;    // d of Fw.d
    std::string text;    // literal text
    int match = -1;      // index of the matching parenthesis for groups
  };
  const std::vector<Item>& items() const { return items_; }
  // Index of the item where reversion restarts (the opening of the last
  // top-level group), or -1 for the start of the layout.
  int reversion() const { return reversion_; }

 private:
  std::vector<Item> items_;
  int reversion_ = -1;
};

// Layout mode: the records of one write statement.
std::vector<std::string> FormatLayout(const Layout& layout, std::span<const Value> values);

// Free-form mode: the records of one write statement. An empty list gives a
// single record holding one blank.
std::vector<std::string> FormatFree(std::span<const Value> values);

// Single fields, for callers and tests.
std::string FormatInteger(std::int64_t value, int width);           // Iw
std::string FormatFixed(float value, int width, int decimals);      // Fw.d, 7 digits
std::string FormatFixed(double value, int width, int decimals);     // Fw.d, 16 digits
// Free-form text of a single real without its right-justification:
// "12.345680" or "5.000000E-01".
std::string FreeFormReal(float value);
// The same written to `out` (room for 16 characters); returns its length.
std::size_t WriteFreeFormReal(float value, char* out);
// The seven significant digits that a free-form real shows, rounded half
// away from zero from the exact binary value, for 1e-7 <= |value| < 1e7:
// 10^6 <= digits <= 10^7 - 1 and |value| rounds to 0.digits * 10^exponent.
// False for other values.
bool SevenDigitsOf(float value, std::uint64_t& digits, int& exponent);

}  // namespace kalvor::io
