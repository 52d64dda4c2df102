// The individual-centred dialog on the headless screen: every value passed on
// is one the user typed or was shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/platform/keys.h"
#include "shell/routines/routines_test_support.h"

namespace tesslab {
namespace {

constexpr const char* kNumbers = "0\r1\r7\r1.5\r3\r0.5\r1\r";
constexpr const char* kNames = "map.dat\rrank.dat\rgraph.dat\rreport.txt\r";
const std::string kAllFields = std::string(kNumbers) + "My title\r" + kNames;
constexpr const char* kWritten =
    "0 1 7 1.5 3 0.5\r\n1\r\nMy title\r\nmap.dat\r\nrank.dat\r\ngraph.dat\r\nreport.txt\r\n";
constexpr const char* kLansing =
    "-1 1 7 0.02 0.2 0.012\r\n1\r\nLansing Woods\r\nmap.dat\r\nrank.dat\r\ngraph.dat\r\n"
    "report.txt\r\n";

// Rows of the fields 1 to 12 on the screen; numbers from column 54, texts
// from column 5.
constexpr int kRow[] = {0, 4, 5, 6, 7, 8, 9, 10, 13, 15, 17, 19, 21};

class DialogTest : public testing::RoutinesTest {
 protected:
  DialogTest() { files.AddFile("map.dat", "0 10 0 10\n1 5 5\n"); }

  // Keys queued for the dialog; Mark() is the number queued so far, so that
  // At(mark) is the screen when the next key queued was asked for.
  void Keys(const std::string& text) {
    terminal.Type(text);
    queued_ += text.size();
  }
  void Press(std::uint8_t scan) {
    terminal.PressExtended(scan);
    ++queued_;
  }
  void Tabs(int count) { Keys(std::string(static_cast<std::size_t>(count), '\t')); }
  std::size_t Mark() const { return queued_; }
  const CellBuffer& At(std::size_t mark) const { return terminal.ShownAtKeyReads().at(mark); }

  std::string RunDialog() {
    std::string chosen = "junk";
    routines.IndividualCentredDialog(shell, chosen);
    EXPECT_EQ(terminal.KeysLeft(), 0u);
    return chosen;
  }

  static std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  static std::string Field(const CellBuffer& cells, int n) {
    return n <= 7 ? Trimmed(RowText(cells, kRow[n], 54, 78)) : Trimmed(RowText(cells, kRow[n], 5, 79));
  }
  static std::string Line24(const CellBuffer& cells) { return Trimmed(RowText(cells, 24, 2)); }

