/*
 * Converts characters between code page 437, Unicode code points and UTF-8, and measures how many
 * columns a character takes. Two tables and the plain ASCII range give the code page its Unicode
 * forms, and the whole-text conversions work one character at a time on top of that. DecodeUtf8
 * decides what counts as a valid UTF-8 character: ValidUtf8, Utf8ToCp437 and CutUtf8 rely on the
 * length it returns, with 0 meaning that no character starts there.
 */
#include "shell/platform/cp437.h"

#include <array>
#include <clocale>
#include <cwchar>

#include <locale.h>

namespace tesslab {
namespace {

// Indexed by the code itself. UnicodeToCp437 does not search this table, so these glyphs convert
// in one direction.
constexpr std::array<char16_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Indexed by code minus 128 and searched in reverse by UnicodeToCp437, so the order of the entries
// is what defines both directions.
constexpr std::array<char16_t, 128> kHighGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t code) {
  if (code < 32) return kLowGlyphs[code];
  // Must stand before the ASCII test, which would otherwise return 127, a control character,
  // unchanged.
  if (code == 127) return 0x2302;
  if (code < 128) return code;
  return kHighGlyphs[code - 128];
}

std::optional<std::uint8_t> UnicodeToCp437(char32_t point) {
  if (point >= 32 && point < 127) return static_cast<std::uint8_t>(point);
  // An int counter is needed: a std::uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int code = 128; code < 256; ++code) {
    if (kHighGlyphs[code - 128] == point) return static_cast<std::uint8_t>(code);
  }
  return std::nullopt;
}

std::string Utf8(char32_t point) {
  std::string out;
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    // The lead byte takes the high bits and each later byte six more: U+00E9 gives 0xC0 | 3 and
    // 0x80 | 0x29, that is C3 A9.
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
  return out;
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  for (char c : text) out += Utf8(Cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return out;
}

namespace {

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::size_t DecodeUtf8(std::string_view text, char32_t& point) {
  if (text.empty()) return 0;
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  // Leads 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only begin overlong forms, and
  // those from 0xF5 up would pass U+10FFFF.
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3
                                                              : lead < 0xF5 ? 4 : 0;
  if (length == 0 || text.size() < length) return 0;
  // The shift leaves just the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. C3 A9 starts as 3 and becomes 0xE9.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!Continuation(c)) return 0;
    value = (value << 6) | (c & 0x3F);
  }
  // The shortest form only, and no surrogate halves.
  if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  // Written on success alone; when 0 is returned the caller's variable keeps its old value.
  point = value;
  return length;
}

bool ValidUtf8(std::string_view text) {
  while (!text.empty()) {
    char32_t point = 0;
    const std::size_t length = DecodeUtf8(text, point);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

int CharColumns(char32_t point) {
  if (point < 0x80) return point >= 32 && point < 127 ? 1 : -1;
  // The widths of the C library in a UTF-8 locale, which the terminal library
  // uses too; whatever locale the program runs in.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // The locale is created once and kept for later calls. If the system lacks it, each character
  // beyond ASCII counts as one column.
  if (utf8 == static_cast<locale_t>(nullptr)) return 1;
  // uselocale changes the calling thread's locale, so the previous one is put back right after the
  // measurement.
  const locale_t previous = uselocale(utf8);
  const int columns = wcwidth(static_cast<wchar_t>(point));
  uselocale(previous);
  return columns;
}

std::string Utf8ToCp437(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    char32_t point = 0;
    const std::size_t length = DecodeUtf8(text, point);
    if (length == 0) {
      out += '?';
      // Skipping a single byte lets decoding pick up again at the next one, so a valid character
      // after a bad byte is kept.
      text.remove_prefix(1);
      continue;
    }
    const auto code = UnicodeToCp437(point);
    out += code ? static_cast<char>(*code) : '?';
    text.remove_prefix(length);
  }
  return out;
}

std::string_view CutUtf8(std::string_view text, std::size_t bytes) {
  // Past this test text[bytes] exists, so the backward search below starts on a valid index.
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  // Back to the first byte of the character the cut falls in.
  std::size_t start = end;
  while (start > 0 && Continuation(static_cast<unsigned char>(text[start]))) --start;
  char32_t point = 0;
  const std::size_t length = DecodeUtf8(text.substr(start), point);
  // In "ab", U+00E4, U+20AC a cut at 5 falls into the last character, which starts at 4; 4 + 3
  // exceeds 5, so the end moves to 4. Where nothing decodes, the cut stays at `bytes`.
  if (length != 0 && start + length > end) end = start;
  return text.substr(0, end);
}

}  // namespace tesslab
