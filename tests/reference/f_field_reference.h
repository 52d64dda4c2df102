// The plain reference of F fields (Fw.d) and free-form reals: every digit of
// the exact decimal expansion of a double (to_chars in fixed form with more
// decimals than any double has), then rounding half away from zero position
// by position. Slow and obviously right; the formatting engine must agree
// with it on every value.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kalvor::reference {

struct Digits {
  std::string significant;  // from the first non-zero digit on, no trailing zeros
  int e = 0;                // value = 0.d1d2... * 10^e
};

inline Digits ExactDigits(double magnitude) {
  static constexpr int kAllDecimals = 1100;  // a double has at most 1074
  std::vector<char> text(1500);
  const auto r = std::to_chars(text.data(), text.data() + text.size(), magnitude, std::chars_format::fixed,
                               kAllDecimals);
  if (r.ec != std::errc()) throw std::logic_error("to_chars: no room for every decimal");
  const std::string_view all(text.data(), static_cast<std::size_t>(r.ptr - text.data()));
  const std::size_t point = all.find('.');
  const std::string digits = std::string(all.substr(0, point)) + std::string(all.substr(point + 1));
  Digits d;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return d;
  const std::size_t last = digits.find_last_not_of('0');
  d.significant = digits.substr(first, last - first + 1);
  d.e = static_cast<int>(point) - static_cast<int>(first);
  return d;
}

// The first `keep` significant digits rounded half away from zero; a carry
// out of the first digit gives "1" and e + 1.
inline Digits RoundTo(const Digits& exact, int keep) {
  Digits out;
  out.e = exact.e;
  if (keep < 0 || exact.significant.empty()) return out;
  std::string kept = exact.significant.substr(0, static_cast<std::size_t>(keep));
  kept.resize(static_cast<std::size_t>(keep), '0');
  const bool up = static_cast<std::size_t>(keep) < exact.significant.size() &&
                  exact.significant[static_cast<std::size_t>(keep)] >= '5';
  if (up) {
    int i = keep - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      kept.insert(kept.begin(), '1');
      ++out.e;
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  const std::size_t last = kept.find_last_not_of('0');
  out.significant = last == std::string::npos ? "" : kept.substr(0, last + 1);
  return out;
}

inline char DigitAt(const Digits& d, int index) {
  return index >= 0 && index < static_cast<int>(d.significant.size()) ? d.significant[static_cast<std::size_t>(index)]
                                                                       : '0';
}

inline std::string ReferenceFixed(double value, int width, int decimals, int significant) {
  if (!std::isfinite(value)) return std::string(static_cast<std::size_t>(width), '*');
  const Digits exact = ExactDigits(std::fabs(value));
  const int keep = exact.significant.empty() ? -1 : std::min(exact.e + decimals, significant);
  const Digits kept = RoundTo(exact, keep);
  const bool negative = keep >= 0 && std::signbit(value);
  const bool zero = kept.significant.empty();
  const int integer_digits = zero ? 0 : std::max(kept.e, 0);
  std::string text = negative ? "-" : "";
  for (int i = 0; i < integer_digits; ++i) text += DigitAt(kept, i);
  if (integer_digits == 0 && decimals == 0) text += '0';
  text += '.';
  for (int j = 0; j < decimals; ++j) text += zero ? '0' : DigitAt(kept, kept.e + j);
  if (static_cast<int>(text.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

inline std::string ReferenceFreeReal(float value) {
  if (value == 0.0f) return "0.000000E+00";
  const Digits kept = RoundTo(ExactDigits(std::fabs(static_cast<double>(value))), 7);
  std::string text = std::signbit(value) ? "-" : "";
  if (kept.e >= 1 && kept.e <= 7) {
    for (int i = 0; i < kept.e; ++i) text += DigitAt(kept, i);
    text += '.';
    for (int j = 0; j < 6; ++j) text += DigitAt(kept, kept.e + j);
  } else {
    text += DigitAt(kept, 0);
    text += '.';
    for (int j = 1; j <= 6; ++j) text += DigitAt(kept, j);
    const int exponent = kept.e - 1;
    text += exponent < 0 ? "E-" : "E+";
    text += std::to_string(std::abs(exponent) / 10) + std::to_string(std::abs(exponent) % 10);
  }
  return text;
}

}  // namespace kalvor::reference
