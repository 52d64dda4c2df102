#include "analysis/io/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kalvor::io {
namespace {

// ---------------------------------------------------------------------------
// Decimal digits of a stored binary value

constexpr int kSingleDigits = 7;   // significant digits shown for a float
constexpr int kDoubleDigits = 16;  // significant digits shown for a double

// base^0, base^1, ..., base^(count - 1).
template <std::size_t count>
constexpr std::array<std::uint64_t, count> Powers(std::uint64_t base) {
  std::array<std::uint64_t, count> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < count; ++i) powers[i] = powers[i - 1] * base;
  return powers;
}
constexpr auto kPowers5 = Powers<28>(5);    // 5^27 < 2^63
constexpr auto kPowers10 = Powers<17>(10);  // up to 10^16

// A finite, positive value as mantissa * 2^exponent, the mantissa an
// integer of `bits` bits (the value's precision), with a guess of the
// decimal exponent e, 10^(e-1) <= value < 10^e, off by one at most.
struct Binary {
  std::uint64_t mantissa = 0;
  int exponent = 0;
  int decimal_guess = 0;
};
Binary BinaryOf(double magnitude, int bits) {
  int x = 0;
  const double fraction = std::frexp(magnitude, &x);  // magnitude = fraction * 2^x, fraction in [0.5, 1)
  Binary b;
  b.mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, bits));
  b.exponent = x - bits;
  b.decimal_guess = static_cast<int>(std::floor(x * 0.30102999566398120)) + 1;
  return b;
}

// Leading decimal digits of a finite, non-zero binary value: value =
// 0.d1 d2 d3 ... times ten to the power e, d1 not zero, no trailing zeros.
// Every binary fraction has a finite decimal expansion; a double needs at
// most 767 significant digits.
struct Expansion {
  std::array<char, 800> digits;
  int count = 0;
  int e = 0;
};

// Significant digits that the exact expansion of |x| can have at most, minus
// one (the precision argument of to_chars in scientific form).
int ExactPrecision(double magnitude) {
  int exponent = 0;
  const double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int trailing = std::countr_zero(mantissa);
  mantissa >>= trailing;
  const int scale = exponent - 53 + trailing;  // magnitude = mantissa * 2^scale, mantissa odd
  const int mantissa_bits = std::bit_width(mantissa);
  if (scale >= 0) {
    // An integer below 2^(mantissa_bits + scale).
    return static_cast<int>((mantissa_bits + scale) * 0.30103) + 2;
  }
  // mantissa * 5^-scale / 10^-scale: the digits are those of mantissa * 5^-scale.
  return static_cast<int>(mantissa_bits * 0.30103 + (-scale) * 0.69898) + 2;
}

// The first precision + 1 significant digits, correctly rounded by to_chars.
Expansion Expand(double magnitude, int precision) {
  std::array<char, 900> text;
  const auto result = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                    std::chars_format::scientific, precision);
  if (result.ec != std::errc()) throw std::logic_error("decimal expansion does not fit");
  // Form: d.ddddde[+-]xx (no point when the precision is 0).
  Expansion out;
  const char* p = text.data();
  const char* end = result.ptr;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') out.digits[static_cast<std::size_t>(out.count++)] = *p;
  }
  int exponent = 0;
  ++p;  // 'e'
  const bool negative_exponent = (*p == '-');
  ++p;  // sign
  std::from_chars(p, end, exponent);
  out.e = (negative_exponent ? -exponent : exponent) + 1;
  while (out.count > 1 && out.digits[static_cast<std::size_t>(out.count - 1)] == '0') --out.count;
  return out;
}

// Digits of |x| that are exact up to and including position keep_of(e)
// (0-based), which is all that rounding half away from zero at that position
// needs. 25 rounded digits usually are: their prefix can differ from the
// exact one only if to_chars carried into it, and then every digit after it
// is 0. In that case (ties such as 0.125 among them) take the complete
// expansion: to_chars with a precision at least as long writes every digit
// unrounded, and such values have short expansions anyway.
template <typename KeepOf>
Expansion LeadingDigits(double magnitude, KeepOf keep_of) {
  constexpr int kQuickPrecision = 24;
  Expansion quick = Expand(magnitude, kQuickPrecision);
  if (quick.count > std::max(keep_of(quick.e) + 1, 1)) return quick;
  return Expand(magnitude, ExactPrecision(magnitude));
}

