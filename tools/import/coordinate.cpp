#include "tools/import/coordinate.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "tools/common/text.h"

namespace kalvor::importer {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// sign? (digits [. digits?] | . digits) ([eE] sign? digits)?
bool IsPlainDecimal(std::string_view t) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < t.size() && IsDigit(t[i])) ++i;
    return i - start;
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

// Longer texts are rewritten in their shortest form: kalvor reads them
// correctly either way, but a map line should stay a readable line.
constexpr std::size_t kLongestKeptText = 24;

// Exponents beyond this hold no value of single precision; a longer run of
// exponent digits only saturates.
constexpr int kExponentCap = 100000000;

// The number of a text that IsPlainDecimal accepts.
Decimal ParseDecimal(std::string_view t) {
  Decimal d;
  std::size_t i = 0;
  if (t[i] == '+' || t[i] == '-') d.negative = t[i++] == '-';
  int fraction_digits = 0;
  bool in_fraction = false;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    if (t[i] == '.') {
      in_fraction = true;
      continue;
    }
    if (d.digits.empty() && t[i] == '0') {
      if (in_fraction) ++fraction_digits;
      continue;
    }
    d.digits.push_back(t[i]);
    if (in_fraction) ++fraction_digits;
  }
  long long exponent = 0;
  if (i < t.size()) {
    ++i;
    bool negative_exponent = false;
    if (t[i] == '+' || t[i] == '-') negative_exponent = t[i++] == '-';
    for (; i < t.size(); ++i) exponent = std::min<long long>(exponent * 10 + (t[i] - '0'), kExponentCap);
    if (negative_exponent) exponent = -exponent;
  }
  exponent -= fraction_digits;
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++exponent;
  }
  if (d.digits.empty()) return Decimal{};
  d.exponent = static_cast<int>(std::clamp<long long>(exponent, -2LL * kExponentCap, 2LL * kExponentCap));
  return d;
}

// The digits of d with zeros appended up to the exponent e (at most d's).
std::string Aligned(const Decimal& d, int e) {
  return d.digits + std::string(static_cast<std::size_t>(d.exponent - e), '0');
}

// Compares magnitudes given as digit strings without leading zeros.
int CompareMagnitude(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string AddMagnitudes(const std::string& a, const std::string& b) {
  std::string sum;
  int carry = 0;
  for (std::size_t k = 0; k < std::max(a.size(), b.size()) || carry != 0; ++k) {
    const int da = k < a.size() ? a[a.size() - 1 - k] - '0' : 0;
    const int db = k < b.size() ? b[b.size() - 1 - k] - '0' : 0;
    const int v = da + db + carry;
    sum.push_back(static_cast<char>('0' + v % 10));
    carry = v / 10;
  }
  std::reverse(sum.begin(), sum.end());
  return sum;
}

// a - b for magnitudes with a >= b.
std::string SubtractMagnitudes(const std::string& a, const std::string& b) {
  std::string difference;
  int borrow = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    int v = (a[a.size() - 1 - k] - '0') - borrow - (k < b.size() ? b[b.size() - 1 - k] - '0' : 0);
    borrow = v < 0 ? 1 : 0;
    if (v < 0) v += 10;
    difference.push_back(static_cast<char>('0' + v));
  }
  std::reverse(difference.begin(), difference.end());
  return difference;
}

// Leading zeros off the digits, trailing zeros into the exponent.
Decimal Normalized(bool negative, std::string digits, int exponent) {
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) return Decimal{};
  digits.erase(0, first);
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  return Decimal{negative, std::move(digits), exponent};
}

}  // namespace

Decimal Subtract(const Decimal& a, const Decimal& b) {
  if (b.digits.empty()) return a;
  if (a.digits.empty()) return Decimal{!b.negative, b.digits, b.exponent};
  const int e = std::min(a.exponent, b.exponent);
  const std::string ma = Aligned(a, e);
  const std::string mb = Aligned(b, e);
  // a - b = a + (-b).
  const bool negative_b = !b.negative;
  if (a.negative == negative_b) return Normalized(a.negative, AddMagnitudes(ma, mb), e);
  const int order = CompareMagnitude(ma, mb);
  if (order == 0) return Decimal{};
  return order > 0 ? Normalized(a.negative, SubtractMagnitudes(ma, mb), e)
                   : Normalized(negative_b, SubtractMagnitudes(mb, ma), e);
}

