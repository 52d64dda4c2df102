#include "shell/screen/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/platform/headless_terminal.h"
#include "shell/platform/keys.h"
#include "shell/screen/window_output.h"

namespace tesslab {
namespace {

class RecordingInterruptions : public FieldInterruptions {
 public:
  void DosCommand() override { calls.push_back("DosCommand"); }
  void RunUtility() override { calls.push_back("RunUtility"); }
  std::vector<std::string> calls;
};

class FieldsTest : public ::testing::Test {
 protected:
  FieldsTest() {
    console.SetCursorShape(0x0607);
    cursor.Hide();
    // A field of 12 columns on row 10, filled as a form would.
    console.SetWindow(20, 10, 31, 10);
  }

  // Keys: plain characters, with '~' standing for Enter, '`' for Esc and
  // '<' for Backspace.
  void Keys(const std::string& keys) {
    for (char c : keys) {
      const std::uint8_t code = c == '~' ? key::kEnter : c == '`' ? key::kEsc
                                : c == '<' ? key::kBackspace
                                           : static_cast<std::uint8_t>(c);
      terminal.Press(CharKey(code));
    }
  }
  std::string Field() const { return RowText(console.Cells(), 10, 20, 31); }
  std::vector<std::uint8_t> FieldAttrs() const { return RowAttrs(console.Cells(), 10, 20, 31); }

