// The shell's own screen routines: the main menu, the dialogs, the start of
// an analysis program, the help and files screens, the utilities menu and the
// notice for keys a screen does not handle.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/menu/shell_state.h"
#include "shell/routines/parameter_file.h"

namespace tesslab {

class ShellRoutines : public ScreenRoutines {
 public:
  void DrawMainMenu(ShellState& shell) override;
  void AnalysisDialog(ShellState& shell, int kind, std::string& chosenProgram) override;
  void IndividualCentredDialog(ShellState& shell, std::string& chosenProgram) override;
  void RunAnalysis(ShellState& shell, std::string& name, std::uint8_t& runFailed,
                   std::uint8_t& option) override;
  void F1Screen(ShellState& shell) override;
  void F4Screen(ShellState& shell) override;
  void TransitionHook(ShellState& shell) override;
  void ChooseUtility(ShellState& shell, std::string& tail, bool& pause) override;
  void MenuNotice(ShellState& shell) override;

 private:
  // Set when a program was not found: its message on line 24 stays on the
  // main menu that follows. Every other line 24 is cleared with the menu.
  bool keepMessageLine_ = false;
};

// The editor that F3 opens SAMP.ST$ with: $VISUAL, else $EDITOR, else nano
// when it is on PATH, else vi.
std::string ChooseEditor(const Environment& environment, const FileSystem& files);

// The program file of an analysis: "KALVOR.EXE" is the kalvor program beside
// the shell, else on PATH; any other name is looked up as given, then in lower
// case without ".EXE".
std::optional<std::string> AnalysisProgramPath(const Environment& environment,
                                               const FileSystem& files, const std::string& name);

// The analysis program name that each AnalysisDialog kind hands back.
std::string AnalysisProgramOfKind(int kind);

// The parameters of an existing "SAMP.ST$" in the current folder, with the
// notes of ParseParameterFile.
std::optional<RunParameters> ReadParameterFile(const FileSystem& files,
                                               std::vector<std::string>* notes = nullptr);

// The whole text of "SAMP.ST$", or nothing when it cannot be read.
std::optional<std::string> ParameterFileText(const FileSystem& files);

// A text quoted for a POSIX shell command line.
std::string ShellQuoted(const std::string& text);

// Shows the lines of a text file page by page in rows 2-23 (PgUp, PgDn,
// arrows, Home, End; Esc returns).
void PageTextLines(ShellState& shell, const std::string& heading,
                   const std::vector<std::string>& lines);

}  // namespace tesslab
