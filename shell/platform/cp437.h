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

// The UTF-8 character that starts `text`: its length in bytes, with its code
// point; 0 when the bytes there are no whole character in its shortest form
// (a stray continuation byte, an overlong form, a surrogate, a point above
// U+10FFFF, a character cut short).
std::size_t DecodeUtf8(std::string_view text, char32_t& point);

// Whether every byte of `text` belongs to a UTF-8 character.
bool ValidUtf8(std::string_view text);

// The columns a character takes on a Unicode terminal, as the terminal
// library counts them: 1, 2 for a wide (East Asian) character, 0 for a
// combining mark, -1 for a character that is not printable (a control).
int CharColumns(char32_t point);

}  // namespace tesslab