  HeadlessTerminal terminal;
  Console console{terminal};
  CursorKeeper cursor{console};
  RecordingInterruptions interruptions;
  EntryContext entry{console, cursor, false};
  FieldContext fields{entry, interruptions};
};

TEST_F(FieldsTest, EditorsConvertAndWriteTheTypedTextAgain) {
  struct Case {
    const char* keys;
    double expected;
    const char* shown;  // the field afterwards
    int beeps;
  };
  // Real editor.
  const Case reals[] = {
      {"3.25~", 3.25, "3.25        ", 0},
      {"1-2~", 0.0, "1-2         ", 0},   // not a number: 0, shown as typed
      {"-.5~", -0.5, "-.5         ", 0},
      {"-7~", -7.0, "            ", 0},   // -5 or less is not written again
      {"~", 0.0, "            ", 0},      // empty entry
      {"1a2~", 12.0, "12          ", 1},  // letters beep
      {"9<<8~", 8.0, "8           ", 0},  // backspace past the start stays at column 1
      {"12`3~", 3.0, "3           ", 0},  // Esc with text starts the entry again
  };
  for (const Case& c : reals) {
    Keys(c.keys);
    const std::size_t beepsBefore = terminal.Tones().size();
    EXPECT_EQ(ReadRealEntry(entry), c.expected) << c.keys;
    EXPECT_EQ(Field(), c.shown) << c.keys;
    EXPECT_EQ(terminal.Tones().size() - beepsBefore, static_cast<std::size_t>(c.beeps)) << c.keys;
  }
  // Integer editors take digits only, within their range.
  Keys("-12~");
  EXPECT_EQ(ReadIntegerEntry(entry), 12);
  Keys("327680~");  // the 8 would leave the 16-bit range: it beeps and is dropped
  EXPECT_EQ(ReadIntegerEntry(entry), 32760);
  EXPECT_EQ(Field(), "32760       ");
  Keys("65531~");  // must not come back as the cancel code
  EXPECT_EQ(ReadIntegerEntry(entry), 6553);
  Keys("21474836479~");
  EXPECT_EQ(ReadLongEntry(entry), 2147483647);
  EXPECT_EQ(ReadTextEntry((Keys("a b~"), entry)), "a b");
}

TEST_F(FieldsTest, EnterFillsTheFieldCyanAndTheTextComesBackYellowOnCyan) {
  Keys("42~");
  EXPECT_EQ(ReadLongEntry(entry), 42);
  std::vector<std::uint8_t> expected(12, 0x33);
  expected[0] = expected[1] = 0x3E;
  EXPECT_EQ(FieldAttrs(), expected);
  // The cursor is shown while reading and hidden again afterwards.
  EXPECT_EQ(console.CursorShape(), kHiddenCursorShape);
  EXPECT_EQ(terminal.ShownCursor().shape, 0x0607);
}

TEST_F(FieldsTest, SpecialKeysGiveInBandCodes) {
  struct Case {
    std::vector<Key> keys;
    std::string text;
  };
  const Case cases[] = {
      {{CharKey(key::kEsc)}, "-5"},
      {{CharKey('1'), CharKey(key::kEsc), CharKey(key::kEsc)}, "-5"},
      {{ExtendedKey(key::kF2)}, "-10"},
      {{CharKey('1'), ExtendedKey(key::kF3)}, "-15"},
      {{ExtendedKey(key::kF1), CharKey('-'), CharKey('5'), CharKey(key::kEnter)}, "-5"},
  };
  for (const Case& c : cases) {
    for (Key k : c.keys) terminal.Press(k);
    EXPECT_EQ(ReadTextEntry(entry), c.text);
    for (Key k : c.keys) terminal.Press(k);
    EXPECT_EQ(ReadRealEntry(entry), std::stod(c.text));
  }
  terminal.PressExtended(key::kF2);
  EXPECT_EQ(ReadIntegerEntry(entry), kDosCommandCode);
  terminal.PressExtended(key::kF3);
  EXPECT_EQ(ReadLongEntry(entry), kUtilitiesCode);
}

TEST_F(FieldsTest, FieldProtocolCancelInterruptAndResume) {
  struct Case {
    std::vector<Key> keys;
    int status;
    int resumeAt;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {{CharKey('7'), CharKey(key::kEnter)}, kFieldDone, 1, {}},
      {{CharKey(key::kEsc)}, kFieldCancelled, 0, {}},
      {{ExtendedKey(key::kF2)}, kFieldInterrupted, 3, {"DosCommand"}},
      {{ExtendedKey(key::kF3)}, kFieldInterrupted, 3, {"RunUtility"}},
  };
  for (const Case& c : cases) {
    interruptions.calls.clear();
    for (Key k : c.keys) terminal.Press(k);
    int resumeAt = 1;
    int status = -1;
    std::int32_t value = 99;
    LongField(fields, 3, resumeAt, status, value);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(resumeAt, c.resumeAt);
    EXPECT_EQ(interruptions.calls, c.calls);
  }
  // After a cancel the variable holds the cancel code itself.
  terminal.Press(CharKey(key::kEsc));
  int resumeAt = 0;
  int status = 0;
  std::string text = "old";
  TextField(fields, 1, resumeAt, status, text);
  EXPECT_EQ(text, "-5");
}

TEST_F(FieldsTest, FieldsBeforeResumeAtAreOnlyShown) {
  struct Case {
    double value;
    const char* shown;
  };
  for (const Case& c : {Case{3.14159, " 3.14"}, Case{-2, "-2.00"}, Case{123.456, "123.46"}}) {
    console.SetWindow(20, 10, 31, 10);
    console.SetTextAttr(0x1F);
    int resumeAt = 5;
    int status = -1;
    double value = c.value;
    RealField(fields, 4, resumeAt, status, value);
    EXPECT_EQ(status, kFieldDone);
    EXPECT_EQ(RowText(console.Cells(), 10, 20, 25).substr(0, std::string(c.shown).size()), c.shown);
    EXPECT_EQ(console.Cells().AttrAt(20, 10), 0x3E);
    EXPECT_EQ(console.TextAttr(), 0x1F);
  }
  int resumeAt = 5;
  int status = -1;
  std::int16_t number = -12;
  console.SetWindow(20, 10, 31, 10);
  FillWindow(console, ' ', 0x30);
  IntegerField(fields, 2, resumeAt, status, number);
  EXPECT_EQ(Field(), "-12         ");
  EXPECT_EQ(terminal.KeysLeft(), 0u);
}

// Rules of a form on top of an editor: 'x' refused, Tab claimed to end the
// entry, F1 handled where it is pressed.
class StandInRules : public EntryRules {
 public:
  Refusal Refuses(std::string_view, char32_t ch) override {
    return ch == 'x' ? Refusal::kNotTaken : Refusal::kNone;
  }
  KeyUse Claim(Key key) override {
    if (key == CharKey(key::kTab)) return KeyUse::kEndEntry;
    if (key == ExtendedKey(key::kF1)) {
      ++handled;
      return KeyUse::kHandled;
    }
    return KeyUse::kRefuse;
  }
  void Refused(std::string_view text, Key key, Refusal why) override {
    refused.push_back(std::string(text) + "|" + std::to_string(key.code) + "|" +
                      std::to_string(static_cast<int>(why)));
  }
  void Changed(std::string_view text) override { changes.emplace_back(text); }
  std::string Hint() const override { return hint; }

