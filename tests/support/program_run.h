// Starts a program with an argument vector (never through a shell), feeds
// its standard input, waits for it and captures what it left: the exit
// status, standard output and error, and the files of its folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace suite::support {

struct ProgramRun {
  std::string program;                        // a path, or a bare name looked up on PATH
  std::vector<std::string> args = {};         // the arguments after the program's name
  std::filesystem::path folder = {};          // the child's current folder; empty: this process's
  std::string keyboard = {};                  // standard input (empty: at its end at once)
  std::vector<std::string> environment = {};  // NAME=VALUE set for the child over this process's
};

struct ProgramResult {
  int status = -1;  // exit status; -1 when a signal ended the program
  int signal = 0;   // the signal that ended it, or 0
  std::string out, err;
  // After a run with a folder: every plain file left in it, by name, and
  // the names of the folders in it.
  std::map<std::string, std::string> files;
  std::vector<std::string> folders;
  double seconds = 0;  // from the start of the program to its end
  // Its largest resident size, in KiB. The child starts as a copy of this
  // process, so a figure below this process's resident size at the start
  // cannot show.
  long peak_kib = 0;
};

// Throws std::runtime_error when the program cannot be started.
ProgramResult RunProgram(const ProgramRun& run);

}  // namespace suite::support
