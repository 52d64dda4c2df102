#include "shell/routines/shell_routines.h"

#include <gtest/gtest.h>

#include <map>

#include "shell/menu/launch.h"
#include "shell/menu/main_loop.h"
#include "shell/routines/routines_test_support.h"
#include "shell/platform/keys.h"

namespace tesslab {
namespace {

using RoutinesTest = testing::RoutinesTest;

constexpr MemoryFileSystem::Mode kProgram{.executable = true};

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

TEST_F(RoutinesTest, MainMenuShowsEveryKey) {
  routines.DrawMainMenu(shell);
  console.Flush();
  const std::string screen = Screen();
  for (const char* text : {" R ", " A ", " C ", " E ", " I ", "F1", "F2", "F3", "F4", "Esc",
                           "Alt+X", "ORBEK", "TULVANE", "KALVOR", "NORDAX", "WEMBLO"}) {
    EXPECT_NE(screen.find(text), std::string::npos) << text;
  }
}

TEST_F(RoutinesTest, NothingOfTheScreenThatLeftStaysOnTheMainMenu) {
  // F1 (its pager counts the lines on line 24), F2 (its prompt on
  // line 24), F3 and F4, each left at once.
  terminal.PressExtended(key::kF1);
  terminal.Type("\x1b");
  terminal.PressExtended(key::kF2);
  terminal.Type("\r");
  terminal.PressExtended(key::kF3);
  terminal.Type("\x1b");
  terminal.PressExtended(key::kF4);
  terminal.Type("\x1b\x1b");
  EXPECT_EQ(RunShell(shell), 0);
  const std::vector<CellBuffer>& shown = terminal.ShownAtKeyReads();
  ASSERT_EQ(shown.size(), 9u);
  EXPECT_NE(RowText(shown[1], 24).find("Lines 1-22 of 24"), std::string::npos);
  EXPECT_NE(RowText(shown[3], 24).find("Type a DOS command"), std::string::npos);
  for (std::size_t back : {2u, 4u, 6u, 8u}) {
    EXPECT_EQ(ScreenLines(shown[back]), ScreenLines(shown[0])) << back;
    EXPECT_EQ(shown[back], shown[0]) << back;
  }
}

TEST_F(RoutinesTest, AProgramNotFoundStaysNamedOnTheMenuThatFollows) {
  environment.variables["PATH"] = "/nothing";
  std::string name = "ORBEK.EXE";
  std::uint8_t failed = 0;
  std::uint8_t option = 1;
  routines.RunAnalysis(shell, name, failed, option);
  routines.DrawMainMenu(shell);
  EXPECT_EQ(RowText(console.Cells(), 24, 1, 25), "/data/ORBEK.EXE not found");
  routines.DrawMainMenu(shell);  // the next cycle clears it
  EXPECT_EQ(RowText(console.Cells(), 24), std::string(80, ' '));
}

TEST(ChooseEditor, VisualThenEditorThenNanoThenVi) {
  struct Case {
    std::map<std::string, std::string, std::less<>> variables;
    bool nano;
    std::string editor;
  };
  const Case cases[] = {
      {{{"VISUAL", "emacs -nw"}, {"EDITOR", "ed"}}, true, "emacs -nw"},
      {{{"VISUAL", "  "}, {"EDITOR", "ed"}}, true, "ed"},
      {{{"EDITOR", ""}}, true, "nano"},
      {{}, false, "vi"},
  };
  for (const Case& c : cases) {
    FixedEnvironment environment;
    environment.variables = c.variables;
    environment.variables["PATH"] = "/usr/bin";
    MemoryFileSystem files;
    if (c.nano) files.AddFile("/usr/bin/nano", "", {.executable = true});
    EXPECT_EQ(ChooseEditor(environment, files), c.editor);
  }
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
      {"3", "vi 'SAMP.ST$'", false},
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
  // The box says which editor will open.
  environment.variables["EDITOR"] = "nano -w";
  terminal.Type("3");
  std::string tail;
  bool pause = false;
  routines.ChooseUtility(shell, tail, pause);
  EXPECT_EQ(tail, "nano -w 'SAMP.ST$'");
  EXPECT_EQ(RowText(terminal.ShownAtKeyReads().back(), 11, 23, 53),
            "3    Edit SAMP.ST$ with nano -w");
}

TEST_F(RoutinesTest, FilesScreenPagesThroughTheTypedReport) {
  std::string report;
  for (int i = 1; i <= 50; ++i) report += " report line " + std::to_string(i) + "\r\n";
  files.AddFile("report.txt", report);
  files.AddFile(kParameterFile,
                "0 1 7 1.5 3 0.5\r\n1\r\nMy title\r\nmap.dat\r\nrank.dat\r\ngraph.dat\r\nreport.txt\r\n");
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
