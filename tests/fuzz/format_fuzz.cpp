// Fuzz target: the record formatting engine, on random values and layouts.
//
// Each input runs one of four checks, chosen by its first byte:
//  - single fields: Iw and Fw.d are exactly w wide, asterisks exactly when the
//    text does not fit, Fw.d agrees with a plain reference built on the exact
//    decimal expansion, and a value printed in Fw.d reads back within half a
//    unit of its last decimal shown (of its 7th or 16th significant digit
//    when those come first);
//  - free-form records against a plain reference of the free-form rules;
//  - random layouts of fields, literals, nX, / and one repeated group against
//    a plain walk of the same layout (reversion, values exhausted, pending
//    blanks dropped at record ends);
//  - arbitrary notation: it parses or is refused with std::invalid_argument,
//    and what parses formats or is refused the same way.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/io/format.h"
#include "analysis/io/reader.h"
#include "tests/reference/f_field_reference.h"
#include "tests/fuzz/byte_source.h"

namespace kalvor::fuzz {
namespace {

using io::Value;
using reference::Digits;
using reference::ExactDigits;
using reference::ReferenceFixed;
using reference::ReferenceFreeReal;

std::string RightJustified(const std::string& text, int width) {
  if (static_cast<int>(text.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

// ---------------------------------------------------------------------------
// Values

double AnyDouble(ByteSource& in) {
  switch (in.Byte() % 4) {
    case 0: return in.Bits<double>();                                       // any bits
    case 1: return static_cast<double>(in.Bits<std::int32_t>()) / 1000.0;   // everyday numbers
    case 2: return std::ldexp(static_cast<double>(in.Bits<std::int16_t>()), -static_cast<int>(in.Byte() % 24));  // exact ties
    default: return std::pow(10.0, static_cast<int>(in.Byte() % 40) - 20) * (in.Flag() ? -1 : 1) *
                    (1.0 - std::ldexp(1.0, -static_cast<int>(in.Byte() % 60)));  // just below a power of ten
  }
}

float AnyFloat(ByteSource& in) {
  if (in.Flag()) return in.Bits<float>();
  return static_cast<float>(AnyDouble(in));
}

std::int64_t AnyInteger(ByteSource& in) {
  switch (in.Byte() % 3) {
    case 0: return in.Bits<std::int64_t>();
    case 1: return in.Bits<std::int32_t>();
    default: return static_cast<std::int8_t>(in.Byte());
  }
}

// ---------------------------------------------------------------------------
// 1. Single fields

void CheckReadBack(double value, const std::string& field, int decimals, int significant) {
  if (field.find('*') != std::string::npos || !std::isfinite(value)) return;
  double back = 0.0;
  const io::Target target[] = {&back};
  FUZZ_CHECK(io::RecordReader(field + "\n").ReadFree(target) == io::kReadOk, field);
  // Half a unit of the last digit that carries information.
  const Digits exact = ExactDigits(std::fabs(value));
  const int last = exact.significant.empty() ? -decimals : std::max(-decimals, exact.e - significant);
  const long double tolerance = 0.5L * std::pow(10.0L, last);
  const long double error = std::fabs(static_cast<long double>(back) - static_cast<long double>(value));
  // Reading the text back into a double may round by half a unit in its last place.
  const long double slack = std::fabs(static_cast<long double>(back)) * std::numeric_limits<double>::epsilon();
  FUZZ_CHECK(error <= tolerance * (1.0L + 1e-15L) + slack, field);
}

void CheckFields(ByteSource& in) {
  while (!in.empty()) {
    const int width = static_cast<int>(in.Number(1, 60));
    switch (in.Byte() % 3) {
      case 0: {
        const std::int64_t v = AnyInteger(in);
        const std::string field = io::FormatInteger(v, width);
        FUZZ_CHECK(static_cast<int>(field.size()) == width, field);
        FUZZ_CHECK(field == RightJustified(std::to_string(v), width), field);
        break;
      }
      case 1: {
        const int decimals = static_cast<int>(in.Number(0, 40));
        const float v = AnyFloat(in);
        const std::string field = io::FormatFixed(v, width, decimals);
        FUZZ_CHECK(static_cast<int>(field.size()) == width, field);
        FUZZ_CHECK(field == ReferenceFixed(v, width, decimals, 7), field + " against " + ReferenceFixed(v, width, decimals, 7));
        CheckReadBack(v, field, decimals, 7);
        break;
      }
      default: {
        const int decimals = static_cast<int>(in.Number(0, 40));
        const double v = AnyDouble(in);
        const std::string field = io::FormatFixed(v, width, decimals);
        FUZZ_CHECK(static_cast<int>(field.size()) == width, field);
        FUZZ_CHECK(field == ReferenceFixed(v, width, decimals, 16), field + " against " + ReferenceFixed(v, width, decimals, 16));
        CheckReadBack(v, field, decimals, 16);
        break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// 2. Free-form records

std::vector<std::string> RefFree(const std::vector<Value>& values) {
  std::vector<std::string> records;
  std::string record = " ";
  int room = 79;
  bool after_number = false;
  for (const Value& v : values) {
    if (const auto* text = std::get_if<std::string_view>(&v)) {
      std::string_view t = *text;
      while (static_cast<int>(t.size()) >= room) {
        record += t.substr(0, static_cast<std::size_t>(room));
        t.remove_prefix(static_cast<std::size_t>(room));
        records.push_back(record);
        record = " ";
        room = 79;
      }
      record += t;
      room -= static_cast<int>(t.size());
      after_number = false;
      continue;
    }
    std::string number;
    int width;
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
      number = std::to_string(*i);
      width = 11;
    } else {
      const double d = std::holds_alternative<float>(v) ? std::get<float>(v) : std::get<double>(v);
      const float f = std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()
                          ? std::numeric_limits<float>::infinity()
                          : static_cast<float>(d);
      number = std::isfinite(f) ? ReferenceFreeReal(f) : std::string(16, '*');
      width = 15;
    }
    if (after_number) ++width;
    if (width >= room) {  // the number starts the next record, without a leading blank
      records.push_back(record);
      record.clear();
      room = 79;
    }
    record += RightJustified(number, width);
    room -= width;
    after_number = true;
  }
  records.push_back(record);
  return records;
}

void CheckFree(ByteSource& in) {
  std::vector<std::string> texts;  // owns the text values
  texts.reserve(64);
  std::vector<Value> values;
  while (!in.empty() && values.size() < 64) {
    switch (in.Byte() % 4) {
      case 0: values.emplace_back(AnyInteger(in)); break;
      case 1: values.emplace_back(AnyFloat(in)); break;
      case 2: values.emplace_back(AnyDouble(in)); break;
      default:
        texts.push_back(in.Text(in.Number(0, 200), '\0'));
        values.emplace_back(std::string_view(texts.back()));
        break;
    }
  }
  const std::vector<std::string> records = io::FormatFree(values);
  const std::vector<std::string> expected = RefFree(values);
  FUZZ_CHECK(records == expected, "free-form records differ");
  for (const auto& r : records) FUZZ_CHECK(r.size() <= 80, r);
}

// ---------------------------------------------------------------------------
// 3. Random layouts against a plain walk

struct Item {
  enum Kind { Int, Single, Double, Text, Literal, Blanks, Slash } kind = Literal;
  int repeat = 1;
  int width = 0;  // 0 for A without width
  int decimals = 0;
  std::string literal;
  bool data() const { return kind == Int || kind == Single || kind == Double || kind == Text; }
};

struct RandomLayout {
  std::vector<Item> head, group, tail;
  int group_repeat = 0;  // 0: no group
};

std::string Notation(const Item& it) {
  const std::string r = it.repeat > 1 ? std::to_string(it.repeat) : "";
  switch (it.kind) {
    case Item::Int: return r + "I" + std::to_string(it.width);
    case Item::Single:
    case Item::Double: return r + "F" + std::to_string(it.width) + "." + std::to_string(it.decimals);
    case Item::Text: return r + "A" + (it.width ? std::to_string(it.width) : "");
    case Item::Literal: return "\"" + it.literal + "\"";
    case Item::Blanks: return std::to_string(it.repeat) + "X";
    default: return "/";
  }
}

std::string Notation(const RandomLayout& l) {
  std::vector<std::string> parts;
  for (const auto& it : l.head) parts.push_back(Notation(it));
  if (l.group_repeat > 0) {
    std::string g = (l.group_repeat > 1 ? std::to_string(l.group_repeat) : "") + "(";
    for (std::size_t k = 0; k < l.group.size(); ++k) g += (k ? "," : "") + Notation(l.group[k]);
    parts.push_back(g + ")");
  }
  for (const auto& it : l.tail) parts.push_back(Notation(it));
  std::string n = "(";
  for (std::size_t k = 0; k < parts.size(); ++k) n += (k ? "," : "") + parts[k];
  return n + ")";
}

Item RandomItem(ByteSource& in) {
  Item it;
  it.kind = static_cast<Item::Kind>(in.Byte() % 7);
  switch (it.kind) {
    case Item::Int: it.width = static_cast<int>(in.Number(1, 25)); break;
    case Item::Single:
    case Item::Double:
      it.width = static_cast<int>(in.Number(1, 30));
      it.decimals = static_cast<int>(in.Number(0, 12));
      break;
    case Item::Text: it.width = static_cast<int>(in.Number(0, 12)); break;
    case Item::Literal:
      it.literal = in.Text(in.Number(0, 8), '\0');
      std::replace(it.literal.begin(), it.literal.end(), '"', '\'');
      break;
    case Item::Blanks: it.repeat = static_cast<int>(in.Number(1, 6)); break;
    default: break;
  }
  if (it.data()) it.repeat = static_cast<int>(in.Number(1, 3));
  return it;
}

RandomLayout MakeLayout(ByteSource& in) {
  RandomLayout l;
  for (int k = static_cast<int>(in.Number(0, 4)); k > 0; --k) l.head.push_back(RandomItem(in));
  l.group_repeat = static_cast<int>(in.Number(0, 3));
  if (l.group_repeat > 0)
    for (int k = static_cast<int>(in.Number(1, 4)); k > 0; --k) l.group.push_back(RandomItem(in));
  for (int k = static_cast<int>(in.Number(0, 2)); k > 0; --k) l.tail.push_back(RandomItem(in));
  if (l.head.empty() && l.group.empty() && l.tail.empty()) l.head.push_back(RandomItem(in));
  return l;
}

// The layout as a flat walk: items with the group's repeats spelt out, and
// where reversion starts.
struct Walk {
  std::vector<const Item*> items;
  std::size_t reversion = 0;
};

Walk Flatten(const RandomLayout& l) {
  Walk w;
  for (const auto& it : l.head) w.items.push_back(&it);
  w.reversion = l.group_repeat > 0 ? w.items.size() : 0;
  for (int r = 0; r < l.group_repeat; ++r)
    for (const auto& it : l.group) w.items.push_back(&it);
  for (const auto& it : l.tail) w.items.push_back(&it);
  return w;
}

std::string TextField(std::string_view text, int width) {
  if (width == 0 || static_cast<std::size_t>(width) == text.size()) return std::string(text);
  if (static_cast<std::size_t>(width) < text.size()) return std::string(text.substr(0, static_cast<std::size_t>(width)));
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + std::string(text);
}

std::string FieldText(const Item& it, const Value& v) {
  switch (it.kind) {
    case Item::Int: return io::FormatInteger(std::get<std::int64_t>(v), it.width);
    case Item::Single: return io::FormatFixed(std::get<float>(v), it.width, it.decimals);
    case Item::Double: return io::FormatFixed(std::get<double>(v), it.width, it.decimals);
    default: return TextField(std::get<std::string_view>(v), it.width);
  }
}

// Records of the walk, or false when the layout could never take the
// remaining values (no data field after reversion).
bool RefLayout(const Walk& w, const std::vector<Value>& values, std::vector<std::string>& records) {
  std::string record;
  int pending = 0;
  std::size_t next = 0;
  auto put = [&](const std::string& text) {
    if (text.empty()) return;
    record.append(static_cast<std::size_t>(pending), ' ');
    pending = 0;
    record += text;
  };
  auto finish = [&] {
    records.push_back(record);
    record.clear();
    pending = 0;
  };
  std::size_t start = 0;
  for (;;) {
    bool served = false;
    for (std::size_t k = start; k < w.items.size(); ++k) {
      const Item& it = *w.items[k];
      if (!it.data()) {
        if (it.kind == Item::Literal) put(it.literal);
        if (it.kind == Item::Blanks) pending += it.repeat;
        if (it.kind == Item::Slash) finish();
        continue;
      }
      for (int r = 0; r < it.repeat; ++r) {
        if (next == values.size()) {
          finish();
          return true;
        }
        put(FieldText(it, values[next++]));
        served = true;
      }
    }
    if (next == values.size()) {
      finish();
      return true;
    }
    if (!served) return false;
    finish();
    start = w.reversion;
  }
}

void CheckLayout(ByteSource& in) {
  const RandomLayout layout = MakeLayout(in);
  const Walk walk = Flatten(layout);
  // The kinds the values must have, in the order the fields take them.
  std::vector<Item::Kind> kinds;
  for (std::size_t k = 0; kinds.size() < 40; ++k) {
    if (k == walk.items.size()) {
      k = walk.reversion;
      bool any = false;
      for (std::size_t j = k; j < walk.items.size(); ++j) any |= walk.items[j]->data();
      if (!any || kinds.empty()) break;
    }
    if (k >= walk.items.size()) break;
    const Item& it = *walk.items[k];
    if (it.data())
      for (int r = 0; r < it.repeat; ++r) kinds.push_back(it.kind);
  }
  std::vector<std::string> texts;
  texts.reserve(64);
  std::vector<Value> values;
  const std::size_t count = in.Number(0, 40);
  for (std::size_t k = 0; k < count; ++k) {
    const Item::Kind kind = k < kinds.size() ? kinds[k] : static_cast<Item::Kind>(in.Byte() % 4);
    switch (kind) {
      case Item::Int: values.emplace_back(AnyInteger(in)); break;
      case Item::Single: values.emplace_back(AnyFloat(in)); break;
      case Item::Double: values.emplace_back(AnyDouble(in)); break;
      default:
        texts.push_back(in.Text(in.Number(0, 16), '\0'));
        values.emplace_back(std::string_view(texts.back()));
        break;
    }
  }
  const std::string notation = Notation(layout);
  const io::Layout parsed = io::Layout::Parse(notation);
  std::vector<std::string> expected;
  const bool takes_all = RefLayout(walk, values, expected);
  if (!takes_all) {
    bool refused = false;
    try {
      io::FormatLayout(parsed, values);
    } catch (const std::invalid_argument&) {
      refused = true;
    }
    FUZZ_CHECK(refused, notation + ": values no field takes were accepted");
    return;
  }
  const std::vector<std::string> records = io::FormatLayout(parsed, values);
  FUZZ_CHECK(records == expected, notation);
}

// ---------------------------------------------------------------------------
// 4. Arbitrary notation

// About how many characters and items one pass over the layout makes, with
// every group repeat spelt out: parsing caps each count, but nested groups
// multiply them.
double Work(const io::Layout& layout) {
  const auto& items = layout.items();
  std::vector<double> factor{1.0};
  double total = 0;
  for (const auto& it : items) {
    using K = io::Layout::Item::Kind;
    if (it.kind == K::GroupOpen) {
      factor.push_back(factor.back() * it.repeat);
    } else if (it.kind == K::GroupClose) {
      factor.pop_back();
    } else {
      const double size = it.kind == K::Blanks ? it.repeat : it.kind == K::Literal ? 1.0 + it.text.size() : 1.0;
      total += factor.back() * size;
    }
  }
  return total;
}

void CheckNotation(ByteSource& in) {
  const int value_kind = in.Byte() % 4;
  const int count = static_cast<int>(in.Number(0, 20));
  const std::string notation = in.Rest();
  io::Layout layout;
  try {
    layout = io::Layout::Parse(notation);
  } catch (const std::invalid_argument&) {
    return;
  }
  if (Work(layout) > 1e6) return;
  std::vector<Value> values;
  for (int k = 0; k < count; ++k) {
    switch (value_kind) {
      case 0: values.emplace_back(std::int64_t{k * 37 - 300}); break;
      case 1: values.emplace_back(static_cast<float>(k) * 1.25f - 3.0f); break;
      case 2: values.emplace_back(static_cast<double>(k) / 3.0); break;
      default: values.emplace_back(std::string_view("text")); break;
    }
  }
  try {
    const auto records = io::FormatLayout(layout, values);
    FUZZ_CHECK(!records.empty(), notation);
  } catch (const std::invalid_argument&) {
  }
}

}  // namespace
}  // namespace kalvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kalvor::fuzz::ByteSource in(data, size);
  switch (in.Byte() % 4) {
    case 0: kalvor::fuzz::CheckFields(in); break;
    case 1: kalvor::fuzz::CheckFree(in); break;
    case 2: kalvor::fuzz::CheckLayout(in); break;
    default: kalvor::fuzz::CheckNotation(in); break;
  }
  return 0;
}
