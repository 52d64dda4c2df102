// Pieces shared by the shell's dialogs and screens: the message on line 24
// and the frame of a dialog with its help line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/menu/shell_state.h"

namespace tesslab {

inline constexpr const char* kShellTitle = "TESSLAB   Spatial pattern analysis of plant communities";

// Line 1 in black on grey with `text` from column 2.
void DrawTitleBar(Console& console, std::string_view text);

// The columns of line 24 a message may take (2 to 79).
inline constexpr int kMessageColumns = 78;

// `text` (UTF-8) shortened to `columns` at a word boundary, ending in
// `more` to say that it goes on; the whole text when it fits.
std::string FitMessage(std::string_view text, int columns, std::string_view more);

// `text` in lines of at most `columns`, broken between words.
std::vector<std::string> WrapText(std::string_view text, int columns);

// Line 24 blanked in blue with `text` (UTF-8) from column 2 in yellow,
// shortened at a word boundary to fit, ending in "... " and `whereAll`
// (where the whole text is shown) when it does not; the window is left on
// line 24.
void ShowMessage(Console& console, std::string_view text, std::string_view whereAll = {});

// The same, leaving the window and the cursor where they were (for a message
// given while an entry is being typed).
void ShowMessageKeepingEntry(Console& console, std::string_view text,
                             std::string_view whereAll = {});

// The whole screen of a dialog: the shell's title bar on line 1, the help
// line, the box with its title in the double-line frame, and the window left
// inside the box.
void DrawDialogBox(ShellState& shell, std::string_view title, int left, int top, int right,
                   int bottom);

// A one-line field window from `left` to `right` on `row`, filled black on
// cyan; the window is left on it.
void FieldWindow(Console& console, int left, int row, int right);

}  // namespace tesslab