// The significant digits kept after rounding, with the decimal exponent that
// goes with them. Digits beyond those kept are shown as "0".
struct Rounded {
  std::array<char, 24> digits;
  int count = 0;  // 0 when the value rounds to zero
  int e = 0;

  char Digit(int index) const {  // 0-based position among the significant digits
    return index >= 0 && index < count ? digits[static_cast<std::size_t>(index)] : '0';
  }
};

// Keeps `keep` significant digits (keep <= 16), rounding the last kept digit
// half away from zero; `exact` must be exact through position keep. The next
// digit decides alone, since a 5 there means at least half a unit. A carry out of the first digit
// (9.96 to two digits) gives "1" and one more integer position.
Rounded Round(const Expansion& exact, int keep) {
  Rounded out;
  out.e = exact.e;
  if (keep < 0) return out;
  const int copied = std::min(keep, exact.count);
  std::copy_n(exact.digits.begin(), copied, out.digits.begin());
  out.count = copied;
  if (keep >= exact.count || exact.digits[static_cast<std::size_t>(keep)] < '5') {
    while (out.count > 0 && out.digits[static_cast<std::size_t>(out.count - 1)] == '0') --out.count;
    return out;
  }
  int i = out.count - 1;
  while (i >= 0 && out.digits[static_cast<std::size_t>(i)] == '9') --i;
  if (i < 0) {
    out.digits[0] = '1';
    out.count = 1;
    ++out.e;
    return out;
  }
  ++out.digits[static_cast<std::size_t>(i)];
  out.count = i + 1;  // the nines after it became zeros
  return out;
}

// What Round gives for Fw.d, found by exact integer arithmetic where the
// value scaled to its kept digits fits in 128 bits: value = m * 2^x, and
// value * 10^t = m * 5^t * 2^(x + t), rounded half up at the last kept
// digit. Sets the number of significant digits kept; false (nothing set)
// when the value is out of that reach or keeps no digit, for the decimal
// expansion to decide.
bool RoundExactly(double magnitude, int decimals, int significant, int& keep_out, Rounded& out) {
  constexpr int kLargestPower5 = static_cast<int>(kPowers5.size()) - 1;  // m * 5^t < 2^116
  const Binary b = BinaryOf(magnitude, 53);
  const std::uint64_t m = b.mantissa;
  const int x = b.exponent;
  int e = b.decimal_guess;  // set right by the scaled value
  for (int step = 0; step < 3; ++step) {
    const int keep = std::min(e + decimals, significant);
    const int t = keep - e;
    if (keep < 1 || keep > 16 || t < 0 || t > kLargestPower5) return false;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(m) * kPowers5[static_cast<std::size_t>(t)];
    const int shift = x + t;
    if (shift > 0 && (shift >= 64 || (scaled >> (127 - shift)) != 0)) return false;
    const unsigned __int128 whole = shift >= 0 ? scaled << shift : -shift >= 128 ? 0 : scaled >> -shift;
    if (whole < kPowers10[keep - 1]) {
      --e;
      continue;
    }
    if (whole >= kPowers10[keep]) {
      ++e;
      continue;
    }
    auto n = static_cast<std::uint64_t>(
        shift >= 0 ? whole : (scaled + (static_cast<unsigned __int128>(1) << (-shift - 1))) >> -shift);
    out.e = e;
    if (n == kPowers10[keep]) {  // 9.96 to two digits: "1" and one more integer position
      out.digits[0] = '1';
      out.count = 1;
      ++out.e;
    } else {
      for (int i = keep - 1; i >= 0; --i, n /= 10) out.digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + n % 10);
      out.count = keep;
      while (out.count > 0 && out.digits[static_cast<std::size_t>(out.count - 1)] == '0') --out.count;
    }
    keep_out = keep;
    return true;
  }
  return false;
}

