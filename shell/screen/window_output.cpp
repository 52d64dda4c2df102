#include "shell/screen/window_output.h"

#include <algorithm>

namespace tesslab {

void PutText(Console& console, int x, int y, std::string_view text, std::uint8_t attr) {
  const Window& w = console.CurrentWindow();
  if (x < 1 || y < 1) return;
  const int column = w.left + x - 1;
  const int row = w.top + y - 1;
  if (column > w.right || row > w.bottom) return;
  const int room = w.right - column + 1;
  const int count = std::min<int>(room, static_cast<int>(text.size()));
  for (int i = 0; i < count; ++i) {
    console.Cells().Set(column + i, row, MakeCell(static_cast<std::uint8_t>(text[i]), attr));
  }
}

int PutUnicodeText(Console& console, int x, int y, std::string_view text, std::uint8_t attr) {
  const Window& w = console.CurrentWindow();
  const std::vector<Glyph> glyphs = LayOutText(text);
  int columns = 0;
  for (const Glyph& glyph : glyphs) columns += glyph.width;
  if (x < 1 || y < 1) return columns;
  int column = w.left + x - 1;
  const int row = w.top + y - 1;
  if (row > w.bottom) return columns;
  CellBuffer& cells = console.Cells();
  for (const Glyph& glyph : glyphs) {
    if (column > w.right) break;
    if (glyph.unicode.empty()) {
      cells.Set(column, row, MakeCell(glyph.code, attr));
    } else if (column + glyph.width - 1 > w.right) {
      cells.Set(column, row, MakeCell(' ', attr));
    } else {
      cells.SetUnicode(column, row, MakeCell(glyph.code, attr), glyph.unicode);
      if (glyph.width == 2) cells.SetUnicode(column + 1, row, MakeCell(' ', attr), U"");
    }
    column += glyph.width;
  }
  return columns;
}

void PutCharRun(Console& console, int x, int y, int count, std::uint8_t ch, std::uint8_t attr) {
  const Window& w = console.CurrentWindow();
  if (x < 1 || y < 1 || count <= 0) return;
  const int column = w.left + x - 1;
  const int row = w.top + y - 1;
  if (column > w.right || row > w.bottom) return;
  const int cut = std::min(count, w.right - column + 1);
  for (int i = 0; i < cut; ++i) console.Cells().Set(column + i, row, MakeCell(ch, attr));
}

void FillWindow(Console& console, std::uint8_t ch, std::uint8_t attr) {
  const Window& w = console.CurrentWindow();
  for (int y = 1; y <= w.Height(); ++y) PutCharRun(console, 1, y, w.Width(), ch, attr);
}

void DrawFramedBox(Console& console, std::string_view title, const FrameSet& frame,
                   std::uint8_t titleAttr, std::uint8_t frameAttr) {
  const Window w = console.CurrentWindow();
  const int width = w.Width();
  const int height = w.Height();
  PutCharRun(console, 1, 1, 1, frame.TopLeft(), frameAttr);
  PutCharRun(console, 2, 1, width - 2, frame.Top(), frameAttr);
  PutCharRun(console, width, 1, 1, frame.TopRight(), frameAttr);
  title = title.substr(0, kMaxBoxTitle);
  if (static_cast<int>(title.size()) > width - 2) title = title.substr(0, std::max(0, width - 2));
  PutText(console, (width - static_cast<int>(title.size())) / 2 + 1, 1, title, titleAttr);
  for (int y = 2; y <= height - 1; ++y) {
    PutCharRun(console, 1, y, 1, frame.Left(), frameAttr);
    PutCharRun(console, width, y, 1, frame.Right(), frameAttr);
  }
  PutCharRun(console, 1, height, 1, frame.BottomLeft(), frameAttr);
  PutCharRun(console, 2, height, width - 2, frame.Bottom(), frameAttr);
  PutCharRun(console, width, height, 1, frame.BottomRight(), frameAttr);
  console.SetWindowKeepCursor(w.left + 1, w.top + 1, w.right - 1, w.bottom - 1);
}

std::uint16_t WindowCellBytes(const Console& console) {
  const Window& w = console.CurrentWindow();
  return static_cast<std::uint16_t>(w.Width() * w.Height() * 2);
}

void SaveWindowCells(const Console& console, std::vector<std::uint16_t>& buffer) {
  const Window& w = console.CurrentWindow();
  buffer.clear();
  for (int row = w.top; row <= w.bottom; ++row) {
    for (int column = w.left; column <= w.right; ++column) {
      buffer.push_back(console.Cells().At(column, row));
    }
  }
}

void RestoreWindowCells(Console& console, const std::vector<std::uint16_t>& buffer) {
  const Window& w = console.CurrentWindow();
  std::size_t i = 0;
  for (int row = w.top; row <= w.bottom; ++row) {
    for (int column = w.left; column <= w.right; ++column) {
      if (i == buffer.size()) return;
      console.Cells().Set(column, row, buffer[i++]);
    }
  }
}

}  // namespace tesslab