int Compare(const Decimal& a, const Decimal& b) {
  const int sign_a = a.digits.empty() ? 0 : (a.negative ? -1 : 1);
  const int sign_b = b.digits.empty() ? 0 : (b.negative ? -1 : 1);
  if (sign_a != sign_b) return sign_a < sign_b ? -1 : 1;
  if (sign_a == 0) return 0;
  // Without leading or trailing zeros, the place of the leading digit orders
  // the magnitudes, then the digits read from there (a digit beyond the
  // other's last one makes the larger).
  const long long lead_a = static_cast<long long>(a.digits.size()) + a.exponent;
  const long long lead_b = static_cast<long long>(b.digits.size()) + b.exponent;
  int magnitude = lead_a != lead_b ? (lead_a < lead_b ? -1 : 1) : 0;
  if (magnitude == 0) {
    const int c = a.digits.compare(b.digits);
    magnitude = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return sign_a * magnitude;
}

std::string PlainText(const Decimal& d) {
  if (d.digits.empty()) return "0";
  std::string text = d.negative ? "-" : "";
  if (d.exponent >= 0) return text + d.digits + std::string(static_cast<std::size_t>(d.exponent), '0');
  const auto places = static_cast<std::size_t>(-static_cast<long long>(d.exponent));
  if (places >= d.digits.size()) return text + "0." + std::string(places - d.digits.size(), '0') + d.digits;
  return text + d.digits.substr(0, d.digits.size() - places) + "." + d.digits.substr(d.digits.size() - places);
}

double ToDouble(const Decimal& d) {
  if (d.digits.empty()) return 0.0;
  // Sixty digits decide the double; the rest cannot change it by more than
  // the rounding it has anyway.
  const std::size_t kept = std::min<std::size_t>(d.digits.size(), 60);
  const std::string text = (d.negative ? "-" : "") + d.digits.substr(0, kept) + "e" +
                           std::to_string(static_cast<long long>(d.exponent) + static_cast<long long>(d.digits.size() - kept));
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string ShortestText(float value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

std::optional<Coordinate> ParseCoordinate(std::string_view field, std::string* why, bool decimal_comma) {
  std::string_view text = suite::TrimBlanksAndTabs(field);
  if (text.empty()) {
    *why = "empty";
    return std::nullopt;
  }
  if (text.size() > kLongestCoordinate) {
    *why = "a number of more than " + std::to_string(kLongestCoordinate) + " characters";
    return std::nullopt;
  }
  // With a decimal comma a point can only be a thousands separator
  // ("1.234,5"), which kalvor could not read: such a text is refused.
  std::string with_point;
  if (decimal_comma) {
    with_point = text;
    const auto comma = with_point.find(',');
    if (comma != std::string::npos) with_point[comma] = '.';
    if (with_point.find(',') != std::string::npos || text.find('.') != std::string_view::npos) with_point = "?";
  }
  const std::string_view shown = text;
  if (decimal_comma) text = with_point;
  if (!IsPlainDecimal(text)) {
    *why = "\"" + tools::EscapeControls(shown) + "\" is not a number";
    // Spreadsheets in many languages write a decimal comma.
    if (decimal_comma) {
      *why += " (with --decimal-comma the decimal point is written as \",\")";
    } else if (text.find(',') != std::string_view::npos &&
               text.find_first_not_of("+-0123456789,eE") == std::string_view::npos) {
      *why += " (write the decimal point as \".\", or give --decimal-comma)";
    }
    return std::nullopt;
  }
  // from_chars takes no plus sign; the sign does not change the rounding.
  const std::string_view unsigned_part = text.front() == '+' ? text.substr(1) : text;
  Coordinate c;
  const auto result = std::from_chars(unsigned_part.data(), unsigned_part.data() + unsigned_part.size(), c.value);
  const bool nonzero_digits = unsigned_part.find_first_of("123456789") < unsigned_part.find_first_of("eE");
  if (result.ec == std::errc::result_out_of_range || !std::isfinite(c.value) ||
      (c.value != 0.0F && std::fabs(c.value) < std::numeric_limits<float>::min()) ||
      (c.value == 0.0F && nonzero_digits)) {
    *why = "\"" + tools::EscapeControls(shown) + "\" is outside the range of single precision";
    return std::nullopt;
  }
  if (result.ec != std::errc() || result.ptr != unsigned_part.data() + unsigned_part.size()) {
    *why = "\"" + tools::EscapeControls(shown) + "\" is not a number";
    return std::nullopt;
  }
  c.text = text.size() <= kLongestKeptText ? std::string(text) : ShortestText(c.value);
  c.exact = ParseDecimal(text);
  return c;
}

std::optional<Coordinate> ShiftedCoordinate(const Coordinate& c, const Decimal& offset, std::string* why) {
  return ParseCoordinate(PlainText(Subtract(c.exact, offset)), why);
}

}  // namespace kalvor::importer
