// Code page 437, the PC character set in which every text of the shell is held,
// and its Unicode forms for drawing on a Linux terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesslab {

// The Unicode code point shown for a character code (codes 0-31 are the PC's
// graphic glyphs: smileys, card suits, arrows, the triangle of code 17, ...).
char32_t Cp437ToUnicode(std::uint8_t code);

// The character code of a Unicode code point, when code page 437 has it.
std::optional<std::uint8_t> UnicodeToCp437(char32_t point);

// UTF-8 form of one code point.
std::string Utf8(char32_t point);

// UTF-8 form of a text held in code page 437.
std::string Cp437ToUtf8(std::string_view text);

// A UTF-8 text in code page 437, for the screen: "?" for each character the
// code page lacks and for each byte that is no part of a UTF-8 character.
std::string Utf8ToCp437(std::string_view text);

// At most `bytes` bytes of a UTF-8 text, never ending inside a character.
std::string_view CutUtf8(std::string_view text, std::size_t bytes);

}  // namespace tesslab
