#include "shell/routines/shell_routines.h"

#include <gtest/gtest.h>

#include "shell/menu/launch.h"
#include "shell/menu/main_loop.h"
#include "shell/menu/shell_test_support.h"
#include "shell/platform/keys.h"

namespace tesslab {
namespace {

// The shell's own routines on the headless terminal; the data folder is
// "/data" and the shell program lies in "/programs", both in memory.
class RoutinesTest : public ::testing::Test {
 protected:
  RoutinesTest() {
    files.AddFolder("/programs");
    console.SetCursorShape(0x0607);
    shell.shellCursor.Hide();
    shell.lineFrame = kLineFrame;
    shell.doubleLineFrame = kDoubleLineFrame;
    shell.blockFrame = kBlockFrame;
  }

  std::string Screen() const {
    std::string text;
    for (const std::string& line : ScreenLines(terminal.Shown())) text += line + "\n";
    return text;
  }

  testing::HeadlessShellWith<ShellRoutines> h;
  HeadlessTerminal& terminal = h.terminal;
  Console& console = h.console;
  testing::RecordingLauncher& launcher = h.launcher;
  FixedEnvironment& environment = h.environment;
  MemoryFileSystem& files = h.files;
  ShellRoutines& routines = h.routines;
  ShellState& shell = h.shell;
};

constexpr MemoryFileSystem::Mode kProgram{.executable = true};

constexpr const char* kAllFields =
    "0\r1\r7\r1.5\r3\r0.5\r1\rMy title\rmap.dat\rrank.dat\rgraph.dat\rreport.txt\r";
constexpr const char* kWritten =
    "0 1 7 1.5 3 0.5\r\n1\r\nMy title\r\nmap.dat\r\nrank.dat\r\ngraph.dat\r\nreport.txt\r\n";

TEST_F(RoutinesTest, IndividualCentredDialogWritesTheParameterFile) {
  files.AddFile("map.dat", "0 10 0 10\n1 5 5\n");
  terminal.Type(kAllFields);
  terminal.Type("\r");  // confirm
  std::string chosen = "junk";
  routines.IndividualCentredDialog(shell, chosen);
  EXPECT_EQ(chosen, "KALVOR.EXE");
  EXPECT_EQ(files.Content(kParameterFile), kWritten);
  EXPECT_NE(Screen().find("Enter: run KALVOR with these values"), std::string::npos) << Screen();
  EXPECT_EQ(terminal.KeysLeft(), 0u);
}

TEST_F(RoutinesTest, IndividualCentredDialogOpensWithTheValuesOfAnExistingFile) {
  files.AddFile("map.dat", "0 10 0 10\n1 5 5\n");
  files.AddFile(kParameterFile, "0,1,7\n1.5 3 0.5\n1\nMy title\n  map.dat\nrank.dat\ngraph.dat\nreport.txt\n");
  terminal.Type("\r");
  std::string chosen;
  routines.IndividualCentredDialog(shell, chosen);
  EXPECT_EQ(chosen, "KALVOR.EXE");
  EXPECT_EQ(files.Content(kParameterFile), kWritten);
  const std::vector<std::string> lines = ScreenLines(terminal.Shown());
  EXPECT_EQ(RowText(terminal.Shown(), 7, 60, 64), " 1.50");
  EXPECT_EQ(RowText(terminal.Shown(), 6, 60, 62), "7  ");
  EXPECT_EQ(RowText(terminal.Shown(), 15, 5, 11), "map.dat");
}

TEST_F(RoutinesTest, ARefusedParameterFileIsNamedAndNothingRuns) {
  files.AddFile("map.dat", "0 10 0 10\n1 5 5\n");
  files.RefuseWrites(kParameterFile);  // a full disk or a read-only folder, even for root
  terminal.Type(kAllFields);
  terminal.Type("\r");     // confirm: the write is refused
  terminal.Type("\x1b");   // the values are shown again; Esc cancels
  std::string chosen = "junk";
  routines.IndividualCentredDialog(shell, chosen);
  EXPECT_EQ(chosen, "");
  EXPECT_EQ(files.Written(), std::vector<std::string>{"/data/SAMP.ST$"});
  EXPECT_FALSE(terminal.Tones().empty());
}

TEST_F(RoutinesTest, EscOnAnEmptyFieldCancelsTheDialog) {
  terminal.Type("0\r1\r\x1b");
  std::string chosen = "junk";
  routines.IndividualCentredDialog(shell, chosen);
  EXPECT_EQ(chosen, "");
  EXPECT_FALSE(files.Look(kParameterFile));
  EXPECT_TRUE(files.Written().empty());
}

TEST_F(RoutinesTest, F2InAFieldRunsACommandAndResumesThere) {
  files.AddFile("map.dat", "x");
  terminal.Type("4\r");
  terminal.PressExtended(key::kF2);  // in the IORD field
  terminal.Type("ls\rx\r");          // one command, a key after it, then back
  terminal.Type(std::string(kAllFields).substr(2));
  terminal.Type("\r");
  std::string chosen;
  routines.IndividualCentredDialog(shell, chosen);
  EXPECT_EQ(chosen, "KALVOR.EXE");
  EXPECT_EQ(launcher.runs, (std::vector<std::vector<std::string>>{{"/bin/sh", "-c", "ls"}}));
  EXPECT_EQ(files.Content(kParameterFile).value_or("").substr(0, 4), "4 1 ");
}

TEST_F(RoutinesTest, AProblemIsNamedOnLine24AndEditingResumesAtItsField) {
  files.AddFile("map.dat", "x");
  std::string keys = kAllFields;
  keys.replace(keys.find("map.dat"), 7, "nomap.dat");
  terminal.Type(keys);
  terminal.Type("\r");  // confirm: the data file is missing
  terminal.Type("map.dat\rrank.dat\rgraph.dat\rreport.txt\r\r");
  std::string chosen;
  routines.IndividualCentredDialog(shell, chosen);
  EXPECT_EQ(chosen, "KALVOR.EXE");
  EXPECT_EQ(files.Content(kParameterFile), kWritten);
  EXPECT_FALSE(terminal.Tones().empty());
}

TEST_F(RoutinesTest, RunAnalysisStartsKalvorBesideTheShell) {
  const std::string kalvor = "/programs/kalvor";
  files.AddFile(kalvor, "#!/bin/sh\n", kProgram);
  launcher.onRun = [&](const std::vector<std::string>&) {
    EXPECT_TRUE(terminal.Suspended());
    EXPECT_EQ(RowText(terminal.Shown(), 22, 36, 43), "\u2502 Wait \u2502");
  };
  for (int status : {0, 1}) {
    launcher.result = ChildResult{true, status};
    terminal.Type("x");
    std::string name = "KALVOR.EXE";
    std::uint8_t failed = 7;
    std::uint8_t option = 1;
    routines.RunAnalysis(shell, name, failed, option);
    EXPECT_EQ(failed, status == 0 ? 0 : 1);
    EXPECT_EQ(name, "");
    EXPECT_FALSE(terminal.Suspended());
  }
  EXPECT_EQ(launcher.runs, (std::vector<std::vector<std::string>>{{kalvor}, {kalvor}}));
  EXPECT_EQ(terminal.Pauses().size(), 2u);
  EXPECT_EQ(terminal.KeysLeft(), 0u);
}

TEST_F(RoutinesTest, RunAnalysisOfAMissingProgramSaysNotFound) {
  environment.variables["PATH"] = "/nothing";
  for (const std::string program : {"KALVOR.EXE", "ORBEK.EXE"}) {
    std::string name = program;
    std::uint8_t failed = 0;
    std::uint8_t option = 1;
    routines.RunAnalysis(shell, name, failed, option);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(name, "");
    const std::string shown = program == "KALVOR.EXE" ? "/data/kalvor" : "/data/ORBEK.EXE";
    EXPECT_EQ(RowText(console.Cells(), 24, 1, static_cast<int>(shown.size()) + 10),
              shown + " not found");
  }
  EXPECT_TRUE(launcher.runs.empty());
  EXPECT_EQ(terminal.Tones().size(), 2u);
  // Option 0 (sampling step, plotting program): a wipe follows, so the
  // message waits for a key.
  terminal.Type("x");
  std::string name = "FOLMIRA.EXE";
  std::uint8_t failed = 0;
  std::uint8_t option = 0;
  routines.RunAnalysis(shell, name, failed, option);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(terminal.KeysLeft(), 0u);
  EXPECT_NE(RowText(terminal.Shown(), 24).find("FOLMIRA.EXE not found - press a key"),
            std::string::npos);
}

TEST_F(RoutinesTest, ProgramLookup) {
  files.AddFile("/path/orbek", "", kProgram);
  files.AddFile("/path/kalvor", "", kProgram);
  files.AddFile("NORDAX.EXE", "");
  files.AddFile("kalvor", "", kProgram);  // not taken from the data folder
  environment.variables["PATH"] = "/path";
  EXPECT_EQ(AnalysisProgramPath(environment, files, "ORBEK.EXE"), "/path/orbek");
  EXPECT_EQ(AnalysisProgramPath(environment, files, "NORDAX.EXE"), "/data/NORDAX.EXE");
  EXPECT_EQ(AnalysisProgramPath(environment, files, "KALVOR.EXE"), "/path/kalvor");
  files.AddFile("/programs/kalvor", "");  // beside the shell, but not executable
  EXPECT_EQ(AnalysisProgramPath(environment, files, "KALVOR.EXE"), "/path/kalvor");
  files.AddFile("/programs/kalvor", "", kProgram);
  EXPECT_EQ(AnalysisProgramPath(environment, files, "KALVOR.EXE"), "/programs/kalvor");
  EXPECT_EQ(AnalysisProgramPath(environment, files, "WEMBLO.EXE"), std::nullopt);
}

TEST_F(RoutinesTest, AnalysisDialogAsksForTheInputFileAndHandsTheProgramBack) {
  files.AddFile("plots.dat", "x");
  const std::pair<int, std::string> kinds[] = {
      {1, "ORBEK.EXE"}, {2, "NORDAX.EXE"}, {3, "TULVANE.EXE"}, {4, "WEMBLO.EXE"}};
  for (const auto& [kind, program] : kinds) {
    terminal.Type("plots.dat\r\r");
    std::string chosen;
    routines.AnalysisDialog(shell, kind, chosen);
    EXPECT_EQ(chosen, program);
    EXPECT_EQ(files.Content(kHandoffFile), "plots.dat\r\n");
  }
  terminal.Type("\x1b");
  std::string chosen = "junk";
  routines.AnalysisDialog(shell, 4, chosen);
  EXPECT_EQ(chosen, "");
  terminal.Type("none.dat\r\r\x1b");  // a missing file is named, then Esc on the empty field
  routines.AnalysisDialog(shell, 4, chosen);
  EXPECT_EQ(chosen, "");
  EXPECT_EQ(terminal.KeysLeft(), 0u);
}

TEST_F(RoutinesTest, MainMenuShowsEveryKeyAndLeavesTheMessageLine) {
  console.SetWindow(1, 24, 80, 24);
  console.Write("message");
  routines.DrawMainMenu(shell);
  console.Flush();
  const std::string screen = Screen();
  for (const char* text : {" R ", " A ", " C ", " E ", " I ", "F1", "F2", "F3", "F4", "Esc",
                           "Alt+X", "ORBEK", "TULVANE", "KALVOR", "NORDAX", "WEMBLO"}) {
    EXPECT_NE(screen.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(RowText(console.Cells(), 24, 1, 7), "message");
}

TEST_F(RoutinesTest, UtilitiesGiveACommandLineAndRestoreTheScreen) {
  files.AddFile("notes.txt", "x");
  struct Case {
    std::string keys;
    std::string tail;
    bool pause;
  };
  const Case cases[] = {
      {"1", "ls -l", true},
      {"2it's.txt\r", "${PAGER:-more} 'it'\\''s.txt'", true},
      {"2-n\r", "${PAGER:-more} './-n'", true},
      {"3", "${VISUAL:-${EDITOR:-vi}} 'SAMP.ST$'", false},
      {"4", "df -h .", true},
      {"x\x1b", "", false},
  };
  for (const Case& c : cases) {
    const CellBuffer before = console.Cells();
    terminal.Type(c.keys);
    std::string tail = "junk";
    bool pause = !c.pause;
    routines.ChooseUtility(shell, tail, pause);
    EXPECT_EQ(tail, c.tail) << c.keys;
    EXPECT_EQ(pause, c.pause) << c.keys;
    EXPECT_EQ(console.Cells(), before) << c.keys;
  }
}

TEST_F(RoutinesTest, FilesScreenPagesThroughTheTypedReport) {
  std::string report;
  for (int i = 1; i <= 50; ++i) report += " report line " + std::to_string(i) + "\r\n";
  files.AddFile("report.txt", report);
  files.AddFile(kParameterFile, kWritten);
  terminal.Type("t");
  terminal.PressExtended(key::kPgDn);
  terminal.Type("\x1b\x1b");
  routines.F4Screen(shell);
  const std::vector<CellBuffer>& shown = terminal.ShownAtKeyReads();
  ASSERT_EQ(shown.size(), 4u);
  // The files screen, the first page of the report, the second, the files again.
  EXPECT_EQ(RowText(shown[0], 8, 25, 31), "map.dat");
  EXPECT_EQ(RowText(shown[0], 8, 65, 71), "missing");
  EXPECT_EQ(RowText(shown[0], 14, 25, 34), "report.txt");
  EXPECT_EQ(RowText(shown[0], 14, 65, 73), "841 bytes");
  EXPECT_EQ(RowText(shown[1], 2, 1, 14), " report line 1");
  EXPECT_EQ(RowText(shown[1], 23, 1, 16), " report line 22 ");
  EXPECT_EQ(RowText(shown[2], 2, 1, 16), " report line 23 ");
  EXPECT_EQ(RowText(shown[2], 24, 2, 18), "Lines 23-44 of 50");
}

TEST(ShellQuoted, SingleQuotesSurviveAnyText) {
  EXPECT_EQ(ShellQuoted("a b"), "'a b'");
  EXPECT_EQ(ShellQuoted("$(rm -rf x)"), "'$(rm -rf x)'");
  EXPECT_EQ(ShellQuoted("it's"), "'it'\\''s'");
}

}  // namespace
}  // namespace tesslab