  std::string hint;
  int handled = 0;
  std::vector<std::string> refused;
  std::vector<std::string> changes;
};

TEST_F(FieldsTest, RulesRefuseClaimAndHandleKeysOnTopOfTheEditor) {
  StandInRules rules;
  Keys("1x2");
  terminal.PressExtended(key::kF1);
  terminal.PressExtended(key::kF4);
  Keys("~");
  const EntryResult result = EditEntry(entry, EntryKind::kReal, rules);
  EXPECT_EQ(result.text, "12");
  EXPECT_EQ(result.end, EntryEnd::kEnter);
  EXPECT_EQ(rules.refused, (std::vector<std::string>{"1|120|1", "12|62|1"}));
  EXPECT_EQ(rules.changes, (std::vector<std::string>{"", "1", "12"}));
  EXPECT_EQ(rules.handled, 1);
  EXPECT_EQ(terminal.Tones().size(), 2u);
  // Enter fills the field; the text is not written again.
  EXPECT_EQ(FieldAttrs(), std::vector<std::uint8_t>(12, 0x33));
  // The editor's own refusals reach the rules too: "-" is no digit.
  Keys("-4~");
  EXPECT_EQ(EditEntry(entry, EntryKind::kLong, rules).text, "4");
  EXPECT_EQ(rules.refused.back(), "|45|1");
}

// A text entry takes every printable character as UTF-8 and shows it as
// itself; what it cannot take beeps, reaches the rules with its reason, and
// leaves the entry as it was. The field holds 11 columns.
TEST_F(FieldsTest, ATextEntryKeepsEveryCharacterOrRefusesItAloud) {
  struct Case {
    std::string bytes;    // as the terminal sends them; '~' Enter, '<' Backspace
    std::string text;     // the entry at Enter
    std::string shown;    // the field as the screen shows it then
    std::vector<Refusal> refusals;
  };
  const Case cases[] = {
      {"Erd\u0151 \u2013 B\u00fckk~", "Erd\u0151 \u2013 B\u00fckk", "Erd\u0151 \u2013 B\u00fckk ", {}},
      {"\u68ee\u6797<\u6728~", "\u68ee\u6728", "\u68ee\u6728        ", {}},  // wide: two columns each
      {"e\u0301<ne\u0301~", "ne\u0301", "ne\u0301          ", {}},  // a mark goes with its letter
      {"a\x01\xe9" "b\x80~", "ab", "ab          ", {Refusal::kNotTaken, Refusal::kNotTaken, Refusal::kNotTaken}},
      {"abcdefghij\u68ee\u00e9\u00e9~", "abcdefghij\u00e9", "abcdefghij\u00e9 ",
       {Refusal::kFull, Refusal::kFull}},
  };
  for (const Case& c : cases) {
    StandInRules rules;
    for (std::string_view rest = c.bytes; !rest.empty();) {
      const std::size_t mark = rest.find_first_of("~<");
      terminal.TypeBytes(rest.substr(0, mark));
      if (mark == std::string_view::npos) break;
      terminal.Press(CharKey(rest[mark] == '~' ? key::kEnter : key::kBackspace));
      rest.remove_prefix(mark + 1);
    }
    const std::size_t tones = terminal.Tones().size();
    const EntryResult result = EditEntry(entry, EntryKind::kText, rules);
    EXPECT_EQ(result.text, c.text) << c.bytes;
    EXPECT_EQ(RowText(terminal.ShownAtKeyReads().back(), 10, 20, 31), c.shown) << c.bytes;
    EXPECT_EQ(terminal.Tones().size() - tones, c.refusals.size()) << c.bytes;
    std::vector<Refusal> why;
    for (const std::string& r : rules.refused) why.push_back(static_cast<Refusal>(r.back() - '0'));
    EXPECT_EQ(why, c.refusals) << c.bytes;
  }
  EXPECT_EQ(terminal.KeysLeft(), 0u);
  // The cell of a character the code page lacks holds it; its code is the stand-in.
  terminal.TypeBytes("\u0151\u68ee");
  Keys("~");
  StandInRules rules;
  EditEntry(entry, EntryKind::kText, rules);
  const CellBuffer& cells = terminal.ShownAtKeyReads().back();
  ASSERT_NE(cells.UnicodeAt(20, 10), nullptr);
  EXPECT_EQ(*cells.UnicodeAt(20, 10), U"\u0151");
  EXPECT_EQ(cells.CharAt(20, 10), '?');
  EXPECT_EQ(*cells.UnicodeAt(21, 10), U"\u68ee");
  EXPECT_EQ(*cells.UnicodeAt(22, 10), U"");  // the right half of the wide one
}

TEST_F(FieldsTest, TheHintShowsWhileTheEntryIsEmpty) {
  StandInRules rules;
  rules.hint = "0.012";
  FillWindow(console, ' ', 0x30);
  console.SetTextAttr(0x30);
  terminal.Type("7");
  terminal.Press(CharKey(key::kBackspace));
  terminal.Type("\t");
  const EntryResult result = EditEntry(entry, EntryKind::kReal, rules);
  EXPECT_EQ(result.end, EntryEnd::kKey);
  EXPECT_EQ(result.key, CharKey(key::kTab));
  EXPECT_EQ(result.text, "");
  const std::vector<CellBuffer>& shown = terminal.ShownAtKeyReads();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(RowText(shown[0], 10, 20, 31), "0.012       ");  // before the first key
  EXPECT_EQ(RowAttrs(shown[0], 10, 20, 24), std::vector<std::uint8_t>(5, 0x3E));
  EXPECT_EQ(RowText(shown[1], 10, 20, 31), "7           ");  // typing replaces it
  EXPECT_EQ(RowText(shown[2], 10, 20, 31), "0.012       ");  // erased: back again
  EXPECT_EQ(Field(), "0.012       ");                       // a claimed key leaves it
}

TEST_F(FieldsTest, HowAnEntryEnds) {
  struct Case {
    std::vector<Key> keys;
    EntryEnd end;
    std::string text;
  };
  const Case cases[] = {
      {{CharKey('3'), CharKey(key::kEnter)}, EntryEnd::kEnter, "3"},
      {{CharKey('3'), CharKey(key::kEsc), CharKey(key::kEsc)}, EntryEnd::kCancel, ""},
      {{CharKey('3'), ExtendedKey(key::kF2)}, EntryEnd::kDosCommand, "3"},
      {{ExtendedKey(key::kF3)}, EntryEnd::kUtilities, ""},
      {{CharKey('-'), CharKey('5'), CharKey(key::kEnter)}, EntryEnd::kEnter, "-5"},  // no code
  };
  for (const Case& c : cases) {
    StandInRules rules;
    for (Key k : c.keys) terminal.Press(k);
    const EntryResult result = EditEntry(entry, EntryKind::kText, rules);
    EXPECT_EQ(result.end, c.end) << c.text;
    EXPECT_EQ(result.text, c.text);
  }
  EXPECT_EQ(terminal.KeysLeft(), 0u);
}

TEST_F(FieldsTest, HelpLineTextAndKeyAttributes) {
  for (bool mono : {false, true}) {
    console.SetTextAttr(0x30);
    ShowHelpLine(console, mono);
    EXPECT_EQ(RowText(console.Cells(), 25),
              " Esc: Cancel  ◄-: Backspace  F2: DOS command  F3: Utilities" + std::string(21, ' '));
    const std::uint8_t key = mono ? 0x0F : 0x34;
    for (int column : {2, 3, 4, 15, 30, 31, 47, 48}) {
      EXPECT_EQ(console.Cells().AttrAt(column, 25), key) << column;
    }
    EXPECT_EQ(console.Cells().AttrAt(5, 25), 0x30);
    EXPECT_EQ(console.CurrentWindow(), (Window{1, 2, 80, 24}));
    EXPECT_EQ(console.Cells().At(40, 24), MakeCell(' ', 0x11));
  }
}

TEST_F(FieldsTest, WaitForEscBeepsAtEveryOtherKey) {
  terminal.Type("a");
  terminal.PressExtended(key::kF1);
  terminal.Type("\r\x1b");
  char lastKey = 0;
  WaitForEsc(console, lastKey);
  EXPECT_EQ(lastKey, '\x1b');
  EXPECT_EQ(terminal.Tones(), (std::vector<ToneRecord>(3, ToneRecord{500, 25})));
}

}  // namespace
}  // namespace tesslab
