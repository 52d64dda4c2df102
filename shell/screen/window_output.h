// Direct output into the cells of the current window: framed boxes with a
// centred title, texts and runs of one character at window positions, filling
// a window, and saving and restoring its cells. None of these moves the cursor
// or uses the console's text attribute; only DrawFramedBox changes the window.
// Positions are 1-based from the window's top-left corner; whatever would fall
// right of or below the window is not written, and nothing wraps.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "shell/platform/console.h"
#include "shell/screen/frames.h"

namespace tesslab {

inline constexpr std::size_t kMaxBoxTitle = 63;

// Frames the current window, centres the title (cut to 63 characters, and to
// the inner width) on its top row, then shrinks the window by one cell on every
// side. The inside is not cleared.
void DrawFramedBox(Console& console, std::string_view title, const FrameSet& frame,
                   std::uint8_t titleAttr, std::uint8_t frameAttr);

void PutText(Console& console, int x, int y, std::string_view text, std::uint8_t attr);
// The same for a UTF-8 text, each character as itself (see LayOutText); a
// wide character that would run past the window's edge leaves its column
// blank. Returns the columns the whole text would take.
int PutUnicodeText(Console& console, int x, int y, std::string_view text, std::uint8_t attr);
void PutCharRun(Console& console, int x, int y, int count, std::uint8_t ch, std::uint8_t attr);
void FillWindow(Console& console, std::uint8_t ch, std::uint8_t attr);

// Bytes needed to save the current window's cells: width x height x 2.
std::uint16_t WindowCellBytes(const Console& console);
// The window's cells row by row, top row first, each row left to right.
void SaveWindowCells(const Console& console, std::vector<std::uint16_t>& buffer);
// Puts saved cells back in the same order (as many as the buffer holds).
void RestoreWindowCells(Console& console, const std::vector<std::uint16_t>& buffer);

}  // namespace tesslab
