// The dialog of the suite's other analysis programs (one input file, handed
// over in "TESLVW.TM$"), and the pieces that every dialog is drawn with.
#include <algorithm>

#include "common/text.h"
#include "shell/menu/launch.h"
#include "shell/platform/keys.h"
#include "shell/routines/dialog_parts.h"
#include "shell/routines/shell_routines.h"
#include "shell/screen/effects.h"
#include "shell/screen/fields.h"
#include "shell/screen/window_output.h"

namespace tesslab {
namespace {

constexpr std::uint8_t kBoxText = 0x1F;
constexpr std::uint8_t kBoxKey = 0x1E;
constexpr std::uint8_t kFieldAttr = 0x30;
constexpr std::uint8_t kTitleBar = 0x70;

enum class Confirmation { kStart, kEdit, kCancel, kRedraw };

// Line 24 asks what to do with the values on the screen.
Confirmation Confirm(ShellState& shell, const std::string& question) {
  Console& console = shell.console;
  ShowMessage(console, question);
  for (;;) {
    const Key key = console.ReadKeyEvent();
    if (key.extended) {
      if (key.code == key::kF2) {
        shell.DosCommand();
        return Confirmation::kRedraw;
      }
      if (key.code == key::kF3) {
        shell.RunUtility();
        return Confirmation::kRedraw;
      }
    } else if (key.code == key::kEnter) {
      return Confirmation::kStart;
    } else if (key.code == key::kEsc) {
      return Confirmation::kCancel;
    } else if (key.code == 'E' || key.code == 'e') {
      return Confirmation::kEdit;
    }
    Beep(console);
  }
}

}  // namespace

void DrawTitleBar(Console& console, std::string_view text) {
  console.SetWindow(1, 1, 80, 1);
  FillWindow(console, ' ', kTitleBar);
  PutUnicodeText(console, 2, 1, text, kTitleBar);
}

namespace {

// The bytes of the longest start of `text` that ends between words and takes
// at most `columns`; a first word longer than that is cut where it must be.
std::size_t WordCut(std::string_view text, int columns) {
  std::size_t end = 0;
  std::size_t between = 0;
  int shown = 0;
  for (const Glyph& glyph : LayOutText(text)) {
    if (shown + glyph.width > columns) break;
    shown += glyph.width;
    end += glyph.bytes;
    if (end == text.size() || text[end] == ' ') between = end;
  }
  return between == 0 ? end : between;
}

}  // namespace

std::string FitMessage(std::string_view text, int columns, std::string_view more) {
  if (TextColumns(text) <= columns) return std::string(text);
  std::string_view kept = text.substr(0, WordCut(text, columns - TextColumns(more)));
  while (!kept.empty() && (kept.back() == ' ' || kept.back() == ',' || kept.back() == ';')) {
    kept.remove_suffix(1);
  }
  return std::string(kept) + std::string(more);
}

std::vector<std::string> WrapText(std::string_view text, int columns) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t cut = std::max<std::size_t>(1, WordCut(text, columns));
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return lines;
}

namespace {

void PutMessage(Console& console, std::string_view text, std::string_view whereAll) {
  const std::string more = whereAll.empty() ? " ..." : " ... " + std::string(whereAll);
  PutUnicodeText(console, 2, 1, FitMessage(text, kMessageColumns, more), kBoxKey);
}

}  // namespace

void ShowMessage(Console& console, std::string_view text, std::string_view whereAll) {
  ClearMessageLine(console);
  PutMessage(console, text, whereAll);
}

void ShowMessageKeepingEntry(Console& console, std::string_view text, std::string_view whereAll) {
  const Window saved = console.CurrentWindow();
  console.SetWindowKeepCursor(1, 24, 80, 24);
  FillWindow(console, ' ', 0x11);
  PutMessage(console, text, whereAll);
  console.SetWindowKeepCursor(saved.left, saved.top, saved.right, saved.bottom);
}

void DrawDialogBox(ShellState& shell, std::string_view title, int left, int top, int right,
                   int bottom) {
  Console& console = shell.console;
  DrawTitleBar(console, kShellTitle);
  ShowHelpLine(console, shell.monoDisplay != 0);
  console.SetWindow(left, top, right, bottom);
  FillWindow(console, ' ', kBoxText);
  DrawFramedBox(console, title, shell.doubleLineFrame, kBoxKey, kBoxText);
}

void FieldWindow(Console& console, int left, int row, int right) {
  console.SetWindow(left, row, right, row);
  FillWindow(console, ' ', kFieldAttr);
}

void ShellRoutines::AnalysisDialog(ShellState& shell, int kind, std::string& chosenProgram) {
  Console& console = shell.console;
  chosenProgram.clear();
  const std::string program = AnalysisProgramOfKind(kind);
  if (program.empty()) return;
  const char* what = kind == 1 ? (shell.dialogMode == 1 ? "Sampling of the mapped point pattern"
                                                        : "Pattern analysis of plot samples")
                     : kind == 2 ? "Pattern analysis with graph output"
                     : kind == 3 ? "Analysis of species associations"
                                 : "Analysis of species by plots matrices";
  std::string inputFile;
  int resumeAt = 1;
  std::string pending;
  for (;;) {
    DrawDialogBox(shell, " " + std::string(what) + " ", 6, 6, 75, 14);
    PutText(console, 3, 2, "Program: " + program.substr(0, program.size() - 4), kBoxText);
    PutText(console, 3, 4, "Input file:", kBoxText);
    if (!pending.empty()) {
      ShowMessage(console, pending);
      pending.clear();
    }
    FieldWindow(console, 21, 10, 73);
    int status = kFieldDone;
    TextField(shell.Fields(), 1, resumeAt, status, inputFile);
    if (status == kFieldCancelled) return;
    if (status == kFieldInterrupted) continue;
    const std::string name(suite::TrimBlanks(inputFile));
    const Confirmation answer =
        Confirm(shell, "Enter: run " + program + "   E: edit   Esc: cancel");
    if (answer == Confirmation::kCancel) return;
    if (answer == Confirmation::kEdit || name.empty()) {
      if (name.empty() && answer == Confirmation::kStart) pending = "Please give the input file";
      resumeAt = 1;
      continue;
    }
    if (answer == Confirmation::kRedraw) {
      resumeAt = 2;
      continue;
    }
    if (!shell.files.CanOpen(name, Access::kRead)) {
      Beep(console);
      pending = name + " not found";
      resumeAt = 1;
      continue;
    }
    // The program finds its input file in the hand-off file.
    WriteHandoffLine(shell.files, name);
    chosenProgram = program;
    return;
  }
}

}  // namespace tesslab
