#include "analysis/io/reader.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

namespace kalvor::io {

namespace {

constexpr char kCtrlZ = '\x1a';

// Character tests of our own: <cctype> is undefined for negative chars and
// depends on the locale.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSign(char c) { return c == '+' || c == '-'; }
bool EndsFreeValue(char c) { return IsBlank(c) || c == ',' || c == '/'; }

// Value of a digit in bases up to 36 (letters in either case), or -1.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

// Magnitudes beyond this are out of range for every integer variable; the
// accumulators stop growing there so that any length of digits is safe.
constexpr std::uint64_t kMagnitudeCap = std::uint64_t{1} << 40;

// Decimal digits as a saturating number (counts, bases, exponents).
std::uint64_t SaturatingDecimal(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > kMagnitudeCap) return kMagnitudeCap + 1;
  }
  return value;
}

// An integer value: [sign] digits, or [sign] [base] # digits with a base of
// 2 to 36 (16 when left out). Malformed text is 6101, a well-formed value
// outside [lo, hi] 6100.
int ConvertInteger(std::string_view text, std::int64_t lo, std::int64_t hi,
                   std::int64_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && IsSign(text[i])) {
    negative = text[i] == '-';
    ++i;
  }
  std::uint64_t base = 10;
  std::size_t hash = text.find('#', i);
  if (hash != std::string_view::npos) {
    std::string_view base_digits = text.substr(i, hash - i);
    if (base_digits.empty()) {
      base = 16;
    } else {
      if (!std::all_of(base_digits.begin(), base_digits.end(), IsDigit)) return kErrIntTrailing;
      base = SaturatingDecimal(base_digits);
      if (base < 2 || base > 36) return kErrIntTrailing;
    }
    i = hash + 1;
  }
  if (i == text.size()) return kErrIntTrailing;  // a sign or base without digits

  std::uint64_t magnitude = 0;
  bool too_big = false;
  for (; i < text.size(); ++i) {
    int digit = DigitValue(text[i]);
    if (digit < 0 || static_cast<std::uint64_t>(digit) >= base) return kErrIntTrailing;
    if (!too_big) {
      magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
      too_big = magnitude > kMagnitudeCap;
    }
  }
  if (too_big) return kErrIntRange;
  std::int64_t value = static_cast<std::int64_t>(magnitude);
  if (negative) value = -value;
  if (value < lo || value > hi) return kErrIntRange;
  out = value;
  return kReadOk;
}

// The parts of a well-formed real text.
struct RealParts {
  bool negative = false;
  std::string_view whole;     // digits before the decimal point
  std::string_view fraction;  // digits after it
  bool exponent_negative = false;
  std::string_view exponent;  // exponent digits, empty when there is none
  bool needs_rewrite = false;  // '+' sign, D exponent or sign-only exponent
};

// A real value: [sign] digits [. digits] [exponent], at least one mantissa
// digit; the exponent is E or D (either case) with an optional sign, or a
// sign alone, and then at least one digit. No valid number at the start is
// 6102; a valid number followed by anything else 6103.
int SplitReal(std::string_view text, RealParts& parts) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  if (i < n && IsSign(text[i])) {
    parts.negative = text[i] == '-';
    parts.needs_rewrite = text[i] == '+';
    ++i;
  }
  std::size_t start = i;
  while (i < n && IsDigit(text[i])) ++i;
  parts.whole = text.substr(start, i - start);
  if (i < n && text[i] == '.') {
    start = ++i;
    while (i < n && IsDigit(text[i])) ++i;
    parts.fraction = text.substr(start, i - start);
  }
  if (parts.whole.empty() && parts.fraction.empty()) return kErrRealForm;
  if (i == n) return kReadOk;

  char c = text[i];
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    parts.needs_rewrite |= c == 'D' || c == 'd';
    ++i;
    if (i < n && IsSign(text[i])) {
      parts.exponent_negative = text[i] == '-';
      ++i;
    }
  } else if (IsSign(c)) {
    parts.exponent_negative = c == '-';
    parts.needs_rewrite = true;
    ++i;
  } else {
    return kErrRealTrailing;
  }
  start = i;
  while (i < n && IsDigit(text[i])) ++i;
  parts.exponent = text.substr(start, i - start);
  if (parts.exponent.empty() || i != n) return kErrRealTrailing;
  return kReadOk;
}

// Signed exponent, saturated far beyond any floating-point range.
std::int64_t ExponentValue(const RealParts& parts) {
  auto magnitude = static_cast<std::int64_t>(SaturatingDecimal(parts.exponent));
  return parts.exponent_negative ? -magnitude : magnitude;
}

