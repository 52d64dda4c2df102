#include "shell/platform/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>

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
