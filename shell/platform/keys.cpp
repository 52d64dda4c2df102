#include "shell/platform/keys.h"

#include <array>
#include <string_view>

#include "shell/platform/cp437.h"

namespace tesslab {
namespace {

struct Sequence {
  std::string_view bytes;
  std::uint8_t scan;
};

// The sequences of the common terminal descriptions (xterm, tmux/screen, the
// Linux console, rxvt) for the keys the shell knows.
constexpr std::array kSequences = {
    Sequence{"\x1bOP", key::kF1},      Sequence{"\x1bOQ", key::kF2},
    Sequence{"\x1bOR", key::kF3},      Sequence{"\x1bOS", key::kF4},
    Sequence{"\x1b[11~", key::kF1},    Sequence{"\x1b[12~", key::kF2},
    Sequence{"\x1b[13~", key::kF3},    Sequence{"\x1b[14~", key::kF4},
    Sequence{"\x1b[[A", key::kF1},     Sequence{"\x1b[[B", key::kF2},
    Sequence{"\x1b[[C", key::kF3},     Sequence{"\x1b[[D", key::kF4},
    Sequence{"\x1b[[E", key::kF5},     Sequence{"\x1b[15~", key::kF5},
    Sequence{"\x1b[17~", 64},          Sequence{"\x1b[18~", 65},
    Sequence{"\x1b[19~", 66},          Sequence{"\x1b[20~", 67},
    Sequence{"\x1b[21~", key::kF10},   Sequence{"\x1b[23~", key::kF11},
    Sequence{"\x1b[24~", key::kF12},   Sequence{"\x1b[A", key::kUp},
    Sequence{"\x1b[B", key::kDown},    Sequence{"\x1b[C", key::kRight},
    Sequence{"\x1b[D", key::kLeft},    Sequence{"\x1bOA", key::kUp},
    Sequence{"\x1bOB", key::kDown},    Sequence{"\x1bOC", key::kRight},
    Sequence{"\x1bOD", key::kLeft},    Sequence{"\x1b[H", key::kHome},
    Sequence{"\x1bOH", key::kHome},    Sequence{"\x1b[1~", key::kHome},
    Sequence{"\x1b[7~", key::kHome},   Sequence{"\x1b[F", key::kEnd},
    Sequence{"\x1bOF", key::kEnd},     Sequence{"\x1b[4~", key::kEnd},
    Sequence{"\x1b[8~", key::kEnd},    Sequence{"\x1b[2~", key::kIns},
    Sequence{"\x1b[3~", key::kDel},    Sequence{"\x1b[5~", key::kPgUp},
    Sequence{"\x1b[6~", key::kPgDn},   Sequence{"\x1b[Z", key::kShiftTab},
};

// Scan codes of the letter keys a..z on the PC keyboard.
constexpr std::array<std::uint8_t, 26> kLetterScan = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

KeyDecoding Done(Key key, std::size_t used) {
  return KeyDecoding{KeyDecoding::Status::kKey, key, used};
}
KeyDecoding Skip(std::size_t used) { return KeyDecoding{KeyDecoding::Status::kSkip, {}, used}; }
KeyDecoding NeedMore() { return KeyDecoding{}; }

KeyDecoding DecodeEscape(std::string_view bytes, bool final) {
  for (const Sequence& s : kSequences) {
    if (bytes.starts_with(s.bytes)) return Done(ExtendedKey(s.scan), s.bytes.size());
  }
  if (bytes.size() == 1) return final ? Done(CharKey(key::kEsc), 1) : NeedMore();
  const char second = bytes[1];
  if (second == 'O') {
    // One more byte ends every such sequence; an unknown one is dropped.
    if (bytes.size() >= 3) return Skip(3);
    return final ? Skip(bytes.size()) : NeedMore();
  }
  if (second == '[') {
    if (bytes.size() >= 3 && bytes[2] == '[') {  // Linux console F-keys: one more byte
      if (bytes.size() >= 4) return Skip(4);
      return final ? Skip(bytes.size()) : NeedMore();
    }
    // Parameters and intermediates, then one final byte from '@' to '~'. An
    // unknown complete sequence (a modified arrow, a mouse report) is dropped.
    for (std::size_t i = 2; i < bytes.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c >= 0x40 && c <= 0x7E) return Skip(i + 1);
      if (c < 0x20 || c > 0x3F) return Skip(i);
    }
    return final ? Skip(bytes.size()) : NeedMore();
  }
  if (IsLetter(second)) return Done(ExtendedKey(AltLetterScanCode(second)), 2);
  if (second == '\x1b') return Done(CharKey(key::kEsc), 1);
  // Alt with some other key: the shell knows none, so it is dropped.
  return Skip(2);
}

// A character beyond ASCII: its code when code page 437 has it, else the
// character itself; bytes that are no UTF-8 character make one key that says
// so, never nothing.
KeyDecoding DecodeUtf8Key(std::string_view bytes, bool final) {
  const unsigned char lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t whole = 1;  // bytes present that could still be one character
  while (whole < length && whole < bytes.size() &&
         (static_cast<unsigned char>(bytes[whole]) & 0xC0) == 0x80) {
    ++whole;
  }
  if (whole < length && whole == bytes.size() && !final) return NeedMore();
  char32_t point = 0;
  if (whole < length || DecodeUtf8(bytes.substr(0, length), point) == 0) {
    return Done(WideKey(kNotACharacter), whole);
  }
  if (const auto code = UnicodeToCp437(point)) return Done(CharKey(*code), length);
  return Done(WideKey(point), length);
}

}  // namespace

std::uint8_t AltLetterScanCode(char letter) {
  if (letter >= 'a' && letter <= 'z') return kLetterScan[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return kLetterScan[letter - 'A'];
  return 0;
}

KeyDecoding DecodeKey(std::string_view bytes, bool final) {
  if (bytes.empty()) return NeedMore();
  const unsigned char first = static_cast<unsigned char>(bytes[0]);
  if (first == 0x1B) return DecodeEscape(bytes, final);
  if (first == 0x7F) return Done(CharKey(key::kBackspace), 1);
  if (first == '\n') return Done(CharKey(key::kEnter), 1);
  if (first >= 0x80) return DecodeUtf8Key(bytes, final);
  return Done(CharKey(first), 1);
}

}  // namespace tesslab
