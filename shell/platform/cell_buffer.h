// The 80 x 25 text screen as the shell sees it: one 16-bit cell per position,
// character code in the low byte and attribute in the high byte, exactly as the
// PC keeps its text-mode video memory. Every screen is drawn here first; a
// terminal back end only renders it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tesslab {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

constexpr std::uint16_t MakeCell(std::uint8_t ch, std::uint8_t attr) {
  return static_cast<std::uint16_t>(ch | (attr << 8));
}
constexpr std::uint8_t CellChar(std::uint16_t cell) { return cell & 0xFF; }
constexpr std::uint8_t CellAttr(std::uint16_t cell) { return cell >> 8; }

class CellBuffer {
 public:
  // A fresh screen: blanks in light grey on black (attribute 0x07).
  CellBuffer();

  // Column and row are 1-based (1..80, 1..25) as everywhere in the shell; a
  // position off the screen throws std::out_of_range.
  std::uint16_t At(int column, int row) const;
  void Set(int column, int row, std::uint16_t cell);

  std::uint8_t CharAt(int column, int row) const { return CellChar(At(column, row)); }
  std::uint8_t AttrAt(int column, int row) const { return CellAttr(At(column, row)); }

  // A cell that shows a character code page 437 lacks: `shown` holds it (a
  // base character and its combining marks), or is empty for the right half
  // of a wide character in the cell to its left. A Unicode terminal shows
  // `shown`; any other shows the cell's own code, the stand-in. Set on the
  // cell again makes it an ordinary cell.
  void SetUnicode(int column, int row, std::uint16_t cell, std::u32string shown);
  // The characters of such a cell, or nullptr for an ordinary one.
  const std::u32string* UnicodeAt(int column, int row) const;

  bool operator==(const CellBuffer&) const = default;

 private:
  std::array<std::uint16_t, kScreenColumns * kScreenRows> cells_;
  std::map<std::size_t, std::u32string> unicode_;  // by cell index; few cells have one
};

// The stand-in for a character a screen cannot show.
inline constexpr std::uint8_t kStandIn = '?';

// One character of a text as the screen shows it: the code of a cell, and
// for a character the code page lacks, what a Unicode terminal shows in its
// place (see CellBuffer::SetUnicode).
struct Glyph {
  std::uint8_t code = kStandIn;
  std::u32string unicode;  // empty when `code` shows the character itself
  int width = 1;            // columns: 1, or 2 for a wide character
  std::size_t bytes = 1;   // of the text, the character's marks included
};

// A UTF-8 text as the cells that show it: a combining mark joins the
// character before it (after a dotted circle when nothing comes before it);
// a byte that is no part of a UTF-8 character, and a character that is not
// printable, show as the stand-in.
std::vector<Glyph> LayOutText(std::string_view utf8);

// The columns a UTF-8 text takes on the screen.
int TextColumns(std::string_view utf8);

// Text of one screen row between two columns (inclusive), code page 437 shown
// as UTF-8 and a cell of a character the code page lacks as that character,
// trailing blanks kept.
std::string RowText(const CellBuffer& cells, int row, int fromColumn = 1,
                    int toColumn = kScreenColumns);

// The whole screen as 25 lines of UTF-8 text with trailing blanks removed, for
// comparing a screen with a literal picture.
std::vector<std::string> ScreenLines(const CellBuffer& cells);

// Attributes of one row between two columns (inclusive).
std::vector<std::uint8_t> RowAttrs(const CellBuffer& cells, int row, int fromColumn = 1,
                                   int toColumn = kScreenColumns);

}  // namespace tesslab