// True when a value that the converter could not hold is too large (rather
// than too small): the decimal exponent of its first significant digit is
// 0 or more. Out-of-range values are far from 1 either way.
bool IsOverflow(const RealParts& parts) {
  std::int64_t lead;
  auto first = parts.whole.find_first_not_of('0');
  if (first != std::string_view::npos) {
    lead = static_cast<std::int64_t>(parts.whole.size() - 1 - first);
  } else {
    first = parts.fraction.find_first_not_of('0');
    if (first == std::string_view::npos) return false;  // zero never overflows
    lead = -static_cast<std::int64_t>(first) - 1;
  }
  return lead + ExponentValue(parts) >= 0;
}

// The same value in the plain form "[-]digits[.digits][e[-]digits]" that
// std::from_chars accepts.
std::string PlainForm(const RealParts& parts) {
  std::string plain;
  plain.reserve(parts.whole.size() + parts.fraction.size() + parts.exponent.size() + 4);
  if (parts.negative) plain += '-';
  plain += parts.whole;
  if (!parts.fraction.empty()) {
    plain += '.';
    plain += parts.fraction;
  }
  if (!parts.exponent.empty()) {
    plain += 'e';
    if (parts.exponent_negative) plain += '-';
    plain += parts.exponent;
  }
  return plain;
}

// A value too small for T, rounded correctly (to a subnormal or to zero).
// The text is given without a decimal point, "[-]digitse[-]n", so that the
// C library's conversion does not depend on the locale's decimal point.
template <typename T>
T ConvertTiny(const RealParts& parts) {
  std::string text;
  if (parts.negative) text += '-';
  text += parts.whole;
  text += parts.fraction;
  text += 'e';
  text += std::to_string(ExponentValue(parts) -
                         static_cast<std::int64_t>(parts.fraction.size()));
  if constexpr (std::is_same_v<T, float>) {
    return std::strtof(text.c_str(), nullptr);
  } else {
    return std::strtod(text.c_str(), nullptr);
  }
}

// A real value read into T (float or double), rounded once from the text
// to T. Overflow of T is 6104; underflow rounds quietly.
template <typename T>
int ConvertReal(std::string_view text, T& out) {
  // A star is never part of a number: it can only be a misplaced repeat
  // count ("-2*5", "*5").
  if (text.find('*') != std::string_view::npos) return kErrRealForm;
  RealParts parts;
  if (int err = SplitReal(text, parts); err != kReadOk) return err;

  std::string plain;
  std::string_view source = text;
  if (parts.needs_rewrite) {
    plain = PlainForm(parts);
    source = plain;
  }
  T value{};
  auto [end, ec] = std::from_chars(source.data(), source.data() + source.size(), value,
                                   std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    if (IsOverflow(parts)) return kErrRealRange;
    value = ConvertTiny<T>(parts);
  } else if (ec != std::errc() || end != source.data() + source.size()) {
    return kErrRealForm;  // not reached for text that SplitReal accepted
  }
  out = value;
  return kReadOk;
}

template <typename Int>
int StoreInteger(std::string_view text, Int* target) {
  std::int64_t value = 0;
  int err = ConvertInteger(text, std::numeric_limits<Int>::min(),
                           std::numeric_limits<Int>::max(), value);
  if (err == kReadOk) *target = static_cast<Int>(value);
  return err;
}

// Converts one free-form value for its variable and stores it; on failure
// the variable keeps its value.
int StoreValue(std::string_view text, const Target& target) {
  if (text.front() == '\'') return kErrForm;
  return std::visit(
      [text](auto* variable) -> int {
        using T = std::remove_pointer_t<decltype(variable)>;
        if constexpr (std::is_floating_point_v<T>) {
          return ConvertReal(text, *variable);
        } else {
          return StoreInteger(text, variable);
        }
      },
      target);
}

// Length of a leading repeat count "digits*", or 0 when there is none.
std::size_t RepeatPrefix(std::string_view value) {
  std::size_t digits = 0;
  while (digits < value.size() && IsDigit(value[digits])) ++digits;
  if (digits == 0 || digits == value.size() || value[digits] != '*') return 0;
  return digits + 1;
}

// One I5 field of the rank order: blanks anywhere are ignored, then an
// optional sign and at least one digit; an all-blank field is 0.
int ConvertRankField(std::string_view field, std::int16_t& out) {
  bool negative = false;
  bool seen_sign = false;
  bool seen_digit = false;
  std::int64_t magnitude = 0;  // at most 5 characters: no overflow
  for (char c : field) {
    if (c == ' ') continue;
    if (IsSign(c) && !seen_sign && !seen_digit) {
      seen_sign = true;
      negative = c == '-';
    } else if (IsDigit(c)) {
      seen_digit = true;
      magnitude = magnitude * 10 + (c - '0');
    } else {
      return kErrIntTrailing;
    }
  }
  if (seen_sign && !seen_digit) return kErrIntTrailing;
  std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max()) {
    return kErrIntRange;
  }
  out = static_cast<std::int16_t>(value);
  return kReadOk;
}

