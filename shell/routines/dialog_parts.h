// Pieces shared by the shell's dialogs and screens: the message on line 24
// and the frame of a dialog with its help line.
#pragma once

#include <string_view>

#include "shell/menu/shell_state.h"

namespace tesslab {

// Line 24 blanked in blue with `text` from column 2 in yellow; the window is
// left on line 24.
void ShowMessage(Console& console, std::string_view text);

// The same, leaving the window and the cursor where they were (for a message
// given while an entry is being typed).
void ShowMessageKeepingEntry(Console& console, std::string_view text);

// Help line, the box with its title in the double-line frame, and the window
// left inside the box.
void DrawDialogBox(ShellState& shell, std::string_view title, int left, int top, int right,
                   int bottom);

// A one-line field window from `left` to `right` on `row`, filled black on
// cyan; the window is left on it.
void FieldWindow(Console& console, int left, int row, int right);

}  // namespace tesslab