std::string Asterisks(int width) { return std::string(static_cast<std::size_t>(width), '*'); }

// Fw.d for a value held with `significant` digits (7 single, 16 double).
std::string FormatReal(double value, int width, int decimals, int significant) {
  if (width < 1 || decimals < 0) throw std::invalid_argument("F field needs w >= 1 and d >= 0");
  if (!std::isfinite(value)) return Asterisks(width);

  bool negative = false;
  Rounded kept;        // count 0: the zero text
  if (value != 0.0) {  // -0.0 is written like 0.0, without a sign
    // The last decimal shown is position e + d among the significant digits.
    // A value whose first digit lies more than one position beyond it is
    // written as zero without a sign; one position beyond, it may still round
    // up, and the sign stays either way.
    int keep = 0;
    if (!RoundExactly(std::fabs(value), decimals, significant, keep, kept)) {
      const auto keep_of = [&](int e) { return std::min(e + decimals, significant); };
      const Expansion exact = LeadingDigits(std::fabs(value), keep_of);
      keep = keep_of(exact.e);
      if (keep >= 0) kept = Round(exact, keep);
    }
    negative = keep >= 0 && std::signbit(value);
  }
  const int integer_digits = kept.count > 0 ? std::max(kept.e, 0) : 0;
  const bool lone_zero = integer_digits == 0 && decimals == 0;  // "0." rather than "."
  const long long length = (negative ? 1LL : 0LL) + integer_digits + (lone_zero ? 1 : 0) + 1 + decimals;
  if (length > width) return Asterisks(width);

  std::string text(static_cast<std::size_t>(width - length), ' ');
  text.reserve(static_cast<std::size_t>(width));
  if (negative) text += '-';
  for (int i = 0; i < integer_digits; ++i) text += kept.Digit(i);
  if (lone_zero) text += '0';
  text += '.';
  const int first_decimal = kept.count > 0 ? kept.e : 0;  // index of the first decimal digit
  for (int j = 0; j < decimals; ++j) text += kept.Digit(first_decimal + j);
  return text;
}

void AppendRightJustified(std::string& out, std::string_view text, int width) {
  if (static_cast<int>(text.size()) > width) {
    out.append(static_cast<std::size_t>(width), '*');
    return;
  }
  out.append(static_cast<std::size_t>(width) - text.size(), ' ');
  out.append(text);
}

// Decimal text of an integer: "-" and the digits, no "+" sign.
std::string_view IntegerText(std::int64_t value, std::array<char, 24>& buffer) {
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return {buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())};
}

// ---------------------------------------------------------------------------
// Layout notation

[[noreturn]] void BadNotation(std::string_view notation, std::size_t at, const char* what) {
  throw std::invalid_argument("bad layout " + std::string(notation) + " at column " + std::to_string(at + 1) +
                              ": " + what);
}

class NotationParser {
 public:
  explicit NotationParser(std::string_view notation) : notation_(notation) {}

