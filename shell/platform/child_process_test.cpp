#include "shell/platform/child_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tesslab {
namespace {

TEST(SpawnLauncher, ArgumentsArriveUnchangedAndTheExitStatusComesBack) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tesslab_spawn_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto out = dir / "args.txt";
  SpawnLauncher launcher;
  // A blank, quotes and a dollar sign: no shell may have a go at them.
  const ChildResult result =
      launcher.Run({"/bin/sh", "-c", "printf '%s|' \"$@\" > \"$0\"; exit 3", out.string(),
                    "two words", "'quoted'", "$HOME"});
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exitStatus, 3);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "two words|'quoted'|$HOME|");
  std::filesystem::remove_all(dir);
}

TEST(SpawnLauncher, ChildrenStartInTheFolderGiven) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tesslab_spawn_folder_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  SpawnLauncher launcher(dir.string());
  EXPECT_EQ(launcher.Run({"/bin/sh", "-c", "pwd > here.txt"}).exitStatus, 0);
  std::ifstream in(dir / "here.txt");
  std::string here;
  std::getline(in, here);
  EXPECT_EQ(std::filesystem::canonical(here), std::filesystem::canonical(dir));
  EXPECT_FALSE(SpawnLauncher((dir / "missing").string()).Run({"/bin/true"}).started);
  std::filesystem::remove_all(dir);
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
