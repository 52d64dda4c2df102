// Coordinates as kalvor will hold them.
//
// kalvor reads every coordinate of a point map into a single-precision float,
// correctly rounded from its decimal text. A coordinate is therefore kept
// here as the float value and the text that makes kalvor read exactly that
// value: the spreadsheet's own text when it is a plain decimal number (so an
// imported map reads like the original table), otherwise the shortest text
// that reads back as the same float. Beside them it keeps the number exactly
// as written, so that the map can be shifted without any rounding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kalvor::importer {

// A decimal number exactly: (negative ? -1 : 1) * digits * 10^exponent, with
// no leading or trailing zeros in digits; zero has no digits.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
  bool operator==(const Decimal&) const = default;
};

// a - b, exactly.
Decimal Subtract(const Decimal& a, const Decimal& b);
// -1, 0 or 1 as a is below, equal to or above b.
int Compare(const Decimal& a, const Decimal& b);
// Plain decimal notation without exponent: "3.92", "-0.005", "512300".
std::string PlainText(const Decimal& d);
// The nearest double, for measuring how far a float lies from the number.
double ToDouble(const Decimal& d);

// No spreadsheet writes a longer number; a longer field is refused, so that
// what is kept of a plant stays small.
inline constexpr std::size_t kLongestCoordinate = 100;

struct Coordinate {
  std::string text;
  float value = 0.0F;
  Decimal exact;
};

// Parses one field. Blanks around the number are ignored. Accepts an optional
// sign, digits with an optional decimal point and an optional exponent
// ("1.5", "-.25", "3E-2"); with decimal_comma the decimal point is written
// as a comma ("1,5"). Returns nothing and sets *why when the field is not
// such a number or its value is not a finite, normal single-precision number
// (zero is fine; too large or too small for kalvor is not).
std::optional<Coordinate> ParseCoordinate(std::string_view field, std::string* why, bool decimal_comma = false);

// The coordinate c - offset, with its text and float.
std::optional<Coordinate> ShiftedCoordinate(const Coordinate& c, const Decimal& offset, std::string* why);

// The shortest decimal text that reads back as exactly this float.
std::string ShortestText(float value);

}  // namespace kalvor::importer