  std::vector<Layout::Item> Parse(int& reversion) {
    SkipBlanks();
    if (!Take('(')) Fail("the layout must start with (");
    std::vector<int> open_groups;
    bool after_comma = false;
    for (;;) {
      SkipBlanks();
      if (pos_ >= notation_.size()) Fail("missing closing parenthesis");
      const char c = notation_[pos_];
      if (c == ')' || c == ',') {
        if (after_comma) Fail("item missing after comma");
      }
      if (c == ')') {
        ++pos_;
        if (open_groups.empty()) break;  // the outer parenthesis
        const int open = open_groups.back();
        open_groups.pop_back();
        if (open == static_cast<int>(items_.size()) - 1) Fail("empty group");
        Layout::Item close;
        close.kind = Layout::Item::Kind::GroupClose;
        close.match = open;
        items_[static_cast<std::size_t>(open)].match = static_cast<int>(items_.size());
        items_.push_back(close);
        continue;
      }
      if (c == ',') {
        const bool after_open = items_.empty() || items_.back().kind == Layout::Item::Kind::GroupOpen;
        if (after_open) Fail("item missing before comma");
        ++pos_;
        after_comma = true;
        continue;
      }
      after_comma = false;
      if (c == '/') {
        ++pos_;
        Layout::Item item;
        item.kind = Layout::Item::Kind::NewRecord;
        items_.push_back(std::move(item));
      } else if (c == '"') {
        ++pos_;
        const std::size_t close = notation_.find('"', pos_);
        if (close == std::string_view::npos) Fail("unterminated literal");
        Layout::Item literal;
        literal.kind = Layout::Item::Kind::Literal;
        literal.text = std::string(notation_.substr(pos_, close - pos_));
        items_.push_back(std::move(literal));
        pos_ = close + 1;
      } else {
        ParseCountedItem(open_groups, reversion);
      }
    }
    SkipBlanks();
    if (pos_ != notation_.size()) Fail("text after the closing parenthesis");
    if (items_.empty()) Fail("empty layout");
    return std::move(items_);
  }

