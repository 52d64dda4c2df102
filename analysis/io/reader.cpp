#include "analysis/io/reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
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
bool IsSign(char c) { return c == '+' || c == '-'; }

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

// ---- values too long to keep as text --------------------------------------

// The integer a long value stands for, worked out a character at a time as
// ConvertInteger works it out from the whole text.
class IntegerScan {
 public:
  void Feed(char c) {
    if (invalid_) return;
    const bool first = fed_++ == 0;
    if (first && IsSign(c)) {
      negative_ = c == '-';
      return;
    }
    if (!after_hash_) {
      if (c == '#') {
        // The digits before the first '#' are the base (none: 16).
        base_ = prefix_digits_ == 0 ? 16 : prefix_;
        invalid_ = base_ < 2 || base_ > 36;
        after_hash_ = true;
      } else if (IsDigit(c)) {
        ++prefix_digits_;
        if (prefix_ <= kMagnitudeCap) prefix_ = prefix_ * 10 + static_cast<std::uint64_t>(c - '0');
      } else {
        invalid_ = true;  // neither a decimal digit nor a base
      }
      return;
    }
    const int digit = DigitValue(c);
    if (digit < 0 || static_cast<std::uint64_t>(digit) >= base_) {
      invalid_ = true;
      return;
    }
    ++digits_;
    if (magnitude_ <= kMagnitudeCap) magnitude_ = magnitude_ * base_ + static_cast<std::uint64_t>(digit);
  }

  // kReadOk with the value in `out` when it lies in [lo, hi].
  int Result(std::int64_t lo, std::int64_t hi, std::int64_t& out) const {
    if (invalid_) return kErrIntTrailing;
    const std::uint64_t magnitude = after_hash_ ? magnitude_ : prefix_;
    if ((after_hash_ ? digits_ : prefix_digits_) == 0) return kErrIntTrailing;
    if (magnitude > kMagnitudeCap) return kErrIntRange;
    std::int64_t value = static_cast<std::int64_t>(magnitude);
    if (negative_) value = -value;
    if (value < lo || value > hi) return kErrIntRange;
    out = value;
    return kReadOk;
  }

 private:
  std::uint64_t fed_ = 0;
  bool negative_ = false;
  bool invalid_ = false;
  bool after_hash_ = false;
  std::uint64_t prefix_ = 0, prefix_digits_ = 0;  // decimal digits before a '#'
  std::uint64_t base_ = 10;
  std::uint64_t magnitude_ = 0, digits_ = 0;      // digits after the '#'
};

// The real a long value stands for, kept as a short text of the same value
// that ConvertReal converts exactly as it converts the whole text: the first
// kSignificant significant digits, one more nonzero digit when any nonzero
// digit follows them (every value and every midpoint between two values of
// a float or a double has fewer significant digits, so the rounding is the
// same), and the decimal exponent of the first of them.
class RealScan {
 public:
  static constexpr std::size_t kSignificant = 800;

  void Feed(char c) {
    if (c == '*') star_ = true;
    switch (state_) {
      case State::kStart:
        state_ = State::kWhole;
        if (IsSign(c)) {
          negative_ = c == '-';
          return;
        }
        [[fallthrough]];
      case State::kWhole:
        if (IsDigit(c)) return Digit(c, true);
        if (c == '.') {
          state_ = State::kFraction;
          return;
        }
        return EndMantissa(c);
      case State::kFraction:
        if (IsDigit(c)) return Digit(c, false);
        return EndMantissa(c);
      case State::kExponentMark:
        if (IsSign(c)) {
          exponent_negative_ = c == '-';
          state_ = State::kExponentSign;
          return;
        }
        [[fallthrough]];
      case State::kExponentSign:
      case State::kExponent:
        if (!IsDigit(c)) {
          state_ = State::kTrailing;
          return;
        }
        state_ = State::kExponent;
        if (exponent_ <= kMagnitudeCap) exponent_ = exponent_ * 10 + static_cast<std::uint64_t>(c - '0');
        return;
      case State::kNoNumber:
      case State::kTrailing:
        return;
    }
  }

