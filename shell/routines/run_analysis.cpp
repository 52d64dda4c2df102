#include "shell/menu/launch.h"
#include "shell/routines/shell_routines.h"
#include "shell/screen/effects.h"
#include "shell/screen/window_output.h"

namespace tesslab {

void ShellRoutines::RunAnalysis(ShellState& shell, std::string& name, std::uint8_t& runFailed,
                                std::uint8_t& option) {
  Console& console = shell.console;
  runFailed = 1;
  const auto path = AnalysisProgramPath(shell.environment, shell.files, name);
  if (!path) {
    // The " not found" report on line 24, with the beep.
    std::string found;
    std::string shown = name == kKalvorProgram ? std::string("kalvor") : name;
    const Window saved = console.CurrentWindow();
    LocateProgram(shell, saved.left, saved.top, saved.right, saved.bottom, found, shown);
    keepMessageLine_ = true;
    if (option == 0) {
      // The sampling run and the plotting run are followed by a wipe over
      // line 24, so the message waits for a key here.
      constexpr std::string_view kPressAKey = " - press a key";
      PutText(console, 1, 1, NotFoundText(shown, 80 - kPressAKey.size()) + std::string(kPressAKey),
              0x9E);
      console.ReadKeyEvent();
    }
    name.clear();
    return;
  }
  ShowWaitBox(console);
  console.Suspend();
  const ChildResult result = shell.launcher.Run({*path});
  // The program's console output stays on the terminal until a key is pressed.
  console.PauseAfterChild(" Press any key to return to TESSLAB", false);
  console.Resume();
  runFailed = (result.started && result.exitStatus == 0) ? 0 : 1;
  name.clear();  // the chain ends here
}

}  // namespace tesslab