 private:
  // An optional count followed by a field descriptor, nX or a group.
  void ParseCountedItem(std::vector<int>& open_groups, int& reversion) {
    const std::size_t start = pos_;
    const int count = ParseNumber();  // -1 when absent
    if (count == 0) Fail("a count must be at least 1");
    if (pos_ >= notation_.size()) Fail("item expected");
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(notation_[pos_])));
    ++pos_;
    Layout::Item item;
    item.repeat = count < 0 ? 1 : count;
    switch (c) {
      case '(':
        item.kind = Layout::Item::Kind::GroupOpen;
        if (open_groups.empty()) reversion = static_cast<int>(items_.size());
        open_groups.push_back(static_cast<int>(items_.size()));
        break;
      case 'X':
        if (count < 0) Fail("X needs a count of blanks (1X)");
        item.kind = Layout::Item::Kind::Blanks;
        break;
      case 'I':
        item.kind = Layout::Item::Kind::Integer;
        item.width = RequiredNumber("I needs a width");
        break;
      case 'F':
        item.kind = Layout::Item::Kind::Real;
        item.width = RequiredNumber("F needs a width");
        if (pos_ >= notation_.size() || notation_[pos_] != '.') Fail("F needs .d");
        ++pos_;
        item.decimals = ParseNumber();
        if (item.decimals < 0) Fail("F needs .d");
        break;
      case 'A': {
        item.kind = Layout::Item::Kind::Text;
        const int width = ParseNumber();
        if (width == 0) Fail("A width must be at least 1");
        item.width = width < 0 ? 0 : width;
        break;
      }
      default:
        pos_ = start;
        Fail("unknown item");
    }
    items_.push_back(std::move(item));
  }

  int RequiredNumber(const char* what) {
    const int n = ParseNumber();
    if (n < 1) Fail(what);
    return n;
  }

  // The digits at the current position, or -1 when there are none.
  int ParseNumber() {
    long long n = -1;
    while (pos_ < notation_.size() && std::isdigit(static_cast<unsigned char>(notation_[pos_]))) {
      n = (n < 0 ? 0 : n) * 10 + (notation_[pos_] - '0');
      if (n > kMaxNumber) Fail("number too large");
      ++pos_;
    }
    return static_cast<int>(n);
  }

  void SkipBlanks() {
    while (pos_ < notation_.size() && notation_[pos_] == ' ') ++pos_;
  }
  bool Take(char c) {
    SkipBlanks();
    if (pos_ < notation_.size() && notation_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  [[noreturn]] void Fail(const char* what) const { BadNotation(notation_, pos_, what); }

  static constexpr long long kMaxNumber = 100000;  // far beyond any record
  std::string_view notation_;
  std::size_t pos_ = 0;
  std::vector<Layout::Item> items_;
};

// ---------------------------------------------------------------------------
// Layout processing

class RecordBuilder {
 public:
  void Append(std::string_view text) {
    if (text.empty()) return;
    record_.append(static_cast<std::size_t>(pending_), ' ');
    pending_ = 0;
    record_.append(text);
  }
  void AddBlanks(int n) { pending_ += n; }
  // Spacing at the end of a record is dropped.
  void Finish() {
    records_.push_back(std::move(record_));
    record_.clear();
    pending_ = 0;
  }
  std::vector<std::string> Take() { return std::move(records_); }

 private:
  std::vector<std::string> records_;
  std::string record_;
  long long pending_ = 0;
};

[[noreturn]] void WrongKind(const char* field) {
  throw std::invalid_argument(std::string("value of the wrong kind for an ") + field + " field");
}

void WriteField(const Layout::Item& field, const Value& value, RecordBuilder& out) {
  switch (field.kind) {
    case Layout::Item::Kind::Integer: {
      const auto* v = std::get_if<std::int64_t>(&value);
      if (!v) WrongKind("I");
      out.Append(FormatInteger(*v, field.width));
      return;
    }
    case Layout::Item::Kind::Real:
      if (const auto* f = std::get_if<float>(&value)) {
        out.Append(FormatFixed(*f, field.width, field.decimals));
      } else if (const auto* d = std::get_if<double>(&value)) {
        out.Append(FormatFixed(*d, field.width, field.decimals));
      } else {
        WrongKind("F");
      }
      return;
    case Layout::Item::Kind::Text: {
      const auto* v = std::get_if<std::string_view>(&value);
      if (!v) WrongKind("A");
      const std::string_view text = *v;
      const auto width = static_cast<std::size_t>(field.width);
      if (field.width == 0 || width == text.size()) {
        out.Append(text);
      } else if (width < text.size()) {
        out.Append(text.substr(0, width));  // the leftmost w characters
      } else {
        std::string padded(width - text.size(), ' ');
        padded += text;
        out.Append(padded);
      }
      return;
    }
    default:
      throw std::logic_error("not a data field");
  }
}

// ---------------------------------------------------------------------------
// Free-form records

constexpr int kFreeLineWidth = 79;  // characters after the leading blank

class FreeRecordBuilder {
 public:
  FreeRecordBuilder() : record_(" ") {}

  void Text(std::string_view text) {
    // A text that does not fit is split at the room left; a remainder starts
    // a new record with its own leading blank, even when it is empty.
    while (static_cast<int>(text.size()) >= room_) {
      record_.append(text.substr(0, static_cast<std::size_t>(room_)));
      text.remove_prefix(static_cast<std::size_t>(room_));
      Finish(" ");
    }
    record_.append(text);
    room_ -= static_cast<int>(text.size());
    after_number_ = false;
  }

  // `width` is the number's columns without the separating one.
  void Number(std::string_view text, int width) {
    if (after_number_) ++width;
    if (width < room_) {
      AppendRightJustified(record_, text, width);
    } else {
      // The number starts the next record; its leading blanks stand in for
      // the record's own leading blank.
      Finish("");
      AppendRightJustified(record_, text, width);
    }
    room_ -= width;
    after_number_ = true;
  }

  std::vector<std::string> Take() {
    records_.push_back(std::move(record_));
    return std::move(records_);
  }

 private:
  void Finish(std::string_view start) {
    records_.push_back(std::move(record_));
    record_.assign(start);
    room_ = kFreeLineWidth;
  }

  std::vector<std::string> records_;
  std::string record_;
  int room_ = kFreeLineWidth;
  bool after_number_ = false;
};

constexpr int kFreeIntegerWidth = 11;
constexpr int kFreeRealWidth = 15;

// A double in a free-form statement is shown as the single real it rounds to.
float AsSingle(double value) {
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
    return std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

}  // namespace

// ---------------------------------------------------------------------------

Layout Layout::Parse(std::string_view notation) {
  Layout layout;
  layout.items_ = NotationParser(notation).Parse(layout.reversion_);
  return layout;
}

std::vector<std::string> FormatLayout(const Layout& layout, std::span<const Value> values) {
  using Kind = Layout::Item::Kind;
  const auto& items = layout.items();
  const int end = static_cast<int>(items.size());

  struct OpenGroup {
    int open;
    int passes_left;
  };
  std::vector<OpenGroup> groups;
  RecordBuilder out;
  std::size_t next_value = 0;
  int pos = 0;
  int served = 0;  // values already served by the repeated field at pos
  bool served_since_reversion = false;

  for (;;) {
    if (pos == end) {
      if (next_value == values.size()) break;
      // Values remain: a new record from the reversion point. A layout whose
      // reversion part holds no data field would never take them.
      if (!served_since_reversion) {
        throw std::invalid_argument("layout has no data field for the remaining values");
      }
      out.Finish();
      pos = std::max(layout.reversion(), 0);
      groups.clear();
      served_since_reversion = false;
      continue;
    }
    const Layout::Item& item = items[static_cast<std::size_t>(pos)];
    switch (item.kind) {
      case Kind::Literal:
        out.Append(item.text);
        ++pos;
        break;
      case Kind::Blanks:
        out.AddBlanks(item.repeat);
        ++pos;
        break;
      case Kind::NewRecord:
        out.Finish();
        ++pos;
        break;
      case Kind::GroupOpen:
        groups.push_back({pos, item.repeat});
        ++pos;
        break;
      case Kind::GroupClose: {
        OpenGroup& group = groups.back();
        if (--group.passes_left > 0) {
          pos = group.open + 1;
        } else {
          groups.pop_back();
          ++pos;
        }
        break;
      }
      case Kind::Integer:
      case Kind::Real:
      case Kind::Text:
        if (next_value == values.size()) {
          // Values exhausted: the statement ends at this field.
          out.Finish();
          return out.Take();
        }
        WriteField(item, values[next_value++], out);
        served_since_reversion = true;
        if (++served == item.repeat) {
          served = 0;
          ++pos;
        }
        break;
    }
  }
  out.Finish();
  return out.Take();
}

std::vector<std::string> FormatFree(std::span<const Value> values) {
  FreeRecordBuilder out;
  std::array<char, 24> buffer;
  for (const Value& value : values) {
    if (const auto* text = std::get_if<std::string_view>(&value)) {
      out.Text(*text);
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
      out.Number(IntegerText(*integer, buffer), kFreeIntegerWidth);
    } else {
      const float real =
          std::holds_alternative<float>(value) ? std::get<float>(value) : AsSingle(std::get<double>(value));
      if (std::isfinite(real)) {
        out.Number(FreeFormReal(real), kFreeRealWidth);
      } else {
        out.Number(std::string(kFreeRealWidth + 1, '*'), kFreeRealWidth);  // too wide: all asterisks
      }
    }
  }
  return out.Take();
}

std::string FormatInteger(std::int64_t value, int width) {
  if (width < 1) throw std::invalid_argument("I field needs w >= 1");
  std::array<char, 24> buffer;
  std::string text;
  text.reserve(static_cast<std::size_t>(width));
  AppendRightJustified(text, IntegerText(value, buffer), width);
  return text;
}

std::string FormatFixed(float value, int width, int decimals) {
  return FormatReal(value, width, decimals, kSingleDigits);
}

std::string FormatFixed(double value, int width, int decimals) {
  return FormatReal(value, width, decimals, kDoubleDigits);
}

namespace {

constexpr std::uint64_t kSeven = kPowers10[7], kSix = kPowers10[6];

// m * 2^x * 10^p for m < 2^24 and 0 <= p <= 14, rounded half up when
// `round`, else cut off: exact integer arithmetic, as the product is
// m * 5^p * 2^(x + p) and m * 5^p < 2^58.
std::uint64_t Scaled(std::uint64_t m, int x, int p, bool round) {
  const std::uint64_t product = m * kPowers5[p];
  const int shift = x + p;
  if (shift >= 0) return shift < 6 ? product << shift : ~std::uint64_t{0};
  const int right = -shift;
  if (right >= 64) return 0;
  return (product + (round ? std::uint64_t{1} << (right - 1) : 0)) >> right;
}

// The text of a value rounded to the seven digits n, 10^6 <= n < 10^7, with
// decimal exponent e (value = 0.d1...d7 * 10^e).
std::size_t WriteSevenDigits(bool negative, std::uint64_t n, int e, char* out) {
  char digits[7];
  for (int i = 6; i >= 0; --i, n /= 10) digits[i] = static_cast<char>('0' + n % 10);
  char* p = out;
  if (negative) *p++ = '-';
  if (e >= 1 && e <= 7) {
    for (int i = 0; i < e; ++i) *p++ = digits[i];
    *p++ = '.';
    for (int j = 0; j < 6; ++j) *p++ = e + j < 7 ? digits[e + j] : '0';
  } else {
    *p++ = digits[0];
    *p++ = '.';
    for (int j = 1; j <= 6; ++j) *p++ = digits[j];
    const int exponent = e - 1;
    *p++ = 'E';
    *p++ = exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    *p++ = static_cast<char>('0' + magnitude / 10);
    *p++ = static_cast<char>('0' + magnitude % 10);
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace

bool SevenDigitsOf(float value, std::uint64_t& digits, int& exponent) {
  const float magnitude = std::fabs(value);
  if (!(magnitude >= 1e-7f && magnitude < 1e7f)) return false;
  const Binary b = BinaryOf(magnitude, 24);
  const std::uint64_t m = b.mantissa;
  const int x = b.exponent;
  // The integer part of magnitude * 10^(7 - e) has seven digits for the
  // right decimal exponent e; the guess is set right by it.
  int e = b.decimal_guess;
  for (int step = 0; step < 3; ++step) {
    const std::uint64_t whole = Scaled(m, x, std::clamp(7 - e, 0, 14), false);
    if (whole < kSix) {
      --e;
    } else if (whole >= kSeven) {
      ++e;
    } else {
      break;
    }
  }
  const int p = 7 - e;
  if (p < 0 || p > 14) return false;
  std::uint64_t n = Scaled(m, x, p, true);
  if (n < kSix || n > kSeven) return false;
  if (n == kSeven) {  // 9.9999996 to seven digits: 1.000000, one integer digit more
    n = kSix;
    ++e;
  }
  digits = n;
  exponent = e;
  return true;
}

std::size_t WriteFreeFormReal(float value, char* out) {
  std::uint64_t n = 0;
  int e = 0;
  if (std::isfinite(value) && value != 0.0f && SevenDigitsOf(value, n, e))
    return WriteSevenDigits(std::signbit(value), n, e, out);
  const std::string text = FreeFormReal(value);
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

std::string FreeFormReal(float value) {
  if (!std::isfinite(value)) return Asterisks(kFreeRealWidth);
  if (value == 0.0f) return "0.000000E+00";  // -0.0 too: no sign
  std::uint64_t n = 0;
  int e = 0;
  if (SevenDigitsOf(value, n, e)) {
    char text[16];
    return std::string(text, WriteSevenDigits(std::signbit(value), n, e, text));
  }

  // Round first: a carry (9.9999999 to 10.00000) can change the form.
  const Rounded kept = Round(
      LeadingDigits(std::fabs(static_cast<double>(value)), [](int) { return kSingleDigits; }), kSingleDigits);
  std::string text;
  if (std::signbit(value)) text += '-';
  if (kept.e >= 1 && kept.e <= 7) {
    for (int i = 0; i < kept.e; ++i) text += kept.Digit(i);
    text += '.';
    for (int j = 0; j < 6; ++j) text += kept.Digit(kept.e + j);
  } else {
    text += kept.Digit(0);
    text += '.';
    for (int j = 1; j <= 6; ++j) text += kept.Digit(j);
    const int exponent = kept.e - 1;
    text += exponent < 0 ? "E-" : "E+";
    const int magnitude = std::abs(exponent);
    text += static_cast<char>('0' + magnitude / 10);
    text += static_cast<char>('0' + magnitude % 10);
  }
  return text;
}

}  // namespace kalvor::io
