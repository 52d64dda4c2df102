#include "shell/platform/cell_buffer.h"

#include <optional>
#include <stdexcept>

#include "shell/platform/cp437.h"

namespace tesslab {

CellBuffer::CellBuffer() { cells_.fill(MakeCell(' ', 0x07)); }

namespace {

// A position off the screen is a fault of the caller: it would read or
// overwrite memory beyond the 80 x 25 cells, so it is refused loudly.
std::size_t CellIndex(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) {
    throw std::out_of_range("screen position " + std::to_string(column) + "," + std::to_string(row) +
                            " is off the 80 x 25 screen");
  }
  return static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1));
}

}  // namespace

std::uint16_t CellBuffer::At(int column, int row) const { return cells_[CellIndex(column, row)]; }

void CellBuffer::Set(int column, int row, std::uint16_t cell) {
  const std::size_t index = CellIndex(column, row);
  cells_[index] = cell;
  if (!unicode_.empty()) unicode_.erase(index);
}

void CellBuffer::SetUnicode(int column, int row, std::uint16_t cell, std::u32string shown) {
  const std::size_t index = CellIndex(column, row);
  cells_[index] = cell;
  unicode_[index] = std::move(shown);
}

const std::u32string* CellBuffer::UnicodeAt(int column, int row) const {
  if (unicode_.empty()) return nullptr;
  const auto found = unicode_.find(CellIndex(column, row));
  return found == unicode_.end() ? nullptr : &found->second;
}

std::vector<Glyph> LayOutText(std::string_view utf8) {
  std::vector<Glyph> glyphs;
  while (!utf8.empty()) {
    char32_t point = 0;
    const std::size_t length = DecodeUtf8(utf8, point);
    if (length == 0) {
      glyphs.push_back(Glyph{});
      utf8.remove_prefix(1);
      continue;
    }
    utf8.remove_prefix(length);
    const int columns = CharColumns(point);
    if (columns == 0) {
      if (glyphs.empty()) {
        glyphs.push_back(Glyph{kStandIn, U"\u25CC", 1, 0});
      } else if (glyphs.back().unicode.empty()) {
        glyphs.back().unicode = Cp437ToUnicode(glyphs.back().code);
      }
      glyphs.back().unicode += point;
      glyphs.back().bytes += length;
      continue;
    }
    if (const auto code = point < 32 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(point))
                                     : UnicodeToCp437(point)) {
      glyphs.push_back(Glyph{*code, {}, 1, length});
    } else if (columns < 0) {
      glyphs.push_back(Glyph{kStandIn, {}, 1, length});
    } else {
      glyphs.push_back(Glyph{kStandIn, std::u32string(1, point), columns, length});
    }
  }
  return glyphs;
}

int TextColumns(std::string_view utf8) {
  int columns = 0;
  for (const Glyph& glyph : LayOutText(utf8)) columns += glyph.width;
  return columns;
}

std::string RowText(const CellBuffer& cells, int row, int fromColumn, int toColumn) {
  std::string out;
  for (int column = fromColumn; column <= toColumn; ++column) {
    if (const std::u32string* shown = cells.UnicodeAt(column, row)) {
      for (char32_t point : *shown) out += Utf8(point);
    } else {
      out += Utf8(Cp437ToUnicode(cells.CharAt(column, row)));
    }
  }
  return out;
}

std::vector<std::string> ScreenLines(const CellBuffer& cells) {
  std::vector<std::string> lines;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string line = RowText(cells, row);
    // Code 0 shows as a blank too, so both are trimmed.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::uint8_t> RowAttrs(const CellBuffer& cells, int row, int fromColumn,
                                   int toColumn) {
  std::vector<std::uint8_t> out;
  for (int column = fromColumn; column <= toColumn; ++column) out.push_back(cells.AttrAt(column, row));
  return out;
}

}  // namespace tesslab
