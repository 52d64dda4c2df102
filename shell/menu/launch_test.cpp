#include "shell/menu/launch.h"

#include <gtest/gtest.h>

#include "shell/menu/shell_test_support.h"

namespace tesslab {
namespace {

using testing::HeadlessShell;

TEST(PlotFileName, ReplacesTheLastFourCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"FOLMIRA.EXE", "FOLMIRA.GR$"}, {"X.EXE", "X.GR$"}, {"ABCD", ".GR$"},
      {"ABC", ".GR$"},                {"", ".GR$"},       {"plot.bin", "plot.GR$"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(PlotFileName(name), expected) << name;
}

TEST(FileExists, OnlyFilesThatOpenForReadingAndWriting) {
  // In memory, so that the read-only file counts as absent even for root.
  MemoryFileSystem files;
  files.AddFile("data.txt", "x");
  files.AddFolder("folder");
  files.AddFile("readonly.txt", "x", {.writable = false});
  files.AddFile("locked.txt", "x", {.readable = false});
  EXPECT_TRUE(FileExists(files, "data.txt"));
  EXPECT_TRUE(FileExists(files, "/data/data.txt"));
  EXPECT_FALSE(FileExists(files, ""));
  EXPECT_FALSE(FileExists(files, "missing.txt"));
  EXPECT_FALSE(FileExists(files, "folder"));
  EXPECT_FALSE(FileExists(files, "readonly.txt"));
  EXPECT_FALSE(FileExists(files, "locked.txt"));
}

TEST(LocateProgram, CurrentFolderThenPathThenNotFound) {
  HeadlessShell h;
  h.files.AddFile("/bin1/other", "");
  h.files.AddFile("/bin2/ORBEK.EXE", "");
  h.files.AddFile("/bin3/ORBEK.EXE", "");
  h.files.AddFolder("/bin1/NORDAX.EXE");  // a folder, not a program
  h.files.AddFile("/bin2/NORDAX.EXE", "");
  h.files.AddFile("bin3/ORBEK.EXE", "");
  h.environment.variables["PATH"] = "/bin1::/bin2/:/bin3";
  struct Case {
    std::string name;
    std::string found;
  };
  const Case cases[] = {
      {"ORBEK.EXE", "/bin2/ORBEK.EXE"},  // no doubled "/" after "bin2/"
      {"NORDAX.EXE", "/bin2/NORDAX.EXE"},
      {"bin3/ORBEK.EXE", "/data/bin3/ORBEK.EXE"},  // relative: expanded, not on PATH
      {"bin2/ORBEK.EXE", ""},
      {"WEMBLO.EXE", ""},
  };
  for (const Case& c : cases) {
    std::string found = "junk";
    std::string name = c.name;
    LocateProgram(h.shell, 10, 5, 70, 20, found, name);
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(name, "/data/" + c.name);
    EXPECT_EQ(h.console.TextAttr(), 0x5F);
  }
  h.files.AddFile("ORBEK.EXE", "");
  EXPECT_EQ(FindProgram(h.environment, h.files, "ORBEK.EXE"), "/data/ORBEK.EXE");
  EXPECT_EQ(FindOnPath(h.environment, h.files, "ORBEK.EXE"), "/bin2/ORBEK.EXE");
}

TEST(NotFoundText, ALongNameGivesWayAtItsFront) {
  EXPECT_EQ(NotFoundText("/data/ORBEK.EXE"), "/data/ORBEK.EXE not found");
  const std::string folder = "/" + std::string(90, 'f');
  const std::string text = NotFoundText(folder + "/ORBEK.EXE");
  EXPECT_EQ(text.size(), 80u);
  EXPECT_EQ(text.substr(0, 4), "...f");
  EXPECT_TRUE(text.ends_with("f/ORBEK.EXE not found")) << text;
  EXPECT_EQ(NotFoundText(std::string(70, 'x'), 80), std::string(70, 'x') + " not found");
  EXPECT_EQ(NotFoundText(std::string(70, 'x'), 66), "..." + std::string(53, 'x') + " not found");
}

class LocateProgramTest : public ::testing::Test {
 protected:
  HeadlessShell h;
};

TEST_F(LocateProgramTest, MissingProgramIsNamedOnLine24WithABeep) {
  std::string found;
  std::string name = "ORBEK.EXE";
  LocateProgram(h.shell, 10, 5, 70, 20, found, name);
  const std::string message = "/data/ORBEK.EXE not found";
  EXPECT_EQ(RowText(h.console.Cells(), 24, 1, static_cast<int>(message.size())), message);
  EXPECT_EQ(RowAttrs(h.console.Cells(), 24), std::vector<std::uint8_t>(80, 0x9E));
  EXPECT_EQ(h.terminal.Tones(), (std::vector<ToneRecord>{{500, 25}}));
  EXPECT_EQ(h.console.CurrentWindow(), (Window{1, 24, 80, 24}));
}

TEST_F(LocateProgramTest, FoundProgramBlanksLine24AndSetsTheWindow) {
  h.files.AddFile("ORBEK.EXE", "");
  std::string found;
  std::string name = "ORBEK.EXE";
  LocateProgram(h.shell, 10, 5, 70, 20, found, name);
  EXPECT_EQ(RowAttrs(h.console.Cells(), 24), std::vector<std::uint8_t>(80, 0x11));
  EXPECT_EQ(h.console.CurrentWindow(), (Window{10, 5, 70, 20}));
  EXPECT_TRUE(h.terminal.Tones().empty());
}

TEST(CommandInterpreter, ComspecThenShellThenBinSh) {
  FixedEnvironment env;
  EXPECT_EQ(CommandInterpreter(env), "/bin/sh");
  env.variables["SHELL"] = "/bin/bash";
  EXPECT_EQ(CommandInterpreter(env), "/bin/bash");
  env.variables["COMSPEC"] = "/usr/bin/dash";
  EXPECT_EQ(CommandInterpreter(env), "/usr/bin/dash");
  env.variables["COMSPEC"] = "";
  EXPECT_EQ(CommandInterpreter(env), "/bin/bash");
}

class DosCommandTest : public ::testing::Test {
 protected:
  DosCommandTest() {
    h.console.SetTextAttr(0x1E);
    h.console.SetCursorShape(0x0607);
    h.shell.shellCursor.Hide();
  }
  HeadlessShell h;
};

TEST_F(DosCommandTest, RunsEachLineThroughTheInterpreterUntilAnEmptyLine) {
  h.environment.variables["SHELL"] = "/bin/bash";
  h.launcher.onRun = [&](const std::vector<std::string>&) {
    EXPECT_TRUE(h.terminal.Suspended());
    // The child gets a cleared screen, white on black.
    EXPECT_EQ(RowText(h.terminal.Shown(), 24), std::string(80, ' '));
    EXPECT_EQ(RowAttrs(h.terminal.Shown(), 1), std::vector<std::uint8_t>(80, 0x0F));
  };
  h.terminal.Type("ls -l \"my file\"\r");
  h.terminal.Type("x");  // the key that ends the look at the output
  h.terminal.Type("echo $HOME\r");
  h.terminal.Type("x");
  h.terminal.Type("\r");
  DosCommand(h.shell);
  EXPECT_EQ(h.launcher.runs, (std::vector<std::vector<std::string>>{
                                 {"/bin/bash", "-c", "ls -l \"my file\""},
                                 {"/bin/bash", "-c", "echo $HOME"}}));
  EXPECT_EQ(h.terminal.Pauses().size(), 2u);
  EXPECT_FALSE(h.terminal.Suspended());
  EXPECT_EQ(h.console.TextAttr(), 0x1E);
  EXPECT_EQ(h.console.CursorShape(), kHiddenCursorShape);
  EXPECT_EQ(h.terminal.KeysLeft(), 0u);
}

TEST_F(DosCommandTest, EmptyLineReturnsAtOnce) {
  h.terminal.Type("\r");
  DosCommand(h.shell);
  // The prompt was on line 24 while the line was read, with the cursor shown.
  EXPECT_EQ(RowText(h.terminal.Shown(), 24, 1, 46),
            "Type a DOS command (or press Enter to return):");
  EXPECT_EQ(h.terminal.ShownCursor().column, 47);
  EXPECT_TRUE(h.launcher.runs.empty());
  EXPECT_EQ(h.console.TextAttr(), 0x1E);
  EXPECT_EQ(h.console.CursorShape(), kHiddenCursorShape);
  EXPECT_EQ(h.terminal.ShownCursor().shape, 0x0607);
}

TEST_F(DosCommandTest, ALineLongerThanTheTailAllowsIsNotTakenPastIt) {
  // "/C" and the line make at most 79 characters: typing stops at 77, so
  // nothing typed is ever dropped from a command that runs.
  h.terminal.Type(std::string(80, 'a') + "\rx\r");
  DosCommand(h.shell);
  ASSERT_EQ(h.launcher.runs.size(), 1u);
  EXPECT_EQ(h.launcher.runs[0][2], std::string(77, 'a'));
}

TEST(RunUtility, EmptyTailShowsAndHidesNothing) {
  HeadlessShell h;
  h.console.SetCursorShape(0x0D0E);
  RunUtility(h.shell);
  EXPECT_EQ(h.routines.calls, std::vector<std::string>{"ChooseUtility"});
  EXPECT_TRUE(h.launcher.runs.empty());
  EXPECT_EQ(h.console.CursorShape(), 0x0D0E);
}

TEST(RunUtility, RunsTheTailAndPausesWhenAsked) {
  for (bool pause : {false, true}) {
    HeadlessShell h;
    h.routines.utilityTail = "ls -l";
    h.routines.utilityPause = pause;
    if (pause) h.terminal.Type("typed\r");
    RunUtility(h.shell);
    EXPECT_EQ(h.launcher.runs, (std::vector<std::vector<std::string>>{{"/bin/sh", "-c", "ls -l"}}));
    EXPECT_EQ(h.terminal.Pauses(),
              pause ? std::vector<std::string>{" Press Enter"} : std::vector<std::string>{});
    EXPECT_EQ(h.console.CursorShape(), kHiddenCursorShape);
    EXPECT_EQ(h.terminal.KeysLeft(), 0u);
  }
}

TEST(WriteHandoffLine, ReplacesTheWholeFile) {
  MemoryFileSystem files;
  files.AddFile(kHandoffFile, "a much longer earlier content\r\nsecond line\r\n");
  WriteHandoffLine(files, "map.dat");
  EXPECT_EQ(files.Content(kHandoffFile), "map.dat\r\n");
}

TEST(WriteHandoffLine, ARefusedWriteIsFatal) {
  MemoryFileSystem refusing;
  refusing.RefuseWrites(kHandoffFile);  // a full disk
  MemoryFileSystem readOnly;
  readOnly.AddFile(kHandoffFile, "old\r\n", {.writable = false});
  MemoryFileSystem folder;
  folder.AddFolder(kHandoffFile);
  for (MemoryFileSystem* files : {&refusing, &readOnly, &folder}) {
    EXPECT_THROW(WriteHandoffLine(*files, "x"), FatalShellError);
  }
  EXPECT_EQ(readOnly.Content(kHandoffFile), "old\r\n");
}

struct ChainCase {
  const char* what;
  std::string program;
  bool plotFilePresent;
  std::vector<std::uint8_t> failures;
  std::vector<std::string> left;
  std::vector<std::string> calls;
  int wipeSteps;  // delays recorded: 40 for a kind 2 wipe, 22 for kind 1
};

TEST(RunChain, FromTheDialogsProgramToTheNextMenuCycle) {
  const ChainCase cases[] = {
      {"kalvor, then the wipe", "KALVOR.EXE", true, {}, {}, {"RunAnalysis KALVOR.EXE option 1"}, 40},
      {"a failed run returns at once", "WEMBLO.EXE", true, {1}, {}, {"RunAnalysis WEMBLO.EXE option 1"}, 0},
      {"the plot step after WEMBLO", "WEMBLO.EXE", true, {0, 0}, {},
       {"RunAnalysis WEMBLO.EXE option 1", "RunAnalysis FOLMIRA.EXE option 0", "TransitionHook"}, 40},
      {"no plot file: what RunAnalysis left runs again", "WEMBLO.EXE", false, {}, {"WEMBLO.EXE", ""},
       {"RunAnalysis WEMBLO.EXE option 1", "RunAnalysis WEMBLO.EXE option 1"}, 22 + 22 + 40},
      {"a failed plot run ends the chain", "NORDAX.EXE", true, {0, 1}, {},
       {"RunAnalysis NORDAX.EXE option 1", "RunAnalysis FOLMIRA.EXE option 0", "TransitionHook"},
       22 + 40},
      {"no plot step after ORBEK", "ORBEK.EXE", true, {}, {"ORBEK.EXE"}, {"RunAnalysis ORBEK.EXE option 1"}, 40},
  };
  for (const ChainCase& c : cases) {
    HeadlessShell h;
    if (c.plotFilePresent) h.files.AddFile("FOLMIRA.GR$", "graph");
    h.console.SetCursorShape(0x0607);
    h.shell.runOption = 1;
    h.shell.chosenProgram = c.program;
    h.routines.runFailures = c.failures;
    h.routines.leftAfterRun = c.left;
    RunChain(h.shell);
    EXPECT_EQ(h.routines.calls, c.calls) << c.what;
    EXPECT_EQ(static_cast<int>(h.terminal.Delays().size()), c.wipeSteps) << c.what;
    EXPECT_EQ(h.shell.lastProgram, c.program) << c.what;
  }
}

TEST(RunChain, CursorIsHiddenAgainAfterASuccessfulPlotRun) {
  HeadlessShell h;
  h.files.AddFile("FOLMIRA.GR$", "graph");
  h.console.SetCursorShape(0x0607);
  h.shell.chosenProgram = "NORDAX.EXE";
  RunChain(h.shell);
  EXPECT_EQ(h.shell.plotDataFile, "FOLMIRA.GR$");
  EXPECT_EQ(h.console.CursorShape(), kHiddenCursorShape);
}

}  // namespace
}  // namespace tesslab
