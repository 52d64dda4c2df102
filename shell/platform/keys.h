// Keys as the PC keyboard services deliver them: an ordinary character code,
// or an extended key, which a reader gets as a zero followed by its scan code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tesslab {

// A character that code page 437 lacks arrives with code 0 and the character
// in `wide`: the text fields take it as it is, every other screen has no use
// for it. Bytes from the terminal that are no UTF-8 character arrive the same
// way as kNotACharacter, so that a field can refuse them aloud.
struct Key {
  bool extended = false;
  std::uint8_t code = 0;  // character code, or scan code of an extended key
  char32_t wide = 0;      // a character outside code page 437
  bool operator==(const Key&) const = default;
};

inline constexpr char32_t kNotACharacter = 0x110000;  // beyond every Unicode character

constexpr Key CharKey(std::uint8_t code) { return Key{false, code, 0}; }
constexpr Key ExtendedKey(std::uint8_t scan) { return Key{true, scan, 0}; }
constexpr Key WideKey(char32_t character) { return Key{false, 0, character}; }
constexpr bool IsWide(Key key) { return !key.extended && key.wide != 0; }

namespace key {
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kEsc = 27;
// Scan codes of extended keys.
inline constexpr std::uint8_t kShiftTab = 15;
inline constexpr std::uint8_t kF1 = 59;
inline constexpr std::uint8_t kF2 = 60;
inline constexpr std::uint8_t kF3 = 61;
inline constexpr std::uint8_t kF4 = 62;
inline constexpr std::uint8_t kF5 = 63;
inline constexpr std::uint8_t kF10 = 68;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kIns = 82;
inline constexpr std::uint8_t kDel = 83;
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;
inline constexpr std::uint8_t kAltX = 45;
}  // namespace key

// Scan code of Alt with a letter, 0 for anything that is not a letter.
std::uint8_t AltLetterScanCode(char letter);

// Turning the bytes a Linux terminal sends into PC keys.
struct KeyDecoding {
  enum class Status {
    kKey,       // `key` is complete; `used` bytes were consumed
    kNeedMore,  // the bytes are the start of a longer sequence
    kSkip,      // `used` bytes form something that is no key (an unknown sequence)
  };
  Status status = Status::kNeedMore;
  Key key;
  std::size_t used = 0;
};

// Decodes the first key of `bytes`. With `final` the terminal has sent nothing
// more for a while, so a lone Esc is the Esc key and not the start of a
// sequence. Empty input gives kNeedMore.
KeyDecoding DecodeKey(std::string_view bytes, bool final);

}  // namespace tesslab