 private:
  std::size_t queued_ = 0;
};

TEST_F(DialogTest, WritesTheParameterFileAndHandsBackKalvor) {
  Keys(kAllFields);
  const std::size_t confirm = Mark();
  Keys("\r");
  EXPECT_EQ(RunDialog(), "KALVOR.EXE");
  EXPECT_EQ(files.Content(kParameterFile), kWritten);
  EXPECT_EQ(Trimmed(RowText(At(confirm), 22, 3, 78)),
            "Enter: run KALVOR with these values   E: edit them   \u2191: back   Esc: cancel");
  // Typing was in black on the cyan field; what was taken stands in yellow.
  EXPECT_EQ(At(confirm).AttrAt(54, 4), 0x3E);
  EXPECT_EQ(At(confirm).AttrAt(55, 4), 0x30);
}

TEST_F(DialogTest, ShowsEveryValueAsItWillBeWritten) {
  // Free-form values as an editor may leave them: commas, exponents, zeros.
  files.AddFile(kParameterFile,
                "-1,1,7\n0.020 2E-1 1.2D-2\n1\nLansing Woods\nmap.dat\nrank.dat\ngraph.dat\n"
                "report.txt\n");
  const std::size_t confirm = Mark();
  Keys("\r");
  EXPECT_EQ(RunDialog(), "KALVOR.EXE");
  const std::vector<std::string> shown = {"", "-1", "1", "7", "0.02", "0.2", "0.012", "1",
                                          "Lansing Woods", "map.dat", "rank.dat", "graph.dat",
                                          "report.txt"};
  for (int n = 1; n <= 12; ++n) EXPECT_EQ(Field(At(confirm), n), shown[n]) << n;
  EXPECT_EQ(files.Content(kParameterFile), kLansing);
}

TEST_F(DialogTest, EditingWalksThroughTheShownValuesAndEnterKeepsEach) {
  files.AddFile(kParameterFile, kLansing);
  Keys("e");
  std::vector<std::size_t> entries;
  for (int n = 1; n <= 12; ++n) {
    entries.push_back(Mark());
    Keys("\r");
  }
  Keys("\r");
  EXPECT_EQ(RunDialog(), "KALVOR.EXE");
  EXPECT_EQ(files.Content(kParameterFile), kLansing);
  // The field being edited keeps showing its value until something is typed.
  const std::vector<std::string> shown = {"-1", "1", "7", "0.02", "0.2", "0.012", "1",
                                          "Lansing Woods", "map.dat", "rank.dat", "graph.dat",
                                          "report.txt"};
  for (int n = 1; n <= 12; ++n) EXPECT_EQ(Field(At(entries[n - 1]), n), shown[n - 1]) << n;
}

TEST_F(DialogTest, OnlyTheChangedValueIsTyped) {
  files.AddFile(kParameterFile, kLansing);
  Keys("e\r\r\r0.05\r\r\r\r\r\r\r\r\r\r");
  EXPECT_EQ(RunDialog(), "KALVOR.EXE");
  EXPECT_EQ(files.Content(kParameterFile).value_or("").substr(0, 23), "-1 1 7 0.05 0.2 0.012\r\n");
}

TEST_F(DialogTest, IaTakesASignAndTypedCodesAreValues) {
  for (const std::string ia : {"-1", "-5", "-15", "12"}) {
    files.Remove(kParameterFile);
    Keys(ia + kAllFields.substr(1) + "\r");
    EXPECT_EQ(RunDialog(), "KALVOR.EXE") << ia;
    EXPECT_EQ(files.Content(kParameterFile).value_or("").substr(0, ia.size() + 1), ia + " ") << ia;
  }
}

TEST_F(DialogTest, ARefusedKeyBeepsAndLine24SaysWhatTheFieldTakes) {
  struct Case {
    int field;
    std::string keys;
    std::string message;
  };
  const std::string realTakes = "digits and one decimal point; write ";
  const Case cases[] = {
      {1, ",", "IA: a whole number, the minus sign first (e.g. -1)"},
      {1, "1-", "IA: a whole number, the minus sign first (e.g. -1)"},
      {2, "-", "IORD: digits only, at most 2147483647"},
      {3, "21474836479", "INIT: digits only, at most 2147483647"},
      {4, "0,4", "R: " + realTakes + "0.4, not 0,4"},
      {4, "1.2.", "R: " + realTakes + "0.4, not 0,4"},
      {4, "-", "R: " + realTakes + "0.4, not 0,4"},
      {5, "1e1", "SM: " + realTakes + "2.5, not 2,5"},
      {7, "3", "IFSUB: 0, 1 or 2"},
      {7, "11", "IFSUB: 0, 1 or 2"},
      {8, std::string(41, '\x84'), "TITLE: as much text as the field holds, at most 80 bytes"},
      {9, std::string(61, 'm'), "FNIN: a file name of at most 60 bytes"},
  };
  for (const Case& c : cases) {
    const std::size_t tonesBefore = terminal.Tones().size();
    Tabs(c.field - 1);
    Keys(c.keys);
    const std::size_t after = Mark();
    Keys(std::string(c.keys.size(), '\b') + "\x1b");  // all erased, then the dialog cancelled
    EXPECT_EQ(RunDialog(), "") << c.keys;
    EXPECT_EQ(Line24(At(after)), c.message) << c.keys;
    EXPECT_EQ(terminal.Tones().size() - tonesBefore, 1u) << c.keys;
  }
  // A key no field has a use for is refused the same way.
  Press(key::kPgUp);
  const std::size_t after = Mark();
  Keys("\x1b");
  RunDialog();
  EXPECT_EQ(Line24(At(after)), "IA: a whole number, the minus sign first (e.g. -1)");
}

TEST_F(DialogTest, ANumberThatDoesNotReadBackIsRefusedWhenItsFieldIsLeft) {
  struct Case {
    int field;
    std::string typed;
    std::string message;
  };
  const Case cases[] = {
      {1, "-", "IA: \"-\" is not a whole number"},
      {1, "99999999999", "IA: \"99999999999\" is beyond the 32-bit whole numbers"},
      {4, ".", "R: \".\" is not a number"},
      {4, "", "R: type a value (F1: help on this field)"},
      // What stays of "0,4" once the comma is refused is not taken either.
      {4, "0,4", "R: \"0,4\" not taken - digits and one decimal point; write 0.4, not 0,4"},
      {7, "13", "IFSUB: \"13\" not taken - 0, 1 or 2"},
      {1, "12,345,678", "IA: \"12,345,678\" not taken - a whole number, the minus sign first (e.g. -1)"},
  };
  for (const Case& c : cases) {
    Tabs(c.field - 1);
    Keys(c.typed + "\r");
    const std::size_t refused = Mark();
    Keys("1\r");  // the entry stayed: this goes into the same field
    const std::size_t next = Mark();
    Keys("\x1b");
    EXPECT_EQ(RunDialog(), "") << c.typed;
    EXPECT_EQ(Line24(At(refused)), c.message) << c.typed;
    EXPECT_EQ(Field(At(next), c.field), "1") << c.typed;
    EXPECT_EQ(Line24(At(next)), "") << c.typed;
  }
  EXPECT_TRUE(files.Written().empty());
}

TEST_F(DialogTest, AHeldEntryIsFreedByErasingBackToTheRefusedKey) {
  Keys("0\r1\r7\r0,4");
  Keys("\b\b.4\r");  // "04" back to "0", then ".4"
  Keys(kAllFields.substr(10));
  Keys("\r");
  EXPECT_EQ(RunDialog(), "KALVOR.EXE");
  EXPECT_EQ(files.Content(kParameterFile).value_or("").substr(0, 16), "0 1 7 0.4 3 0.5\r");
}

TEST_F(DialogTest, AFieldWithoutAValueIsNamedWhenTheRunIsConfirmed) {
  Keys("0\r");
  Tabs(11);  // past every other field: the run is asked for
  const std::size_t confirm = Mark();
  Keys("\r");
  const std::size_t refused = Mark();
  Keys("4\r");
  const std::size_t next = Mark();
  Keys("\x1b");
  EXPECT_EQ(RunDialog(), "");
  EXPECT_NE(RowText(At(confirm), 22).find("Enter: run KALVOR"), std::string::npos);
  EXPECT_EQ(Line24(At(refused)), "IORD: no value yet; type one");
  EXPECT_EQ(Field(At(next), 2), "4");
  EXPECT_TRUE(files.Written().empty());
}

TEST_F(DialogTest, AFailedCheckKeepsEveryValueAndGoesToTheFieldAtFault) {
  files.AddFile(kParameterFile, std::string(kLansing));
  files.Remove("map.dat");
  files.AddFile("plants.dat", "0 10 0 10\n");
  Keys("\r");  // the map is missing
  const std::size_t refused = Mark();
  Keys("plants.dat\r");
  const std::size_t next = Mark();
  Keys("\r\r\r\r");
  EXPECT_EQ(RunDialog(), "KALVOR.EXE");
  EXPECT_EQ(Line24(At(refused)), "FNIN: map.dat not found");
  const std::vector<std::string> shown = {"", "-1", "1", "7", "0.02", "0.2", "0.012", "1",
                                          "Lansing Woods", "map.dat", "rank.dat", "graph.dat",
                                          "report.txt"};
  for (int n = 1; n <= 12; ++n) EXPECT_EQ(Field(At(refused), n), shown[n]) << n;
  EXPECT_EQ(Field(At(next), 9), "plants.dat");
  EXPECT_EQ(files.Content(kParameterFile),
            "-1 1 7 0.02 0.2 0.012\r\n1\r\nLansing Woods\r\nplants.dat\r\nrank.dat\r\n"
            "graph.dat\r\nreport.txt\r\n");
}

TEST_F(DialogTest, UpAndDownMoveBetweenFieldsKeepingTheValues) {
  Keys("0\r1\r");
  Press(key::kUp);
  Keys("4");  // typed, then taken by Up
  Press(key::kUp);
  Press(key::kShiftTab);  // the first field: it stays there
  const std::size_t first = Mark();
  Keys("3\r");
  Press(key::kDown);
  Keys("9\t");
  const std::size_t after = Mark();
  Keys("\x1b");
  EXPECT_EQ(RunDialog(), "");
  EXPECT_EQ(Field(At(first), 1), "0");
  EXPECT_EQ(Field(At(first), 2), "4");
  EXPECT_EQ(Field(At(after), 1), "3");
  EXPECT_EQ(Field(At(after), 2), "4");
  EXPECT_EQ(Field(At(after), 3), "9");
  // The help line says how to move.
  EXPECT_EQ(RowText(At(after), 25, 61, 80), " \u2191\u2193: Field  F1: Help");
  EXPECT_EQ(At(after).AttrAt(62, 25), 0x34);
  EXPECT_EQ(At(after).AttrAt(73, 25), 0x34);
}

TEST_F(DialogTest, F1ShowsTheHelpOfTheFieldAndComesBackWithEverythingKept) {
  Keys("0\r1\r7\r0.0");
  const std::size_t before = Mark();
  Press(key::kF1);
  const std::size_t help = Mark();
  Keys("x");  // any key ends the help
  const std::size_t back = Mark();
  Keys("2\r");
  const std::size_t after = Mark();
  Keys("\x1b");
  EXPECT_EQ(RunDialog(), "");
  const std::string screen = [&] {
    std::string text;
    for (const std::string& line : ScreenLines(At(help))) text += line + "\n";
    return text;
  }();
  EXPECT_NE(screen.find("The radius of the first stage, in the units of the map."),
            std::string::npos) << screen;
  EXPECT_NE(screen.find("Example: 0.02"), std::string::npos) << screen;
  EXPECT_EQ(At(back), At(before));
  EXPECT_EQ(Field(At(after), 4), "0.02");  // the typed "0.0" was kept
}

TEST_F(DialogTest, TheTitleIsWrittenInUtf8AndShownInTheCodePage) {
  Keys(kNumbers + std::string("Wald\x84 \x82t\x82\r") + kNames + "\r");
  EXPECT_EQ(RunDialog(), "KALVOR.EXE");
  EXPECT_EQ(files.Content(kParameterFile).value_or("").substr(20, 14),
            "Wald\xC3\xA4 \xC3\xA9t\xC3\xA9\r\n");
  // A title the code page cannot show is shown with "?" and kept whole.
  const std::string title = "Tr\xC3\xA4" "d \xE2\x82\xAC \xE6\xA3\xAE";
  std::string text = kLansing;
  text.replace(text.find("Lansing Woods"), 13, title);
  files.AddFile(kParameterFile, text);
  const std::size_t confirm = Mark();
  Keys("e" + std::string(12, '\r') + "\r");
  EXPECT_EQ(RunDialog(), "KALVOR.EXE");
  EXPECT_EQ(Field(At(confirm), 8), "Tr\u00E4d ? ?");
  EXPECT_EQ(files.Content(kParameterFile), text);
}

TEST_F(DialogTest, F2InAFieldRunsACommandAndResumesThereWithTheValues) {
  Keys("4\r");
  Press(key::kF2);  // in the IORD field
  Keys("ls\rx\r");  // one command, a key after it, then back
  const std::size_t back = Mark();
  Keys(kAllFields.substr(2) + "\r");
  EXPECT_EQ(RunDialog(), "KALVOR.EXE");
  EXPECT_EQ(launcher.runs, (std::vector<std::vector<std::string>>{{"/bin/sh", "-c", "ls"}}));
  EXPECT_EQ(Field(At(back), 1), "4");
  EXPECT_EQ(files.Content(kParameterFile).value_or("").substr(0, 4), "4 1 ");
}

TEST_F(DialogTest, EscOnAnEmptyFieldCancelsAndWritesNothing) {
  Keys("0\r1\r\x1b");
  EXPECT_EQ(RunDialog(), "");
  EXPECT_TRUE(files.Written().empty());
}

TEST_F(DialogTest, ARefusedParameterFileIsNamedKeptAndNothingRuns) {
  struct Case {
    bool readOnly;  // else the disk is full
    std::string message;
  };
  const Case cases[] = {
      {false, "SAMP.ST$ cannot be written: no space left on device; nothing was run"},
      {true, "SAMP.ST$ is read-only; nothing was run"},
  };
  for (const Case& c : cases) {
    files.AddFile(kParameterFile, kLansing, {.writable = !c.readOnly});
    if (!c.readOnly) files.RefuseWrites(kParameterFile);
    const std::size_t tones = terminal.Tones().size();
    Keys("\r");  // run with the values shown: the write is refused
    const std::size_t refused = Mark();
    Keys("\x1b");
    EXPECT_EQ(RunDialog(), "");
    EXPECT_EQ(Line24(At(refused)), c.message);
    EXPECT_EQ(terminal.Tones().size(), tones + 1) << c.message;
    EXPECT_EQ(files.Content(kParameterFile), kLansing) << c.message;
  }
}

}  // namespace
}  // namespace tesslab
