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

// The parameter file above with another title.
std::string LansingWith(const std::string& title) {
  std::string text = kLansing;
  return text.replace(text.find("Lansing Woods"), 13, title);
}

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
  // The keys of the bytes a terminal sends; how many there are.
  std::size_t Bytes(const std::string& bytes) {
    const std::size_t before = terminal.KeysLeft();
    terminal.TypeBytes(bytes);
    const std::size_t keys = terminal.KeysLeft() - before;
    queued_ += keys;
    return keys;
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
  // The lines of a file written with CR LF.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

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

TEST_F(DialogTest, ARefusedKeyBeepsAndLine24SaysWhy) {
  struct Case {
    int field;
    std::string keys;  // as the terminal sends them
    std::string message;
  };
  const std::string realTakes = "digits, one decimal point, an exponent (4e-2); write ";
  const std::string bytes = " bytes in UTF-8 (\u00e9 takes 2, \u2013 3)";
  const Case cases[] = {
      {1, ",", "IA: a whole number, the minus sign first (e.g. -1)"},
      {1, "1-", "IA: a whole number, the minus sign first (e.g. -1)"},
      {2, "-", "IORD: digits only, at most 2147483647"},
      {3, "21474836479", "INIT: digits only, at most 2147483647"},
      {4, "0,4", "R: " + realTakes + "0.4, not 0,4"},
      {4, "1.2.", "R: " + realTakes + "0.4, not 0,4"},
      {4, "-", "R: " + realTakes + "0.4, not 0,4"},
      {4, "e", "R: " + realTakes + "0.4, not 0,4"},  // no digit before the exponent
      {4, "1e1e", "R: " + realTakes + "0.4, not 0,4"},
      {5, "2e1.", "SM: " + realTakes + "2.5, not 2,5"},
      {5, std::string(25, '1'), "SM: at most 24 characters"},
      {7, "3", "IFSUB: 0, 1 or 2"},
      {7, "11", "IFSUB: 0, 1 or 2"},
      {8, std::string(75, 'a'), "TITLE: at most 74 characters"},
      {8, "\u00e4" + std::string(39, 'a') + "\u2013\u2013\u2013\u2013\u2013\u2013\u2013\u2013\u2013\u2013\u2013\u2013\u2013\u2013",
       "TITLE: at most 80" + bytes},
      {8, "a\x01", "TITLE: no control characters; any text of at most 80 bytes in UTF-8"},
      {8, "a\xe9", "TITLE: the terminal sent bytes that are no UTF-8 character; nothing was typed"},
      {9, std::string(61, 'm'), "FNIN: at most 60" + bytes},
      {9, "\xc0\xae", "FNIN: the terminal sent bytes that are no UTF-8 character; nothing was typed"},
  };
  for (const Case& c : cases) {
    const std::size_t tonesBefore = terminal.Tones().size();
    Tabs(c.field - 1);
    const std::size_t typed = Bytes(c.keys);
    const std::size_t after = Mark();
    Keys(std::string(typed, '\b') + "\x1b");  // all erased, then the dialog cancelled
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

// A refused key never joins the entry: Enter takes exactly what the field
// shows, a field filled to the last column included.
TEST_F(DialogTest, EnterTakesWhatTheFieldShows) {
  struct Case {
    int field;
    std::string keys;
    std::string line;  // of the file written: the first, or the one of the field
  };
  const Case cases[] = {
      {7, "-32", "2"},                    // "-" and "3" refused: 2 shown, 2 taken
      {1, "12,345,678", "12345678 1 7 1.5 3 0.5"},
      {4, "1e-3", "0 1 7 0.001 3 0.5"},
      {5, "2.5E+1", "0 1 7 1.5 25 0.5"},
      {8, std::string(80, 't'), std::string(74, 't')},
      {9, std::string(61, 'm'), std::string(60, 'm')},
  };
  const int lineOf[] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6};
  for (const Case& c : cases) {
    files.Remove(kParameterFile);
    files.AddFile(std::string(60, 'm'), "0 10 0 10\n1 5 5\n");
    std::vector<std::string> values = {"0", "1", "7", "1.5", "3", "0.5", "1", "My title",
                                       "map.dat", "rank.dat", "graph.dat", "report.txt"};
    values[c.field - 1] = c.keys;
    for (const std::string& value : values) Keys(value + "\r");
    const std::size_t confirm = Mark();
    Keys("\r");
    EXPECT_EQ(RunDialog(), "KALVOR.EXE") << c.keys;
    EXPECT_EQ(Line24(At(confirm)), "") << c.keys;
    EXPECT_EQ(Lines(files.Content(kParameterFile).value_or("")).at(lineOf[c.field]), c.line)
        << c.keys;
  }
}

TEST_F(DialogTest, AnEntryIsCorrectedAfterARefusedKey) {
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
  // No run is offered while a field is empty; Enter goes to it.
  EXPECT_EQ(Trimmed(RowText(At(confirm), 22, 3, 78)),
            "Enter: to IORD, which has no value yet   E: edit   \u2191: back   Esc: cancel");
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

// Typed in the code page or beyond it, or loaded, a title is shown as itself
// and written in UTF-8 exactly.
TEST_F(DialogTest, TheTitleIsWrittenInUtf8AndShownAsItself) {
  const std::string typed = "Wald\u00e4 Erd\u0151 \u2013 B\u00fckk \u68ee";
  Keys(kNumbers + std::string("Wald\x84 "));
  Bytes("Erd\u0151 \u2013 B\u00fckk \u68ee\r");
  Keys(kNames);
  const std::size_t confirm = Mark();
  Keys("\r");
  EXPECT_EQ(RunDialog(), "KALVOR.EXE");
  EXPECT_TRUE(terminal.Tones().empty());
  EXPECT_EQ(Field(At(confirm), 8), typed);
  EXPECT_EQ(Lines(files.Content(kParameterFile).value_or("")).at(2), typed);
  const std::string text = LansingWith("Tr\u00e4d \u20ac \u68ee");
  files.AddFile(kParameterFile, text);
  const std::size_t opened = Mark();
  Keys("e" + std::string(12, '\r') + "\r");
  EXPECT_EQ(RunDialog(), "KALVOR.EXE");
  EXPECT_EQ(Field(At(opened), 8), "Tr\u00e4d \u20ac \u68ee");
  EXPECT_EQ(files.Content(kParameterFile), text);
}

// A title longer than its 80 bytes, as another program may leave it: shown
// and written cut at a character boundary, and line 24 says so.
TEST_F(DialogTest, ALoadedTitleIsCutAtACharacterBoundary) {
  std::string title = "Erd\u0151 \u2013 B\u00fckk x";  // 17 bytes
  for (int i = 0; i < 36; ++i) title += "\u0151";     // 89 bytes: byte 80 starts a character
  files.AddFile(kParameterFile, LansingWith(title));
  const std::size_t opened = Mark();
  Keys("e" + std::string(12, '\r') + "\r");
  EXPECT_EQ(RunDialog(), "KALVOR.EXE");
  const std::string cut = title.substr(0, 79);
  EXPECT_EQ(Field(At(opened), 8), cut);
  EXPECT_EQ(Line24(At(opened)), "TITLE: cut to its 80 bytes at a character boundary");
  EXPECT_EQ(Lines(files.Content(kParameterFile).value_or("")).at(2), cut);
}

// F3 with the editor changing SAMP.ST$: the fields show what the file now
// holds and a run writes that; an edit that leaves no parameters is named and
// the dialog's values stay. The entry that F3 interrupted is kept.
TEST_F(DialogTest, AnEditOfTheParameterFileIsTakenIntoTheDialog) {
  struct Case {
    std::string edited;  // what the editor leaves
    std::string message;
    std::string r;       // R shown afterwards
    std::string written;
  };
  const std::string edited = "-1 1 7 0.03 0.2 0.012\r\n1\r\nEdited\r\nmap.dat\r\nrank.dat\r\n"
                             "graph.dat\r\nreport.txt\r\n";
  const Case cases[] = {
      {edited, "SAMP.ST$ changed: the fields show what it now holds", "0.03",
       "-1 1 7 0.035 0.2 0.012\r\n1\r\nEdited\r\nmap.dat\r\nrank.dat\r\ngraph.dat\r\nreport.txt\r\n"},
      {"no parameters\n",
       "SAMP.ST$ changed and no longer reads as parameters: the values here ... F1",
       "0.02", std::string(kLansing).replace(7, 4, "0.035")},
  };
  for (const Case& c : cases) {
    files.AddFile(kParameterFile, kLansing);
    launcher.onRun = [&](const std::vector<std::string>&) { files.AddFile(kParameterFile, c.edited); };
    Keys("e\r\r\r0.03");
    Press(key::kF3);
    Keys("3");  // the utility that edits SAMP.ST$
    const std::size_t back = Mark();
    Keys("5\r" + std::string(8, '\r') + "\r");
    EXPECT_EQ(RunDialog(), "KALVOR.EXE") << c.edited;
    EXPECT_EQ(launcher.runs.back(), (std::vector<std::string>{"/bin/sh", "-c", "vi 'SAMP.ST$'"}));
    EXPECT_EQ(Line24(At(back)), c.message) << c.edited;
    EXPECT_EQ(Field(At(back), 4), "0.03") << c.edited;  // the entry, still being typed
    EXPECT_EQ(Field(At(back), 3), "7") << c.edited;
    EXPECT_EQ(Trimmed(RowText(At(back), 22, 3, 78)).substr(0, 5), "Enter") << c.edited;
    EXPECT_EQ(files.Content(kParameterFile), c.written) << c.edited;
  }
}

// After a child screen the whole screen is the dialog's again, its title bar
// on line 1 included, and an entry being typed is kept.
TEST_F(DialogTest, F2KeepsTheEntryAndRedrawsTheWholeScreen) {
  Keys("0\r1\r7\r0.0");
  Press(key::kF2);
  Keys("ls\rx\r");  // one command, a key after it, then back
  const std::size_t back = Mark();
  Keys("2\r");
  const std::size_t next = Mark();
  Keys("\x1b");
  EXPECT_EQ(RunDialog(), "");
  EXPECT_EQ(terminal.Suspensions(), 1);
  EXPECT_EQ(Trimmed(RowText(At(back), 1)), " TESSLAB   Spatial pattern analysis of plant communities");
  EXPECT_EQ(At(back).AttrAt(1, 1), 0x70);
  EXPECT_EQ(Field(At(back), 4), "0.0");
  EXPECT_EQ(Field(At(next), 4), "0.02");
}

// While the window is too small for the screen, keys only beep: nothing is
// typed, nothing runs; the dialog goes on as it was once the window is back.
TEST_F(DialogTest, KeysDoNothingButBeepWhileTheWindowIsTooSmall) {
  files.AddFile(kParameterFile, kLansing);
  terminal.Resize(60, 20);
  Keys("e\r");  // neither edits nor runs
  Keys("9");
  terminal.Resize(80, 25);
  Keys("e\r\r\r");
  terminal.Resize(79, 25);
  Keys("9\r");
  terminal.Resize(80, 25);
  const std::size_t back = Mark();
  Keys("\x1b");
  EXPECT_EQ(RunDialog(), "");
  EXPECT_EQ(terminal.Tones().size(), 5u);
  EXPECT_EQ(Field(At(back), 4), "0.02");
  EXPECT_EQ(Line24(At(back)), "");
  EXPECT_TRUE(launcher.runs.empty());
  EXPECT_TRUE(files.Written().empty());
}

// The shortest form of a single may have an exponent; typed back, it is the
// same value.
TEST_F(DialogTest, AValueShownWithAnExponentCanBeTypedBack) {
  files.AddFile(kParameterFile, "0 1 7 1.5 123456789012345678901234 0.5\r\n1\r\nT\r\nmap.dat\r\n"
                                "rank.dat\r\ngraph.dat\r\nreport.txt\r\n");
  const std::size_t opened = Mark();
  Keys("e\r\r\r\r1.2345679e+23\r" + std::string(7, '\r') + "\r");
  EXPECT_EQ(RunDialog(), "KALVOR.EXE");
  EXPECT_EQ(Field(At(opened), 5), "1.2345679e+23");
  EXPECT_TRUE(terminal.Tones().empty());
  EXPECT_EQ(Lines(files.Content(kParameterFile).value_or("")).at(0), "0 1 7 1.5 1.2345679e+23 0.5");
}

// A message longer than line 24 is cut between words and says where it is
// whole: F1 shows it in the help box.
TEST_F(DialogTest, ALongMessageIsCutBetweenWordsAndF1ShowsItWhole) {
  const std::string rank = "a-rather-long-folder-name/ranking-of-the-plants.dat";
  std::string text = kLansing;
  text.replace(0, 6, "0 0 7 ");
  text.replace(text.find("rank.dat"), 8, rank);
  files.AddFile(kParameterFile, text);
  Keys("\r");  // the ranking file is missing
  const std::size_t refused = Mark();
  Press(key::kF1);
  const std::size_t help = Mark();
  Keys("x\x1b");
  EXPECT_EQ(RunDialog(), "");
  EXPECT_EQ(Line24(At(refused)), "FNRANK: " + rank + " not found ... F1");
  std::string screen;
  for (const std::string& line : ScreenLines(At(help))) screen += line + "\n";
  EXPECT_NE(screen.find("Line 24: FNRANK: " + rank), std::string::npos) << screen;
  EXPECT_NE(screen.find("not found; with IORD 0 the rank order is read from it"), std::string::npos)
      << screen;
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
