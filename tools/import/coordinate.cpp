#include "tools/import/coordinate.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/text.h"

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

}  // namespace

std::string ShortestText(float value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

std::optional<Coordinate> ParseCoordinate(std::string_view field, std::string* why) {
  const std::string_view text = suite::TrimBlanksAndTabs(field);
  if (text.empty()) {
    *why = "empty";
    return std::nullopt;
  }
  if (!IsPlainDecimal(text)) {
    *why = "\"" + std::string(text) + "\" is not a number";
    // Spreadsheets in many languages write a decimal comma.
    if (text.find(',') != std::string_view::npos && text.find_first_not_of("+-0123456789,eE") == std::string_view::npos) {
      *why += " (write the decimal point as \".\")";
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
    *why = "\"" + std::string(text) + "\" is outside the range of single precision";
    return std::nullopt;
  }
  if (result.ec != std::errc() || result.ptr != unsigned_part.data() + unsigned_part.size()) {
    *why = "\"" + std::string(text) + "\" is not a number";
    return std::nullopt;
  }
  c.text = text.size() <= kLongestKeptText ? std::string(text) : ShortestText(c.value);
  return c;
}

}  // namespace kalvor::importer