  // The error of the value, or kReadOk with the short text in `text`.
  int Result(std::string& text) const {
    if (star_) return kErrRealForm;
    switch (state_) {
      case State::kStart:
      case State::kNoNumber:
        return kErrRealForm;
      case State::kWhole:
      case State::kFraction:
        if (mantissa_digits_ == 0) return kErrRealForm;
        break;
      case State::kExponentMark:
      case State::kExponentSign:
      case State::kTrailing:
        return kErrRealTrailing;
      case State::kExponent:
        break;
    }
    text.clear();
    if (negative_) text += '-';
    if (significant_.empty()) {
      text += '0';
      return kReadOk;
    }
    text += significant_.front();
    if (significant_.size() > 1 || sticky_) {
      text += '.';
      text.append(significant_, 1, std::string::npos);
      if (sticky_) text += '1';
    }
    const std::uint64_t saturated = exponent_ > kMagnitudeCap ? kMagnitudeCap + 1 : exponent_;
    const std::int64_t exponent = exponent_negative_ ? -static_cast<std::int64_t>(saturated)
                                                     : static_cast<std::int64_t>(saturated);
    text += 'e';
    text += std::to_string(Lead() + exponent);
    return kReadOk;
  }

 private:
  enum class State { kStart, kWhole, kFraction, kExponentMark, kExponentSign, kExponent, kNoNumber, kTrailing };

  void Digit(char c, bool whole) {
    ++mantissa_digits_;
    if (whole) ++whole_digits_;
    if (significant_.empty() && c == '0') {
      if (!whole) ++fraction_zeros_;  // zeros between the point and the first significant digit
      return;
    }
    if (significant_.empty()) lead_in_whole_ = whole;
    if (significant_.empty() && whole) first_whole_ = whole_digits_;
    if (significant_.size() < kSignificant) {
      significant_ += c;
    } else if (c != '0') {
      sticky_ = true;
    }
  }

  // After the mantissa: an exponent, or the end of a valid number.
  void EndMantissa(char c) {
    if (mantissa_digits_ == 0) {
      state_ = State::kNoNumber;
    } else if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      state_ = State::kExponentMark;
    } else if (IsSign(c)) {
      exponent_negative_ = c == '-';
      state_ = State::kExponentSign;
    } else {
      state_ = State::kTrailing;
    }
  }

  // Decimal exponent of the first significant digit, before the exponent.
  std::int64_t Lead() const {
    if (lead_in_whole_) return static_cast<std::int64_t>(whole_digits_ - first_whole_);
    return -static_cast<std::int64_t>(fraction_zeros_) - 1;
  }

  State state_ = State::kStart;
  bool star_ = false;
  bool negative_ = false;
  std::uint64_t mantissa_digits_ = 0;
  std::uint64_t whole_digits_ = 0;
  std::uint64_t first_whole_ = 0;      // 1-based place of the first significant whole digit
  std::uint64_t fraction_zeros_ = 0;
  bool lead_in_whole_ = false;
  std::string significant_;
  bool sticky_ = false;
  bool exponent_negative_ = false;
  std::uint64_t exponent_ = 0;
};

}  // namespace

namespace detail {

// One free-form value (after its repeat count, if any), read a character
// at a time: its text while it is short, else its summary.
class FreeValue {
 public:
  void Reset(std::size_t text_limit) {
    text_.clear();
    length_ = 0;
    limit_ = text_limit;
    long_ = false;
    all_digits_ = true;
    digits_value_ = 0;
    first_ = 0;
  }

