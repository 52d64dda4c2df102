// Everything the menu shell keeps while it runs, passed explicitly to every
// part of it: the console and the outside world, the state of the menu cycle
// and run chain, and the screen routines.
#pragma once

#include <cstdint>
#include <string>

#include "shell/platform/child_process.h"
#include "shell/platform/console.h"
#include "shell/platform/file_system.h"
#include "shell/screen/cursor.h"
#include "shell/screen/fields.h"
#include "shell/screen/frames.h"

namespace tesslab {

class ScreenRoutines;

inline constexpr const char* kKalvorProgram = "KALVOR.EXE";
inline constexpr const char* kPlotProgram = "FOLMIRA.EXE";
inline constexpr const char* kHandoffFile = "TESLVW.TM$";
inline constexpr const char* kParameterFile = "SAMP.ST$";

struct ShellState : FieldInterruptions {
  ShellState(Console& screen, Launcher& programs, Environment& process, FileSystem& fileSystem,
             ScreenRoutines& screenRoutines)
      : console(screen),
        launcher(programs),
        environment(process),
        files(fileSystem),
        routines(screenRoutines),
        shellCursor(screen) {}

  // F2 and F3 in a form field.
  void DosCommand() override;
  void RunUtility() override;

  EntryContext Entry() { return EntryContext{console, shellCursor, monoDisplay != 0}; }
  FieldContext Fields() { return FieldContext{Entry(), *this}; }

  Console& console;
  Launcher& launcher;
  Environment& environment;
  FileSystem& files;
  ScreenRoutines& routines;

  std::string chosenProgram;
  std::string lastProgram;
  std::string plotProgram;
  std::string plotDataFile;
  std::uint8_t runFailed = 0;
  std::uint8_t runOption = 0;
  std::uint8_t samplingOption = 0;
  std::int16_t dialogMode = 0;
  char lastKey = 0;
  std::uint8_t startAttr = 0;
  int monoDisplay = 0;
  FrameSet blockFrame;
  FrameSet doubleLineFrame;
  FrameSet lineFrame;
  CursorKeeper shellCursor;
};

// The routines that draw the menus and dialogs and start the analysis
// programs. Only this interface is fixed; the shell's own set lives in
// shell/routines, and tests put scripted ones in their place.
class ScreenRoutines {
 public:
  virtual ~ScreenRoutines() = default;
  virtual void DrawMainMenu(ShellState& shell) = 0;
  // Kind 1 "ORBEK.EXE", 2 "NORDAX.EXE", 3 "TULVANE.EXE", 4 "WEMBLO.EXE".
  virtual void AnalysisDialog(ShellState& shell, int kind, std::string& chosenProgram) = 0;
  virtual void IndividualCentredDialog(ShellState& shell, std::string& chosenProgram) = 0;
  // Starts the program; `runFailed` non-zero when it failed or did not run.
  // What is left in `name` runs next when the chain goes on.
  virtual void RunAnalysis(ShellState& shell, std::string& name, std::uint8_t& runFailed,
                           std::uint8_t& option) = 0;
  virtual void F1Screen(ShellState& shell) = 0;
  virtual void F4Screen(ShellState& shell) = 0;
  virtual void TransitionHook(ShellState& shell) = 0;
  // `tail`: a command line for the command interpreter, empty for nothing;
  // `pause`: wait for Enter after it.
  virtual void ChooseUtility(ShellState& shell, std::string& tail, bool& pause) = 0;
  virtual void MenuNotice(ShellState& shell) = 0;
};

}  // namespace tesslab
