// Around child programs: the run chain after a dialog, the program lookup with
// its " not found" message, the F2 command prompt, the F3 utilities runner and
// the one-line hand-off file.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "shell/menu/shell_state.h"

namespace tesslab {

// A failure the shell cannot go on after (the hand-off file cannot be
// written); the program ends with a report.
class FatalShellError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Name without its last four characters, then ".GR$".
std::string PlotFileName(const std::string& name);

// True when the file can be opened for reading and writing and closed again.
bool FileExists(const FileSystem& files, const std::string& name);

// `name` as a full path: the current folder put in front of a relative name.
std::string ExpandFileName(const Environment& environment, const std::string& name);

// The program file: the expanded name when that file exists, else the first
// folder of PATH (":"-separated) holding `name` as given, else nothing.
std::optional<std::string> FindProgram(const Environment& environment, const FileSystem& files,
                                       const std::string& name);
// Only the PATH part of FindProgram (a name holding a "/" is not looked up).
std::optional<std::string> FindOnPath(const Environment& environment, const FileSystem& files,
                                      const std::string& name);

// "<name> not found" in at most `width` columns: the front of a longer name
// gives way to "...", so that what is missing and " not found" always show.
std::string NotFoundText(const std::string& name, std::size_t width = 80);

// FindProgram with its report on line 24: "<expanded name> not found" with a
// beep, or line 24 blanked and the window set to the given rectangle. `name`
// comes back expanded; the text attribute is 0x5F on return.
void LocateProgram(ShellState& shell, int left, int top, int right, int bottom,
                   std::string& found, std::string& name);

// The command interpreter: COMSPEC, else SHELL, else /bin/sh.
std::string CommandInterpreter(const Environment& environment);

// Runs one command line through the command interpreter with the terminal
// handed over; `pausePrompt` (when not empty) is shown after it and waits for
// a key, or for Enter with `wholeLine`.
void RunCommandLine(ShellState& shell, const std::string& line, const std::string& pausePrompt,
                    bool wholeLine);

void DosCommand(ShellState& shell);
void RunUtility(ShellState& shell);

// Replaces the content of the hand-off file with `text` and CR LF; throws
// FatalShellError when that fails.
void WriteHandoffLine(FileSystem& files, const std::string& text);

// From a dialog's program name to the next menu cycle.
void RunChain(ShellState& shell);

}  // namespace tesslab