  void Feed(char c) {
    if (length_++ == 0) first_ = c;
    if (all_digits_) {
      if (IsDigit(c)) {
        if (digits_value_ <= kMagnitudeCap) digits_value_ = digits_value_ * 10 + static_cast<std::uint64_t>(c - '0');
      } else {
        all_digits_ = false;
      }
    }
    if (long_) {
      integer_.Feed(c);
      real_.Feed(c);
      return;
    }
    if (text_.size() < limit_) {
      text_ += c;
      return;
    }
    // Too long for its text: go on with the summary, from the start.
    long_ = true;
    integer_ = IntegerScan{};
    real_ = RealScan{};
    for (char kept : text_) {
      integer_.Feed(kept);
      real_.Feed(kept);
    }
    integer_.Feed(c);
    real_.Feed(c);
    text_.clear();
  }

  bool empty() const { return length_ == 0; }
  // Decimal digits only so far (so a '*' now ends a repeat count).
  bool AllDigits() const { return length_ > 0 && all_digits_; }
  // Their value, saturated beyond any count that matters.
  std::uint64_t DigitsValue() const { return digits_value_ > kMagnitudeCap ? kMagnitudeCap + 1 : digits_value_; }

  // Converts the value for its variable and stores it; on failure the
  // variable keeps its value.
  int Store(const Target& target) {
    if (!long_) return StoreValue(text_, target);
    if (first_ == '\'') return kErrForm;
    return std::visit(
        [this](auto* variable) -> int {
          using T = std::remove_pointer_t<decltype(variable)>;
          if constexpr (std::is_floating_point_v<T>) {
            if (const int err = real_.Result(real_text_); err != kReadOk) return err;
            return ConvertReal(real_text_, *variable);
          } else {
            std::int64_t value = 0;
            const int err = integer_.Result(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), value);
            if (err == kReadOk) *variable = static_cast<T>(value);
            return err;
          }
        },
        target);
  }

 private:
  std::string text_;
  std::uint64_t length_ = 0;
  std::size_t limit_ = 0;
  bool long_ = false;
  bool all_digits_ = true;
  std::uint64_t digits_value_ = 0;
  char first_ = 0;
  IntegerScan integer_;
  RealScan real_;
  std::string real_text_;
};

}  // namespace detail

namespace {

constexpr std::size_t kWindow = 1 << 16;
// Values longer than this are summarised: no number of a sensible file
// comes near.
constexpr std::size_t kTextLimit = 256;

bool EndsFreeValue(int c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

// The bytes that end a free-form value inside a record.
constexpr std::array<bool, 256> kSeparator = [] {
  std::array<bool, 256> separator{};
  for (unsigned char c : {' ', '\t', ',', '/'}) separator[c] = true;
  return separator;
}();

// Records up to this length are held whole in the window.
constexpr std::size_t kRecordWindow = 4096;

class RefusingSource final : public ByteSource {
 public:
  std::ptrdiff_t ReadAt(std::uint64_t, char*, std::size_t) override { return -1; }
};

}  // namespace

RecordReader::RecordReader() : RecordReader(std::string()) {}

RecordReader::RecordReader(std::string data)
    : owned_(std::move(data)), value_(std::make_unique<detail::FreeValue>()), text_limit_(kTextLimit) {
  Rewind();
}

RecordReader::RecordReader(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)),
      buffer_(new char[kWindow]),
      value_(std::make_unique<detail::FreeValue>()),
      text_limit_(kTextLimit) {
  Rewind();
}

RecordReader::RecordReader(RecordReader&& other) noexcept : text_limit_(kTextLimit) { *this = std::move(other); }

RecordReader& RecordReader::operator=(RecordReader&& other) noexcept {
  owned_ = std::move(other.owned_);
  source_ = std::move(other.source_);
  buffer_ = std::move(other.buffer_);
  // A short string's characters move to another place.
  window_ = source_ ? buffer_.get() : owned_.data();
  window_size_ = other.window_size_;
  at_ = other.at_;
  window_offset_ = other.window_offset_;
  end_ = other.end_;
  refused_ = other.refused_;
  in_record_ = other.in_record_;
  record_end_ = other.record_end_;
  line_end_ = other.line_end_;
  value_ = std::move(other.value_);
  text_limit_ = other.text_limit_;
  record_ = std::move(other.record_);
  return *this;
}

