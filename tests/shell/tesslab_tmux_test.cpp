// tesslab in tmux at 80 x 25, driven as a user would: the menu, the
// individual-centred dialog, kalvor started on the data, the other choices
// with their programs absent, the command prompt, the help and files screens.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/shell/tmux_session.h"
#include "tests/support/scratch_folder.h"

namespace tesslab::testing {
namespace {

namespace fs = std::filesystem;

// Columns `from` to `to` (1-based) of a line of the pane, which is UTF-8.
std::string Columns(const std::string& line, int from, int to) {
  std::string out;
  int column = 0;
  for (char c : line) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
    if (column >= from && column <= to) out += c;
  }
  return out;
}

// The words of `stty -a` include "echo" and "icanon": echo and line editing
// are on, not "-echo", "-icanon".
bool LineEditingOn(const std::string& stty) {
  std::istringstream words(stty);
  bool echo = false;
  bool icanon = false;
  for (std::string word; words >> word;) {
    echo = echo || word == "echo";
    icanon = icanon || word == "icanon";
  }
  return echo && icanon;
}

// The content of a file, or "" when there is none.
std::string ReadFile(const fs::path& file) {
  return fs::exists(file) ? suite::support::ReadFile(file) : std::string();
}

// Polls until `file` holds what `wanted` accepts (true) or some seconds
// have gone by.
template <typename Wanted>
bool WaitForFile(const fs::path& file, Wanted wanted, int seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (wanted(ReadFile(file))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool WaitForContent(const fs::path& file, const std::string& content, int seconds) {
  return WaitForFile(file, [&](const std::string& text) { return text == content; }, seconds);
}

// Polls until `file` is there and not empty.
bool WaitForFile(const fs::path& file) {
  return WaitForFile(file, [](const std::string& text) { return !text.empty(); });
}

// A data folder, and a program folder holding tesslab with a kalvor beside it.
class TesslabInTmux : public ::testing::Test {
 protected:
  TesslabInTmux() {
    data_ = scratch_.path() / "data";
    programs_ = scratch_.path() / "programs";
    fs::create_directories(data_);
    fs::create_directories(programs_);
    fs::copy_file(fs::path(TESSLAB_BIN_DIR) / "tesslab", programs_ / "tesslab");
    scratch_.Write("data/map.dat",
                   "0 100 0 100\n1 10 10\n1 20 30\n2 25 28\n1 50 50\n2 52 55\n"
                   "1 70 20\n2 72 22\n1 80 80\n2 40 60\n1 60 40\n0 0 0\n");
  }

  void UseStandInKalvor() {
    scratch_.Write("programs/kalvor",
                   "#!/bin/sh\necho 'stand-in kalvor started'\ncp 'SAMP.ST$' kalvor_saw.txt\n");
    fs::permissions(programs_ / "kalvor", fs::perms::owner_all);
  }

  // A stand-in kalvor that runs until a signal stops it, and notes a
  // termination request or hang-up it gets in kalvor_got.txt.
  void UseWaitingKalvor() {
    scratch_.Write("programs/kalvor",
                   "#!/bin/sh\ntrap 'echo TERM > kalvor_got.txt; exit 1' TERM\n"
                   "trap 'echo HUP > kalvor_got.txt; exit 1' HUP\n"
                   "echo 'stand-in kalvor waits'\nwhile :; do sleep 0.1; done\n");
    fs::permissions(programs_ / "kalvor", fs::perms::owner_all);
  }

  // tesslab (or `command`) in the data folder; `more` adds to its environment.
  std::unique_ptr<TmuxSession> Start(std::vector<std::string> command = {},
                                     const std::vector<std::string>& more = {}) {
    if (command.empty()) command = {(programs_ / "tesslab").string()};
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "SHELL=/bin/sh",
                                            "TERM=tmux-256color"};
    environment.insert(environment.end(), more.begin(), more.end());
    auto tmux = std::make_unique<TmuxSession>(command, data_.string(), environment);
    EXPECT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
    return tmux;
  }

  // tesslab started as a job of a shell with job control, as from a
  // terminal (the terminal's keys reach tesslab and its children, not the
  // shells around it), after `limits` (ulimit settings). The shell notes
  // tesslab's pid in tesslab.pid and, once tesslab has ended, the terminal's
  // settings in stty.txt; it then waits for Enter and ends with tesslab's
  // status (its trap keeps it from ending itself when tesslab ends by
  // SIGINT or SIGQUIT, and is no ignored signal that tesslab would inherit).
  // No core file is written.
  std::unique_ptr<TmuxSession> StartWatched(const std::string& limits = "") {
    return Start({"/bin/sh", "-c",
                  limits + "ulimit -c 0; set -m; trap : INT QUIT; /bin/sh -c 'echo $$ > ../tesslab.pid; exec \"$0\"' \"$0\"; "
                           "s=$?; stty -a > ../stty.txt; read line; exit $s",
                  (programs_ / "tesslab").string()});
  }

  pid_t TesslabPid() const { return static_cast<pid_t>(std::stoi(ReadFile(scratch_.path() / "tesslab.pid"))); }

  // Types one value into the current field and presses Enter.
  static void Field(TmuxSession& tmux, const std::string& value) {
    if (!value.empty()) tmux.SendText(value);
    tmux.SendKeys({"Enter"});
  }

  // F2, one command run at the prompt with the key after its output, and
  // Enter on the empty prompt: what the command showed is returned.
  static ::testing::AssertionResult CommandAtThePrompt(TmuxSession& tmux, const std::string& command,
                                                       const std::string& shows) {
    tmux.SendKeys({"F2"});
    if (!tmux.WaitFor("Type a DOS command (or press Enter to return):"))
      return ::testing::AssertionFailure() << tmux.ScreenText();
    tmux.SendText(command);
    tmux.SendKeys({"Enter"});
    if (!tmux.WaitFor(shows) || !tmux.WaitFor("Press any key to return to TESSLAB"))
      return ::testing::AssertionFailure() << tmux.ScreenText();
    const std::string screen = tmux.ScreenText();
    tmux.SendKeys({"x"});
    if (!tmux.WaitFor("Type a DOS command")) return ::testing::AssertionFailure() << tmux.ScreenText();
    tmux.SendKeys({"Enter"});
    return ::testing::AssertionSuccess() << screen;
  }

  // C, the dialog filled in with the values of kParameters, and Enter to
  // run with them.
  static ::testing::AssertionResult RunIndividualCentredDialog(TmuxSession& tmux) {
    tmux.SendKeys({"c"});
    if (!tmux.WaitFor("Individual-centred analysis")) return ::testing::AssertionFailure() << tmux.ScreenText();
    for (const char* value : {"0", "1", "7", "2.5", "10", "2.5", "0", "Ten plants", "map.dat",
                              "rank.dat", "graph.dat", "report.txt"}) {
      Field(tmux, value);
    }
    if (!tmux.WaitFor("Enter: run KALVOR with these values"))
      return ::testing::AssertionFailure() << tmux.ScreenText();
    tmux.SendKeys({"Enter"});
    return ::testing::AssertionSuccess();
  }

  suite::support::ScratchFolder scratch_;
  fs::path data_;
  fs::path programs_;
};

constexpr const char* kParameters =
    "0 1 7 2.5 10 2.5\r\n0\r\nTen plants\r\nmap.dat\r\nrank.dat\r\ngraph.dat\r\nreport.txt\r\n";

TEST_F(TesslabInTmux, MenuDialogKalvorAndBack) {
  UseStandInKalvor();
  auto tmux = Start();
  ASSERT_TRUE(RunIndividualCentredDialog(*tmux));
  ASSERT_TRUE(tmux->WaitFor("stand-in kalvor started")) << tmux->ScreenText();
  ASSERT_TRUE(tmux->WaitFor("Press any key to return to TESSLAB")) << tmux->ScreenText();
  EXPECT_EQ(ReadFile(data_ / "SAMP.ST$"), kParameters);
  EXPECT_EQ(ReadFile(data_ / "kalvor_saw.txt"), kParameters);  // it ran in the data folder
  tmux->SendKeys({"x"});
  ASSERT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
  // A second C opens with the values of the file; Esc leaves the dialog.
  tmux->SendKeys({"C"});
  ASSERT_TRUE(tmux->WaitFor("Ten plants")) << tmux->ScreenText();
  tmux->SendKeys({"Escape"});
  ASSERT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
  tmux->SendKeys({"Escape"});
  EXPECT_EQ(tmux->WaitForExit(), 0);
}

TEST_F(TesslabInTmux, RealKalvorWritesItsReport) {
  const fs::path kalvor = fs::path(TESSLAB_BIN_DIR) / "kalvor";
  if (!fs::exists(kalvor)) GTEST_SKIP() << "kalvor is not built";
  fs::copy_file(kalvor, programs_ / "kalvor");
  auto tmux = Start();
  ASSERT_TRUE(RunIndividualCentredDialog(*tmux));
  ASSERT_TRUE(tmux->WaitFor("Press any key to return to TESSLAB", 30)) << tmux->ScreenText();
  EXPECT_TRUE(tmux->WaitFor("Stop - Program terminated.")) << tmux->ScreenText();
  EXPECT_NE(ReadFile(data_ / "report.txt").find("INDIVIDUAL-CENTERED PATTERN ANALYSIS"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(data_ / "graph.dat"));
  tmux->SendKeys({"x"});
  ASSERT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
  tmux->SendKeys({"Escape"});
  EXPECT_EQ(tmux->WaitForExit(), 0);
}

constexpr const char* kLansing =
    "-1 1 7 0.02 0.2 0.012\r\n1\r\nTen plants\r\nmap.dat\r\nrank.dat\r\ngraph.dat\r\n"
    "report.txt\r\n";

TEST_F(TesslabInTmux, EnterThroughTheShownValuesRunsTheSameAnalysis) {
  const fs::path kalvor = fs::path(TESSLAB_BIN_DIR) / "kalvor";
  if (!fs::exists(kalvor)) GTEST_SKIP() << "kalvor is not built";
  fs::copy_file(kalvor, programs_ / "kalvor");
  scratch_.Write("data/SAMP.ST$", kLansing);
  auto tmux = Start();
  // The values as they are: C shows them exactly, Enter runs.
  tmux->SendKeys({"c"});
  ASSERT_TRUE(tmux->WaitFor("Enter: run KALVOR with these values")) << tmux->ScreenText();
  const std::vector<std::string> screen = tmux->Screen();
  ASSERT_GE(screen.size(), 9u);
  EXPECT_EQ(Columns(screen[3], 54, 56), "-1 ") << screen[3];
  EXPECT_EQ(Columns(screen[8], 54, 59), "0.012 ") << screen[8];
  tmux->SendKeys({"Enter"});
  ASSERT_TRUE(tmux->WaitFor("Press any key to return to TESSLAB", 30)) << tmux->ScreenText();
  const std::string report = ReadFile(data_ / "report.txt");
  EXPECT_NE(report.find("INDIVIDUAL-CENTERED PATTERN ANALYSIS"), std::string::npos);
  tmux->SendKeys({"x"});
  ASSERT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
  // Nothing of the analysis' screen is left on the menu.
  EXPECT_EQ(tmux->ScreenText().find("Press any key"), std::string::npos) << tmux->ScreenText();
  // E, then Enter on every field and Enter to run: the same values, the same run.
  fs::remove(data_ / "report.txt");
  tmux->SendKeys({"c"});
  ASSERT_TRUE(tmux->WaitFor("Enter: run KALVOR with these values")) << tmux->ScreenText();
  tmux->SendKeys({"e"});
  for (int field = 1; field <= 12; ++field) tmux->SendKeys({"Enter"});
  ASSERT_TRUE(tmux->WaitFor("Enter: run KALVOR with these values")) << tmux->ScreenText();
  tmux->SendKeys({"Enter"});
  // The terminal shows the first run's screen, its prompt included, until
  // the second run's output replaces it: the report tells when that run is
  // through.
  EXPECT_TRUE(WaitForContent(data_ / "report.txt", report, 30));
  ASSERT_TRUE(tmux->WaitFor("Press any key to return to TESSLAB", 30)) << tmux->ScreenText();
  EXPECT_EQ(ReadFile(data_ / "SAMP.ST$"), kLansing);
  EXPECT_EQ(ReadFile(data_ / "report.txt"), report) << tmux->TextWithHistory();
  tmux->SendKeys({"x"});
  ASSERT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
  tmux->SendKeys({"Escape"});
  EXPECT_EQ(tmux->WaitForExit(), 0);
}

TEST_F(TesslabInTmux, TheDialogRefusesWhatItCannotPassOnAndKeepsTheRest) {
  UseStandInKalvor();
  auto tmux = Start();
  tmux->SendKeys({"c"});
  ASSERT_TRUE(tmux->WaitFor("Individual-centred analysis")) << tmux->ScreenText();
  for (const char* value : {"-1", "1", "7"}) Field(*tmux, value);
  // R typed as 0,4: the comma is refused and named on line 24; it never
  // joins the entry, which shows what Enter would take.
  tmux->SendText("0,4");
  EXPECT_TRUE(tmux->WaitFor("R: digits, one decimal point, an exponent (4e-2); write 0.4, not 0,4"))
      << tmux->ScreenText();
  EXPECT_EQ(Columns(tmux->Screen().at(6), 54, 56), "04 ");
  // Erased, the entry stays at R, and R has no value to keep yet.
  tmux->SendKeys({"BSpace", "BSpace"});
  for (int i = 0; i < 15; ++i) tmux->SendKeys({"Enter"});
  EXPECT_TRUE(tmux->WaitFor("R: type a value")) << tmux->ScreenText();
  EXPECT_EQ(tmux->Cursor(), (std::pair<int, int>{54, 7}));
  EXPECT_FALSE(fs::exists(data_ / "SAMP.ST$"));
  for (const char* value : {"0.4", "2", "0.4", "1", "Ten plants", "nomap.dat", "rank.dat",
                            "graph.dat", "report.txt"}) {
    Field(*tmux, value);
  }
  ASSERT_TRUE(tmux->WaitFor("Enter: run KALVOR with these values")) << tmux->ScreenText();
  tmux->SendKeys({"Enter"});
  // The check fails: every value stays, the entry is at the point map name.
  ASSERT_TRUE(tmux->WaitFor("FNIN: nomap.dat not found")) << tmux->ScreenText();
  const std::string screen = tmux->ScreenText();
  for (const char* kept : {"Ten plants", "rank.dat", "graph.dat", "report.txt", "0.4"}) {
    EXPECT_NE(screen.find(kept), std::string::npos) << kept << "\n" << screen;
  }
  EXPECT_EQ(tmux->Cursor(), (std::pair<int, int>{5, 15}));
  // Up goes back one field at a time, to the first and no further.
  for (int i = 0; i < 10; ++i) tmux->SendKeys({"Up"});
  EXPECT_EQ(tmux->Cursor(), (std::pair<int, int>{54, 4}));
  EXPECT_NE(tmux->ScreenText().find("nomap.dat"), std::string::npos);
  for (int i = 0; i < 8; ++i) tmux->SendKeys({"Down"});
  EXPECT_EQ(tmux->Cursor(), (std::pair<int, int>{5, 15}));
  Field(*tmux, "map.dat");
  for (int i = 0; i < 3; ++i) tmux->SendKeys({"Enter"});
  ASSERT_TRUE(tmux->WaitFor("Enter: run KALVOR with these values")) << tmux->ScreenText();
  tmux->SendKeys({"Enter"});
  ASSERT_TRUE(tmux->WaitFor("stand-in kalvor started")) << tmux->ScreenText();
  // The stand-in copies the file after its line: it has done so once it ended.
  ASSERT_TRUE(tmux->WaitFor("Press any key to return to TESSLAB")) << tmux->ScreenText();
  EXPECT_EQ(ReadFile(data_ / "kalvor_saw.txt"),
            "-1 1 7 0.4 2 0.4\r\n1\r\nTen plants\r\nmap.dat\r\nrank.dat\r\ngraph.dat\r\n"
            "report.txt\r\n");
  tmux->SendKeys({"x"});
  ASSERT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
  tmux->SendKeys({"Escape"});
  EXPECT_EQ(tmux->WaitForExit(), 0);
}

// What the dialog holds is what the user typed or the file holds, in UTF-8:
// a loaded title cut at a character boundary, an edit made with F3 taken in,
// a title beyond the code page typed; keys do nothing while the window is too
// small, and growing it back answers no prompt; after F2 the child's screen
// starts clean and the dialog comes back whole.
TEST_F(TesslabInTmux, TheDialogKeepsEveryCharacterAndActsOnlyWhereItIsSeen) {
  UseStandInKalvor();
  std::string title = "Erd\u0151 \u2013 B\u00fckk x";
  for (int i = 0; i < 36; ++i) title += "\u0151";  // 89 bytes
  scratch_.Write("data/SAMP.ST$", std::string(kLansing).replace(26, 10, title));
  auto tmux = Start({}, {"EDITOR=sed -i s/0[.]02/0.03/"});
  tmux->SendKeys({"c"});
  ASSERT_TRUE(tmux->WaitFor("TITLE: cut to its 80 bytes at a character boundary")) << tmux->ScreenText();
  EXPECT_EQ(Columns(tmux->Screen().at(12), 5, 49), title.substr(0, 79) + " ") << tmux->ScreenText();
  tmux->SendKeys({"F3", "3"});  // the editor changes R
  ASSERT_TRUE(tmux->WaitFor("SAMP.ST$ changed: the fields show what it now holds")) << tmux->ScreenText();
  EXPECT_EQ(Columns(tmux->Screen().at(6), 54, 58), "0.03 ");
  tmux->SendKeys({"e"});
  for (int field = 1; field <= 7; ++field) tmux->SendKeys({"Enter"});
  tmux->SendText("Erd\u0151 \u2013 B\u00fckk");
  for (int field = 8; field <= 12; ++field) tmux->SendKeys({"Enter"});
  ASSERT_TRUE(tmux->WaitFor("Enter: run KALVOR with these values")) << tmux->ScreenText();
  // Too small: the keys beep, and Enter does not run.
  tmux->Resize(60, 20);
  ASSERT_TRUE(tmux->WaitFor("keys only beep")) << tmux->ScreenText();
  tmux->SendKeys({"e", "Enter"});
  tmux->Resize(80, 25);
  ASSERT_TRUE(tmux->WaitFor("Enter: run KALVOR with these values")) << tmux->ScreenText();
  EXPECT_FALSE(fs::exists(data_ / "kalvor_saw.txt"));
  tmux->SendKeys({"Enter"});
  ASSERT_TRUE(tmux->WaitFor("Press any key to return to TESSLAB")) << tmux->ScreenText();
  const std::string written = "-1 1 7 0.03 0.2 0.012\r\n1\r\nErd\u0151 \u2013 B\u00fckk\r\nmap.dat\r\n"
                              "rank.dat\r\ngraph.dat\r\nreport.txt\r\n";
  EXPECT_EQ(ReadFile(data_ / "kalvor_saw.txt"), written);
  // Growing the window back answers no prompt.
  tmux->Resize(60, 20);
  tmux->Resize(80, 25);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(tmux->WaitFor("Press any key to return to TESSLAB")) << tmux->ScreenText();
  tmux->SendKeys({"x"});
  ASSERT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
  // F2 from the dialog: the command's screen holds nothing of the run before.
  tmux->SendKeys({"c"});
  ASSERT_TRUE(tmux->WaitFor("Enter: run KALVOR with these values")) << tmux->ScreenText();
  const ::testing::AssertionResult command = CommandAtThePrompt(*tmux, "echo from F2", "from F2");
  ASSERT_TRUE(command);
  EXPECT_EQ(std::string(command.message()).find("stand-in kalvor started"), std::string::npos)
      << command.message();
  ASSERT_TRUE(tmux->WaitFor("Enter: run KALVOR with these values")) << tmux->ScreenText();
  EXPECT_EQ(tmux->Screen().at(0).substr(0, 16), " TESSLAB   Spati");
  tmux->SendKeys({"Escape"});
  ASSERT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
  tmux->SendKeys({"Escape"});
  EXPECT_EQ(tmux->WaitForExit(), 0);
  EXPECT_EQ(ReadFile(data_ / "SAMP.ST$"), written);
}

TEST_F(TesslabInTmux, ATerminalThatCannotShowTheScreenIsNamedAndRefused) {
  // tmux gives its panes a TERM of its own; env sets the one to try.
  struct Case {
    std::vector<std::string> term;
    std::string why;
  };
  const Case cases[] = {
      {{"TERM=dumb"}, "tesslab: TERM=dumb cannot place its cursor."},
      {{"TERM=no-such-terminal"},
       "tesslab: TERM=no-such-terminal is not known to this system (it has no terminfo entry)."},
      {{"-u", "TERM"}, "tesslab: TERM is not set, so the kind of terminal is not known."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command = {"/usr/bin/env"};
    command.insert(command.end(), c.term.begin(), c.term.end());
    command.push_back((programs_ / "tesslab").string());
    TmuxSession tmux(command, data_.string(), {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(tmux.WaitForExit(), 3) << c.why;
    // The status can be there before the pane shows the program's last words.
    EXPECT_TRUE(tmux.WaitFor("xterm, linux, screen, tmux, ...).")) << tmux.ScreenText();
    // The pane scrolls by the line tmux adds when the program has ended.
    const std::string screen = tmux.TextWithHistory();
    const std::size_t why = screen.find(c.why + "\n");
    EXPECT_NE(why, std::string::npos) << screen;
    EXPECT_EQ(screen.find("tesslab needs a terminal that can place its cursor and show 80 x 25 "
                          "characters (xterm, linux, screen, tmux, ...).\n"),
              why + c.why.size() + 1)
        << screen;
  }
}

TEST_F(TesslabInTmux, OtherChoicesNameTheirMissingPrograms) {
  auto tmux = Start();
  struct Case {
    std::vector<std::string> keys;
    std::string program;
  };
  const Case cases[] = {
      {{"r"}, "ORBEK.EXE"},   {{"A"}, "TULVANE.EXE"},   {{"e"}, "NORDAX.EXE"},
      {{"i", "s"}, "WEMBLO.EXE"}, {{"I", "m"}, "ORBEK.EXE"},
  };
  for (const Case& c : cases) {
    for (const std::string& key : c.keys) {
      tmux->SendKeys({key});
      if (key == "i" || key == "I") {
        ASSERT_TRUE(tmux->WaitFor("S,M: Options")) << tmux->ScreenText();
      }
    }
    ASSERT_TRUE(tmux->WaitFor("Input file:")) << c.program << "\n" << tmux->ScreenText();
    Field(*tmux, "map.dat");
    ASSERT_TRUE(tmux->WaitFor("Enter: run " + c.program)) << tmux->ScreenText();
    tmux->SendKeys({"Enter"});
    // The data folder's path is long: its front gives way on line 24.
    EXPECT_TRUE(tmux->WaitFor("/data/" + c.program + " not found")) << tmux->ScreenText();
    if (c.keys.size() == 2 && (c.keys[1] == "m")) {
      // The sampling step's message waits for a key: a wipe follows it.
      EXPECT_TRUE(tmux->WaitFor("- press a key")) << tmux->ScreenText();
      tmux->SendKeys({"x"});
    }
    EXPECT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
  }
  tmux->SendKeys({"M-x"});
  EXPECT_EQ(tmux->WaitForExit(), 0);
}

TEST_F(TesslabInTmux, CommandPromptHelpFilesAndNotice) {
  auto tmux = Start();
  tmux->SendKeys({"z"});
  EXPECT_TRUE(tmux->WaitFor("Please press one of the keys shown on the screen")) << tmux->ScreenText();
  ASSERT_TRUE(CommandAtThePrompt(*tmux, "echo from the prompt > f2.txt; echo done here", "done here"));
  ASSERT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
  EXPECT_EQ(ReadFile(data_ / "f2.txt"), "from the prompt\n");
  tmux->SendKeys({"F1"});
  ASSERT_TRUE(tmux->WaitFor("Help on keys and fields")) << tmux->ScreenText();
  EXPECT_TRUE(tmux->WaitFor("Esc on an empty field cancels the dialog")) << tmux->ScreenText();
  tmux->SendKeys({"Escape"});
  ASSERT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
  tmux->SendKeys({"F4"});
  ASSERT_TRUE(tmux->WaitFor("Files of the last analysis")) << tmux->ScreenText();
  tmux->SendKeys({"Escape"});
  ASSERT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
  tmux->SendKeys({"F3"});
  ASSERT_TRUE(tmux->WaitFor("List the files of this folder")) << tmux->ScreenText();
  tmux->SendKeys({"1"});
  ASSERT_TRUE(tmux->WaitFor("map.dat")) << tmux->ScreenText();
  ASSERT_TRUE(tmux->WaitFor("Press Enter")) << tmux->ScreenText();
  tmux->SendKeys({"Enter"});
  ASSERT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
  tmux->SendKeys({"Escape"});
  EXPECT_EQ(tmux->WaitForExit(), 0);
}

// Every ending signal, in the menu or while kalvor runs: tesslab ends by it
// with the terminal given back (the normal screen, the cursor shown, echo
// and line editing on); kalvor gets what was meant for tesslab.
TEST_F(TesslabInTmux, EndingSignalsGiveTheTerminalBack) {
  struct Case {
    int signal;
    bool whileKalvorRuns;
    std::string kalvorGot;
  };
  const Case cases[] = {
      {SIGINT, false, ""},      {SIGQUIT, false, ""},       {SIGHUP, false, ""},
      {SIGTERM, false, ""},     {SIGTERM, true, "TERM\n"}, {SIGHUP, true, "HUP\n"},
  };
  UseWaitingKalvor();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.whileKalvorRuns ? " while kalvor runs" : ""));
    for (const char* file : {"data/SAMP.ST$", "data/kalvor_got.txt", "stty.txt"}) fs::remove(scratch_.path() / file);
    auto tmux = StartWatched();
    if (c.whileKalvorRuns) {
      ASSERT_TRUE(RunIndividualCentredDialog(*tmux));
      ASSERT_TRUE(tmux->WaitFor("stand-in kalvor waits")) << tmux->ScreenText();
    }
    ASSERT_EQ(kill(TesslabPid(), c.signal), 0);
    ASSERT_TRUE(WaitForFile(scratch_.path() / "stty.txt")) << tmux->ScreenText();
    EXPECT_TRUE(LineEditingOn(ReadFile(scratch_.path() / "stty.txt"))) << ReadFile(scratch_.path() / "stty.txt");
    EXPECT_EQ(tmux->Query("#{alternate_on} #{cursor_flag}"), "0 1");
    EXPECT_EQ(ReadFile(data_ / "kalvor_got.txt"), c.kalvorGot);
    tmux->SendKeys({"Enter"});
    EXPECT_EQ(tmux->WaitForExit(), 128 + c.signal);
  }
}

// Ctrl-C or Ctrl-\ stops kalvor, not tesslab; at the key after it, the same
// key returns to the menu.
TEST_F(TesslabInTmux, InterruptKeysStopKalvorAndThenReturnToTheMenu) {
  UseWaitingKalvor();
  for (const char* key : {"C-c", "C-\\"}) {
    SCOPED_TRACE(key);
    fs::remove(data_ / "SAMP.ST$");
    auto tmux = StartWatched();
    ASSERT_TRUE(RunIndividualCentredDialog(*tmux));
    ASSERT_TRUE(tmux->WaitFor("stand-in kalvor waits")) << tmux->ScreenText();
    tmux->SendKeys({key});
    ASSERT_TRUE(tmux->WaitFor("Press any key to return to TESSLAB")) << tmux->ScreenText();
    tmux->SendKeys({key});
    ASSERT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
    tmux->SendKeys({"Escape"});
    ASSERT_TRUE(WaitForFile(scratch_.path() / "stty.txt")) << tmux->ScreenText();
    tmux->SendKeys({"Enter"});
    EXPECT_EQ(tmux->WaitForExit(), 0);
    fs::remove(scratch_.path() / "stty.txt");
  }
}

// SAMP.ST$ is written only over a regular file, whole or not at all: a FIFO
// (which would hold an open() for good), a link to a device and a full disk
// are named on line 24, and what was there stays, with no file left beside it.
TEST_F(TesslabInTmux, TheParameterFileIsWrittenWholeOverAFileOrNotAtAll) {
  struct Case {
    std::string what;
    std::string limits;
    std::string message;
  };
  const Case cases[] = {
      {"fifo", "", "SAMP.ST$ is a FIFO (named pipe), not a file; nothing was run"},
      {"device", "", "SAMP.ST$ leads to a character device, not to a file; nothing was run"},
      // A file of at most 0 bytes, with the signal of a larger one ignored:
      // each write fails as on a full disk.
      {"full", "ulimit -f 0; trap '' XFSZ; ", "SAMP.ST$ cannot be written: file too large; nothing was run"},
  };
  UseStandInKalvor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path parameters = data_ / "SAMP.ST$";
    fs::remove(parameters);
    if (c.what == "fifo") {
      ASSERT_EQ(mkfifo(parameters.c_str(), 0600), 0);
    } else if (c.what == "device") {
      fs::create_symlink("/dev/full", parameters);
    } else {
      scratch_.Write("data/SAMP.ST$", kLansing);
    }
    auto tmux = StartWatched(c.limits);
    if (c.what == "full") {
      tmux->SendKeys({"c"});  // the dialog opens showing the file's values
      ASSERT_TRUE(tmux->WaitFor("Enter: run KALVOR with these values")) << tmux->ScreenText();
      tmux->SendKeys({"Enter"});
    } else {
      ASSERT_TRUE(RunIndividualCentredDialog(*tmux));
    }
    EXPECT_TRUE(tmux->WaitFor(c.message)) << tmux->ScreenText();
    tmux->SendKeys({"Escape"});
    ASSERT_TRUE(tmux->WaitFor("Main menu")) << tmux->ScreenText();
    tmux->SendKeys({"Escape"});
    tmux->SendKeys({"Enter"});
    EXPECT_EQ(tmux->WaitForExit(), 0);
    EXPECT_FALSE(fs::exists(data_ / "kalvor_saw.txt"));
    if (c.what == "fifo") {
      EXPECT_TRUE(fs::is_fifo(parameters));
    } else if (c.what == "device") {
      EXPECT_EQ(fs::read_symlink(parameters), "/dev/full");
    } else {
      EXPECT_EQ(ReadFile(parameters), kLansing);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SAMP.ST$", "map.dat"}));
  }
}

}  // namespace
}  // namespace tesslab::testing
