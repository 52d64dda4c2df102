#include "shell/menu/launch.h"

#include "shell/screen/effects.h"
#include "shell/screen/window_output.h"

namespace tesslab {
namespace {

// Program paths and command tails of the PC are limited to 79 characters.
constexpr std::size_t kMaxTail = 79;
// "/C" and the line together make the tail, so a line of more than 77
// characters could not be run as typed; the line input stops there instead
// of cutting off the end of a command.
constexpr std::size_t kMaxCommandLine = kMaxTail - 2;

constexpr const char* kPressAnyKey = " Press any key to return to TESSLAB";

bool IsProgramFile(const FileSystem& files, const std::string& path) {
  const auto info = files.Look(path);
  return info && info->kind != FileInfo::Kind::kFolder;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

std::string PlotFileName(const std::string& name) {
  if (name.size() < 4) return ".GR$";
  return name.substr(0, name.size() - 4) + ".GR$";
}

bool FileExists(const FileSystem& files, const std::string& name) {
  return !name.empty() && files.CanOpen(name, Access::kReadWrite);
}

std::string ExpandFileName(const Environment& environment, const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  return JoinPath(environment.CurrentDirectory(), name);
}

std::optional<std::string> FindProgram(const Environment& environment, const FileSystem& files,
                                       const std::string& name) {
  if (name.empty()) return std::nullopt;
  const std::string expanded = ExpandFileName(environment, name);
  if (IsProgramFile(files, expanded)) return expanded;
  return FindOnPath(environment, files, name);
}

std::optional<std::string> FindOnPath(const Environment& environment, const FileSystem& files,
                                      const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const std::string path = environment.Get("PATH").value_or("");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string folder = path.substr(start, end - start);
    if (!folder.empty()) {
      const std::string candidate = JoinPath(folder, name);
      if (IsProgramFile(files, candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string NotFoundText(const std::string& name, std::size_t width) {
  const std::string text = name + " not found";
  if (text.size() <= width || width < 3) return text;
  return "..." + text.substr(text.size() - (width - 3));
}

void LocateProgram(ShellState& shell, int left, int top, int right, int bottom,
                   std::string& found, std::string& name) {
  Console& console = shell.console;
  const std::string given = name;
  name = ExpandFileName(shell.environment, given);
  // A longer Linux path is kept whole: cut, it would name another file.
  found = FindProgram(shell.environment, shell.files, given).value_or("");
  console.SetWindow(1, 24, 80, 24);
  console.SetTextAttr(0x9E);
  console.ClearWindow();
  if (found.empty()) {
    Beep(console);
    PutText(console, 1, 1, NotFoundText(name), 0x9E);
  } else {
    FillWindow(console, ' ', 0x11);
    console.SetWindow(left, top, right, bottom);
  }
  console.SetTextAttr(0x5F);
}

std::string CommandInterpreter(const Environment& environment) {
  for (const char* variable : {"COMSPEC", "SHELL"}) {
    const auto value = environment.Get(variable);
    if (value && !value->empty()) return *value;
  }
  return "/bin/sh";
}

void RunCommandLine(ShellState& shell, const std::string& line, const std::string& pausePrompt,
                    bool wholeLine) {
  Console& console = shell.console;
  console.Suspend();
  shell.launcher.Run({CommandInterpreter(shell.environment), "-c", line});
  // The child's output stays on the terminal until the user has seen it:
  // the shell's screen, drawn again, would cover it at once.
  if (!pausePrompt.empty()) console.PauseAfterChild(pausePrompt, wholeLine);
  console.Resume();
}

void DosCommand(ShellState& shell) {
  Console& console = shell.console;
  const std::uint8_t savedAttr = console.TextAttr();
  shell.shellCursor.Show();
  for (;;) {
    console.SetWindow(1, 24, 80, 24);
    console.SetTextAttr(0x0F);
    console.WriteLine();
    console.Write("Type a DOS command (or press Enter to return):");
    console.SetWindow(47, 24, 80, 24);
    const std::string line = console.ReadLine(kMaxCommandLine);
    if (line.empty()) break;
    console.SetWindow(1, 1, 80, 25);
    console.SetTextAttr(0x0F);
    console.ClearWindow();
    const std::string tail = ("/C" + line).substr(0, kMaxTail);
    RunCommandLine(shell, tail.substr(2), kPressAnyKey, false);
    console.WriteLine();
  }
  console.SetTextAttr(savedAttr);
  shell.shellCursor.Hide();
}

void RunUtility(ShellState& shell) {
  std::string tail;
  bool pause = false;
  shell.routines.ChooseUtility(shell, tail, pause);
  if (tail.empty()) return;
  shell.shellCursor.Show();
  RunCommandLine(shell, tail, pause ? " Press Enter" : "", true);
  shell.shellCursor.Hide();
}

void ShellState::DosCommand() { tesslab::DosCommand(*this); }
void ShellState::RunUtility() { tesslab::RunUtility(*this); }

void WriteHandoffLine(FileSystem& files, const std::string& text) {
  if (const WriteOutcome written = files.Write(kHandoffFile, text + "\r\n"); !written) {
    throw FatalShellError(std::string("the hand-off file ") + kHandoffFile + " " + written.why);
  }
}

void RunChain(ShellState& shell) {
  for (;;) {
    shell.lastProgram = shell.chosenProgram;
    shell.routines.RunAnalysis(shell, shell.chosenProgram, shell.runFailed, shell.runOption);
    if (shell.runFailed != 0) return;
    if (shell.lastProgram != "WEMBLO.EXE" && shell.lastProgram != "NORDAX.EXE") {
      ScreenWipe(shell.console, 2, 1);
      return;
    }
    shell.plotProgram = kPlotProgram;
    shell.plotDataFile = PlotFileName(shell.plotProgram);
    if (FileExists(shell.files, shell.plotDataFile)) {
      shell.runOption = 0;
      shell.routines.RunAnalysis(shell, shell.plotProgram, shell.runFailed, shell.runOption);
      shell.routines.TransitionHook(shell);
      if (shell.runFailed == 0) {
        shell.shellCursor.Hide();
        ScreenWipe(shell.console, 2, 1);
        return;
      }
    }
    ScreenWipe(shell.console, 1, 1);
    if (shell.chosenProgram.empty()) {
      ScreenWipe(shell.console, 2, 1);
      return;
    }
  }
}

}  // namespace tesslab
