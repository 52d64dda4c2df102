// Starting child programs and reading the process environment, behind small
// interfaces so that tests can stand in for both.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tesslab {

struct ChildResult {
  bool started = false;  // false: the program could not be started at all
  int exitStatus = 0;    // exit status; 128 + signal number when a signal ended it
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts argv[0] (a path, or a name looked up on PATH) with the argument
  // vector as given and waits for it to end.
  virtual ChildResult Run(const std::vector<std::string>& argv) = 0;
};

// The real launcher: posix_spawn, never a shell string. While the child runs
// the shell ignores the terminal's interrupt and quit keys, which belong to the
// child, and passes a hang-up or termination request on to it, ending itself
// by that signal when the child has ended (see ending_signals.h); the child
// starts with the default handling of every signal. With a folder given,
// children start there instead of in the current folder (the shell's own
// folder never changes).
class SpawnLauncher : public Launcher {
 public:
  explicit SpawnLauncher(std::string folder = {}) : folder_(std::move(folder)) {}
  ChildResult Run(const std::vector<std::string>& argv) override;

 private:
  std::string folder_;
};

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> Get(std::string_view name) const = 0;
  // Absolute path of the current folder.
  virtual std::string CurrentDirectory() const = 0;
  // Folder that holds the running shell program.
  virtual std::string ProgramDirectory() const = 0;
};

class ProcessEnvironment : public Environment {
 public:
  std::optional<std::string> Get(std::string_view name) const override;
  std::string CurrentDirectory() const override;
  std::string ProgramDirectory() const override;
};

// A fixed environment, for tests.
class FixedEnvironment : public Environment {
 public:
  std::map<std::string, std::string, std::less<>> variables;
  std::string currentDirectory = "/";
  std::string programDirectory = "/";

  std::optional<std::string> Get(std::string_view name) const override;
  std::string CurrentDirectory() const override { return currentDirectory; }
  std::string ProgramDirectory() const override { return programDirectory; }
};

}  // namespace tesslab