RecordReader::~RecordReader() = default;

RecordReader RecordReader::Refused() { return RecordReader(std::make_unique<RefusingSource>()); }

void RecordReader::SetTextLimit(std::size_t characters) { text_limit_ = characters; }

void RecordReader::Rewind() {
  window_offset_ = 0;
  at_ = 0;
  refused_ = false;
  in_record_ = false;
  record_end_ = kUnknown;
  if (source_) {
    window_ = buffer_.get();
    window_size_ = 0;
    end_ = false;
  } else {
    // A string's data are one window.
    window_ = owned_.data();
    window_size_ = owned_.size();
    end_ = true;
  }
}

// Keeps the unread bytes and reads after them until `n` are there or the
// data end. A refused read ends the data as well.
void RecordReader::Refill(std::size_t n) {
  char* buffer = buffer_.get();
  std::memmove(buffer, buffer + at_, window_size_ - at_);
  window_offset_ += at_;
  window_size_ -= at_;
  at_ = 0;
  while (window_size_ < n && !end_) {
    const std::ptrdiff_t got =
        source_->ReadAt(window_offset_ + window_size_, buffer + window_size_, kWindow - window_size_);
    if (got <= 0) {
      refused_ = got < 0;
      end_ = true;
    } else {
      window_size_ += static_cast<std::size_t>(got);
    }
  }
}

// At least `n` bytes from the read position on in the window (n at most
// kWindow), fewer only where the data end. Never called while the current
// record is held whole in the window: the window stays where it is then.
inline void RecordReader::Ensure(std::size_t n) {
  if (window_size_ - at_ < n && !end_) Refill(n);
}

// The character at the read position, or kEndOfRecord at a line end (LF, or
// a CR directly before LF: any other CR is an ordinary character) and where
// the data end (at their end or at a Ctrl-Z). Nothing is consumed.
inline int RecordReader::PeekChar() {
  if (record_end_ != kUnknown) {
    return at_ < record_end_ ? static_cast<unsigned char>(window_[at_]) : kEndOfRecord;
  }
  Ensure(2);
  if (at_ == window_size_) return kEndOfRecord;
  const unsigned char b = static_cast<unsigned char>(window_[at_]);
  if (b == '\n' || b == kCtrlZ) return kEndOfRecord;
  if (b == '\r' && at_ + 1 < window_size_ && window_[at_ + 1] == '\n') return kEndOfRecord;
  return b;
}

// Past the line end that PeekChar has just found (nothing where the data
// end); the record is over.
inline void RecordReader::EndRecord() {
  if (record_end_ != kUnknown) {
    at_ = record_end_ + line_end_;
  } else if (at_ < window_size_) {
    if (window_[at_] == '\n') {
      at_ += 1;
    } else if (window_[at_] == '\r') {
      at_ += 2;
    }
  }
  record_end_ = kUnknown;
  in_record_ = false;
}

// The next character of the current record, or kEndOfRecord once it ends.
inline int RecordReader::Next() {
  const int c = PeekChar();
  if (c == kEndOfRecord) {
    EndRecord();
  } else {
    ++at_;
  }
  return c;
}

