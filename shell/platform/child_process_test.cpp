#include "shell/platform/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "shell/platform/ending_signals.h"
#include "tests/support/scratch_folder.h"

namespace tesslab {
namespace {

TEST(SpawnLauncher, ArgumentsArriveUnchangedAndTheExitStatusComesBack) {
  suite::support::ScratchFolder scratch;
  const std::string out = scratch.Path("args.txt");
  SpawnLauncher launcher;
  // A blank, quotes and a dollar sign: no shell may have a go at them.
  const ChildResult result =
      launcher.Run({"/bin/sh", "-c", "printf '%s|' \"$@\" > \"$0\"; exit 3", out, "two words",
                    "'quoted'", "$HOME"});
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(scratch.Read("args.txt"), "two words|'quoted'|$HOME|");
}

TEST(SpawnLauncher, ChildrenStartInTheFolderGiven) {
  suite::support::ScratchFolder scratch;
  SpawnLauncher launcher(scratch.path().string());
  EXPECT_EQ(launcher.Run({"/bin/sh", "-c", "pwd -P > here.txt"}).exitStatus, 0);
  EXPECT_EQ(scratch.Read("here.txt"), std::filesystem::canonical(scratch.path()).string() + "\n");
  EXPECT_FALSE(SpawnLauncher(scratch.Path("missing")).Run({"/bin/true"}).started);
}

TEST(SpawnLauncher, AMissingProgramIsNotStarted) {
  SpawnLauncher launcher;
  EXPECT_FALSE(launcher.Run({"/nonexistent/program"}).started);
  EXPECT_FALSE(launcher.Run({}).started);
}

// The terminal's interrupt key belongs to the child: the shell lives on. A
// hang-up or termination request reaches the child, and the shell ends by it
// once the child has ended.
TEST(SpawnLauncher, EndingSignalsWhileAChildRuns) {
  struct Case {
    const char* signal;
    int endsBy;  // 0: the shell lives on
    std::string childSaw;
  };
  const Case cases[] = {
      {"TERM", SIGTERM, "TERM\n"},
      {"HUP", SIGHUP, "HUP\n"},
      {"INT", 0, ""},
      {"QUIT", 0, ""},
  };
  for (const Case& c : cases) {
    suite::support::ScratchFolder scratch;
    const std::string saw = scratch.Path("saw.txt");
    // The child sends the signal to the shell, then waits a little for what
    // is passed on to it.
    const auto run = [&] {
      TakeEndingSignals(-1, termios{}, -1, {});
      SpawnLauncher().Run({"/bin/sh", "-c",
                           "trap 'echo TERM > \"$0\"; exit 0' TERM; trap 'echo HUP > \"$0\"; exit 0' HUP; "
                           "kill -$1 $PPID; sleep 0.3",
                           saw, c.signal});
      std::_Exit(0);
    };
    if (c.endsBy != 0) {
      EXPECT_EXIT(run(), ::testing::KilledBySignal(c.endsBy), "") << c.signal;
    } else {
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "") << c.signal;
    }
    EXPECT_EQ(std::filesystem::exists(saw) ? scratch.Read("saw.txt") : "", c.childSaw) << c.signal;
  }
}

TEST(FixedEnvironment, VariablesAndFolders) {
  FixedEnvironment env;
  env.variables["PATH"] = "/a:/b";
  EXPECT_EQ(env.Get("PATH"), "/a:/b");
  EXPECT_FALSE(env.Get("COMSPEC").has_value());
}

TEST(ProcessEnvironment, ProgramDirectoryHoldsThisTest) {
  ProcessEnvironment env;
  EXPECT_TRUE(std::filesystem::is_directory(env.ProgramDirectory()));
  EXPECT_EQ(env.CurrentDirectory(), std::filesystem::current_path().string());
}

}  // namespace
}  // namespace tesslab