constexpr std::size_t kRankFieldsPerRecord = 16;
constexpr std::size_t kRankFieldWidth = 5;

}  // namespace

RecordReader::RecordReader(std::string data) : data_(std::move(data)) {
  // Everything from the first Ctrl-Z on is not data.
  if (auto stop = data_.find(kCtrlZ); stop != std::string::npos) data_.resize(stop);
}

RecordReader RecordReader::Refused() {
  RecordReader reader;
  reader.refused_ = true;
  return reader;
}

void RecordReader::Rewind() { pos_ = 0; }

// A record ends at LF; a CR directly before the LF belongs to the line end,
// any other CR is an ordinary character. A last line without a line end is
// still a record.
bool RecordReader::NextRecord(std::string_view& record) {
  if (pos_ >= data_.size()) return false;
  std::string_view rest(data_);
  rest.remove_prefix(pos_);
  std::size_t newline = rest.find('\n');
  if (newline == std::string_view::npos) {
    record = rest;
    pos_ = data_.size();
    return true;
  }
  pos_ += newline + 1;
  record = rest.substr(0, newline);
  if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
  return true;
}

int RecordReader::ReadFree(std::span<const Target> targets) {
  if (refused_) return kErrRefused;
  std::string_view record;
  if (!NextRecord(record)) return kErrEndOfFile;
  std::size_t at = 0;       // position in the current record
  std::size_t filled = 0;   // variables dealt with (stored or left null)
  bool after_comma = true;  // a comma now would be a null value
  while (filled < targets.size()) {
    // Blanks, tabs and record ends separate values.
    while (at < record.size() && IsBlank(record[at])) ++at;
    if (at == record.size()) {
      if (!NextRecord(record)) return kErrEndOfFile;
      at = 0;
      continue;
    }
    if (record[at] == ',') {
      ++at;
      if (after_comma) ++filled;
      after_comma = true;
      continue;
    }
    if (record[at] == '/') return kReadOk;

    std::size_t end = at;
    while (end < record.size() && !EndsFreeValue(record[end])) ++end;
    std::string_view value = record.substr(at, end - at);
    at = end;
    after_comma = false;

    std::uint64_t copies = 1;
    if (std::size_t prefix = RepeatPrefix(value); prefix > 0) {
      copies = SaturatingDecimal(value.substr(0, prefix - 1));
      if (copies < 1) return kErrCount;
      value.remove_prefix(prefix);
      if (RepeatPrefix(value) > 0) return kErrSecondCount;
    }
    std::size_t left = targets.size() - filled;
    std::size_t n = copies < left ? static_cast<std::size_t>(copies) : left;
    if (value.empty()) {  // "r*": r null values
      filled += n;
      continue;
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (int err = StoreValue(value, targets[filled]); err != kReadOk) return err;
      ++filled;
    }
  }
  return kReadOk;
}

int RecordReader::ReadText(std::string& out, std::size_t length) {
  if (refused_) return kErrRefused;
  std::string_view record;
  if (!NextRecord(record)) return kErrEndOfFile;
  out.assign(record.substr(0, std::min(length, record.size())));
  out.resize(length, ' ');
  return kReadOk;
}

int RecordReader::ReadRankOrder(std::span<std::int16_t> out) {
  if (refused_) return kErrRefused;
  std::size_t filled = 0;
  // Like every read statement this takes at least one record, even for no
  // values (the rank-order file of an empty map holds one empty line).
  do {
    std::string_view record;
    if (!NextRecord(record)) return kErrEndOfFile;
    std::size_t column = 0;
    for (std::size_t field = 0; field < kRankFieldsPerRecord && filled < out.size(); ++field) {
      // Past the end of the record the field reads as blanks.
      std::size_t start = std::min(column, record.size());
      std::size_t limit = std::min(column + kRankFieldWidth, record.size());
      std::size_t stop = start;
      while (stop < limit && record[stop] != ',') ++stop;
      // A comma ends the field early; the next field starts after it.
      column = stop < limit ? stop + 1 : column + kRankFieldWidth;
      if (int err = ConvertRankField(record.substr(start, stop - start), out[filled]);
          err != kReadOk) {
        return err;
      }
      ++filled;
    }
  } while (filled < out.size());
  return kReadOk;
}

}  // namespace kalvor::io