// Skips what is left of the current record and begins the next; false when
// no record is left (a last line without a line end is still a record).
// A record of up to kRecordWindow characters is held whole in the window,
// with its end known; a longer one is read as it comes.
bool RecordReader::BeginRecord() {
  if (in_record_) SkipRecord();
  Ensure(kRecordWindow + 2);
  if (at_ == window_size_ || window_[at_] == kCtrlZ) return false;
  in_record_ = true;
  const char* rest = window_ + at_;
  const std::size_t n = std::min(window_size_ - at_, kRecordWindow + 2);
  const char* lf = static_cast<const char*>(std::memchr(rest, '\n', n));
  const std::size_t before = lf != nullptr ? static_cast<std::size_t>(lf - rest) : n;
  const char* ctrl_z = static_cast<const char*>(std::memchr(rest, kCtrlZ, before));
  if (ctrl_z != nullptr) {
    record_end_ = static_cast<std::size_t>(ctrl_z - window_);
    line_end_ = 0;
  } else if (lf != nullptr) {
    const bool cr = before > 0 && lf[-1] == '\r';
    record_end_ = static_cast<std::size_t>(lf - window_) - (cr ? 1 : 0);
    line_end_ = cr ? 2 : 1;
  } else if (end_ && n == window_size_ - at_) {
    record_end_ = window_size_;  // the last record, without a line end
    line_end_ = 0;
  }
  return true;
}

void RecordReader::SkipRecord() {
  if (record_end_ != kUnknown) {
    EndRecord();
    return;
  }
  while (in_record_) {
    Ensure(1);
    const char* rest = window_ + at_;
    const std::size_t n = window_size_ - at_;
    const char* lf = static_cast<const char*>(std::memchr(rest, '\n', n));
    const char* ctrl_z = static_cast<const char*>(std::memchr(rest, kCtrlZ, lf ? static_cast<std::size_t>(lf - rest) : n));
    if (ctrl_z != nullptr) {
      at_ = static_cast<std::size_t>(ctrl_z - window_);  // the data end there
      in_record_ = false;
    } else if (lf != nullptr) {
      at_ = static_cast<std::size_t>(lf - window_) + 1;
      in_record_ = false;
    } else {
      at_ = window_size_;
      in_record_ = n > 0;  // nothing left: the data end
    }
  }
}

// The first `limit` characters of the next record into `out`; the rest of
// it is skipped.
bool RecordReader::ReadRecordPrefix(std::string& out, std::size_t limit) {
  out.clear();
  if (!BeginRecord()) return false;
  if (record_end_ != kUnknown) {
    out.assign(window_ + at_, std::min(limit, record_end_ - at_));
    EndRecord();
    return true;
  }
  for (int c = Next(); c != kEndOfRecord; c = Next()) {
    if (out.size() == limit) {
      SkipRecord();
      break;
    }
    out += static_cast<char>(c);
  }
  return !refused_;
}

// Stores one free-form value, "[count*]value", in the variables from
// `filled` on (count of them, or as many as are left), advancing `filled`.
inline int RecordReader::StoreText(std::string_view value, std::span<const Target> targets, std::size_t& filled) {
  std::uint64_t copies = 1;
  if (std::size_t prefix = RepeatPrefix(value); prefix > 0) {
    copies = SaturatingDecimal(value.substr(0, prefix - 1));
    if (copies < 1) return kErrCount;
    value.remove_prefix(prefix);
    if (RepeatPrefix(value) > 0) return kErrSecondCount;
  }
  const std::size_t left = targets.size() - filled;
  const std::size_t n = copies < left ? static_cast<std::size_t>(copies) : left;
  if (value.empty()) {  // "r*": r null values
    filled += n;
    return kReadOk;
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (int err = StoreValue(value, targets[filled]); err != kReadOk) return err;
    ++filled;
  }
  return kReadOk;
}

// The same for a value read a character at a time: one too long to stand
// in the window at once, or longer than the text limit.
int RecordReader::StoreStreamed(std::span<const Target> targets, std::size_t& filled) {
  detail::FreeValue& value = *value_;
  bool counted = false, second_count = false;
  std::uint64_t copies = 1;
  value.Reset(text_limit_);
  for (int c = PeekChar(); c != kEndOfRecord && !EndsFreeValue(c); c = PeekChar()) {
    ++at_;
    if (second_count) continue;
    if (c == '*' && value.AllDigits()) {
      second_count = counted;
      if (!counted) {
        counted = true;
        copies = value.DigitsValue();
        value.Reset(text_limit_);
      }
      continue;
    }
    value.Feed(static_cast<char>(c));
  }
  if (refused_) return kErrRefused;
  if (counted && copies < 1) return kErrCount;
  if (second_count) return kErrSecondCount;
  const std::size_t left = targets.size() - filled;
  const std::size_t n = copies < left ? static_cast<std::size_t>(copies) : left;
  if (value.empty()) {
    filled += n;
    return kReadOk;
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (int err = value.Store(targets[filled]); err != kReadOk) return err;
    ++filled;
  }
  return kReadOk;
}

// The value at the read position, up to the next separator or line end.
inline int RecordReader::StoreValueAt(std::span<const Target> targets, std::size_t& filled) {
  // A value of a record held in the window is taken as it stands there.
  if (record_end_ != kUnknown) {
    const char* value = window_ + at_;
    const std::size_t rest = record_end_ - at_;
    const std::size_t stop = text_limit_ < rest ? text_limit_ + 1 : rest;
    std::size_t length = 0;
    while (length < stop && !kSeparator[static_cast<unsigned char>(value[length])]) ++length;
    if (length <= text_limit_) {
      at_ += length;
      return StoreText(std::string_view(value, length), targets, filled);
    }
  }
  return StoreStreamed(targets, filled);
}

int RecordReader::ReadFree(std::span<const Target> targets) {
  if (!BeginRecord()) return Failure();
  std::size_t filled = 0;   // variables dealt with (stored or left null)
  bool after_comma = true;  // a comma now would be a null value
  while (filled < targets.size()) {
    int c;
    if (record_end_ != kUnknown) {
      // A record held in the window: read where it stands.
      while (at_ < record_end_ && (window_[at_] == ' ' || window_[at_] == '\t')) ++at_;
      c = at_ < record_end_ ? static_cast<unsigned char>(window_[at_]) : kEndOfRecord;
    } else {
      c = PeekChar();
      if (c == ' ' || c == '\t') {
        ++at_;
        continue;
      }
    }
    // Blanks, tabs and record ends separate values.
    if (c == kEndOfRecord) {
      EndRecord();
      if (refused_ || !BeginRecord()) return Failure();
      continue;
    }
    if (c == ',') {
      ++at_;
      if (after_comma) ++filled;
      after_comma = true;
      continue;
    }
    if (c == '/') return kReadOk;
    after_comma = false;
    if (int err = StoreValueAt(targets, filled); err != kReadOk) return err;
  }
  return kReadOk;
}

int RecordReader::ReadText(std::string& out, std::size_t length) {
  if (!ReadRecordPrefix(out, length)) return Failure();
  out.resize(length, ' ');
  return kReadOk;
}

int RecordReader::ReadRankOrder(std::span<std::int16_t> out) {
  std::size_t filled = 0;
  // Like every read statement this takes at least one record, even for no
  // values (the rank-order file of an empty map holds one empty line).
  do {
    if (!ReadRecordPrefix(record_, kRankFieldsPerRecord * kRankFieldWidth)) return Failure();
    const std::string_view record(record_);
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

bool ReadFixedFreeFormReal(std::string_view text, float& value) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.size() < 8 || text.size() > 14) return false;
  const std::size_t point = text.size() - 7;
  if (text[point] != '.') return false;
  // All the digits as one integer n: the value is n / 10^6 exactly.
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == point) continue;
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // n and 10^6 are exact doubles, so the quotient is n / 10^6 correctly
  // rounded to double; rounding that to single precision gives the single
  // nearest n / 10^6, as the read does. The two roundings never cross a
  // midpoint between two singles: below 2^24 such a midpoint m = k / 2^j
  // (25 significant bits) that n / 10^6 does not equal lies at least
  // 1 / (10^6 2^j) from it, more than half a unit of the double at m.
  const float magnitude = static_cast<float>(static_cast<double>(n) / 1e6);
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace kalvor::io
