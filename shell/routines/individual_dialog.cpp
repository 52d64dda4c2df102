// The dialog of the individual-centred analysis: twelve fields, checked
// one by one as they are left and all together before the run, then written
// to "SAMP.ST$". The dialog passes on exactly what the user typed or was
// shown: a key a field does not take is refused and named on line 24, never
// dropped from a number silently; a value shown is kept by Enter.
#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "shell/platform/cp437.h"
#include "shell/platform/keys.h"
#include "shell/routines/dialog_parts.h"
#include "shell/routines/shell_routines.h"
#include "shell/screen/effects.h"
#include "shell/screen/fields.h"
#include "shell/screen/window_output.h"

namespace tesslab {
namespace {

constexpr std::uint8_t kBoxText = 0x1F;
constexpr std::uint8_t kBoxKey = 0x1E;
constexpr std::uint8_t kShownAttr = 0x3E;
constexpr std::uint8_t kEntryAttr = 0x30;  // typing: black on the cyan field
constexpr std::uint8_t kHelpAttr = 0x70;

enum class FieldKind {
  kSignedWhole,  // IA: a whole number that may have a sign
  kWhole,        // digits only
  kMode,         // IFSUB: 0, 1 or 2
  kDouble,       // R
  kSingle,       // SM, CR
  kTitle,
  kFileName,
};

struct FieldDescription {
  const char* name;
  FieldKind kind;
  int row;            // numbers: beside the label; texts: the row below it
  const char* label;
  const char* takes;  // what the field takes, for line 24
  std::array<const char*, 5> help;  // meaning, range, an example
};

constexpr int kFieldCount = 12;
constexpr int kConfirmStep = kFieldCount + 1;

// Layout, in screen columns.
constexpr int kNumberLeft = 54;
constexpr int kNumberRight = 78;
constexpr int kTextLeft = 5;
constexpr int kTextRight = 78;
constexpr int kTitleRight = 79;
constexpr int kHintRow = 22;

constexpr FieldDescription kFields[kFieldCount] = {
    {"IA", FieldKind::kSignedWhole, 4, "IA     0 actual map, 1 simulated, k>1 envelope",
     "a whole number, the minus sign first (e.g. -1)",
     {"The kind of run:  0 the actual map;  1 one simulated map (the same",
      "plants at random places, from the seed INIT);  k of 2 or more: the",
      "envelope of Delta MCI from k simulated maps;  below 0: the actual map,",
      "its rank order always computed anew.", "A whole number. Example: 0"}},
    {"IORD", FieldKind::kWhole, 5, "IORD   Ranking: 0 read FNRANK, other compute",
     "digits only, at most 2147483647",
     {"The ranking option, used when IA is 0:  0 reads the rank order saved",
      "in the ranking file FNRANK by an earlier run on the same data; any",
      "other value computes it and saves it there.", "",
      "Digits only. Example: 1"}},
    {"INIT", FieldKind::kWhole, 6, "INIT   Seed of the random generator",
     "digits only, at most 2147483647",
     {"The seed of the random generator, used when IA is 1 or more: the",
      "same seed gives the same simulated maps.", "", "",
      "Digits only, at most 2147483647. Example: 7"}},
    {"R", FieldKind::kDouble, 7, "R      Radius of the first stage",
     "digits and one decimal point; write 0.4, not 0,4",
     {"The radius of the first stage, in the units of the map.", "", "", "",
      "Digits and one decimal point. Example: 0.02"}},
    {"SM", FieldKind::kSingle, 8, "SM     Largest radius",
     "digits and one decimal point; write 2.5, not 2,5",
     {"The largest radius: the stages run at R, R+CR, R+2CR, ... while the",
      "radius is not above SM, at most 300 stages.", "", "",
      "Digits and one decimal point. Example: 0.2"}},
    {"CR", FieldKind::kSingle, 9, "CR     Radius increment (0: one stage only)",
     "digits and one decimal point; write 0.5, not 0,5",
     {"The radius increment from one stage to the next; 0 runs exactly one",
      "stage, at R.", "", "", "Digits and one decimal point. Example: 0.012"}},
    {"IFSUB", FieldKind::kMode, 10, "IFSUB  1 SUB, 0 FULL, 2 FULL counting the centre",
     "0, 1 or 2",
     {"The mode of the neighbourhood count:  1 SUB (with the per-species",
      "stage tables);  0 FULL;  2 FULL, the plant at the centre of a plot",
      "counting too.", "", "One digit: 0, 1 or 2. Example: 1"}},
    {"TITLE", FieldKind::kTitle, 13, "TITLE   Title of the report",
     "as much text as the field holds, at most 80 bytes",
     {"A free text under the heading of the typed report, written in UTF-8:",
      "at most 80 bytes (an accented letter takes two). A blank typed alone",
      "clears a title.", "", "Example: Lansing Woods, 1991"}},
    {"FNIN", FieldKind::kFileName, 15, "FNIN    Point map data file",
     "a file name of at most 60 bytes",
     {"The point map: the rectangle XMIN XMAX YMIN YMAX, then one plant a",
      "record, id x y. It must be there, and be a file.", "", "",
      "At most 60 bytes. Example: mymap.dat"}},
    {"FNRANK", FieldKind::kFileName, 17, "FNRANK  Ranking file",
     "a file name of at most 60 bytes",
     {"The ranking file: the rank order of the plants by x. With IA 0 and",
      "IORD 0 it is read and must be there; with IA 1 or below 0, or another",
      "IORD, kalvor writes it. An envelope run (IA of 2 or more) leaves it",
      "alone.", "At most 60 bytes. Example: rank.dat"}},
    {"FNGRAPH", FieldKind::kFileName, 19, "FNGRAPH Graph data file",
     "a file name of at most 60 bytes",
     {"The graph data file that kalvor writes for plotting; its folder must",
      "be there.", "", "", "At most 60 bytes. Example: graph.dat"}},
    {"FNTYPE", FieldKind::kFileName, 21, "FNTYPE  Typed report file",
     "a file name of at most 60 bytes",
     {"The typed report that kalvor writes; its folder must be there.", "", "",
      "", "At most 60 bytes. Example: report.txt"}},
};

bool IsText(FieldKind kind) { return kind == FieldKind::kTitle || kind == FieldKind::kFileName; }

EntryKind EditorOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::kWhole:
    case FieldKind::kMode:
      return EntryKind::kLong;
    case FieldKind::kDouble:
    case FieldKind::kSingle:
      return EntryKind::kReal;
    case FieldKind::kSignedWhole:  // the long editor takes no sign
    case FieldKind::kTitle:
    case FieldKind::kFileName:
      return EntryKind::kText;
  }
  return EntryKind::kText;
}

// The values of the form; a field has a value once one was shown or taken.
struct FormValues {
  RunParameters p;
  std::array<bool, kFieldCount> set{};
};

std::int32_t* WholeOf(RunParameters& p, int n) {
  switch (n) {
    case 1: return &p.ia;
    case 2: return &p.iord;
    case 3: return &p.init;
    case 7: return &p.ifsub;
    default: return nullptr;
  }
}

std::string* TextOf(RunParameters& p, int n) {
  std::string* texts[] = {&p.title, &p.fnin, &p.fnrank, &p.fngraph, &p.fntype};
  return n >= 8 ? texts[n - 8] : nullptr;
}

// A value as the screen shows it, which is how it is written: the shortest
// form that reads back to the same double (R) or single (SM, CR).
std::string Shown(const FormValues& values, int n) {
  if (!values.set[n - 1]) return {};
  RunParameters p = values.p;
  switch (n) {
    case 4: return FormatDouble(p.r);
    case 5: return FormatSingle(p.sm);
    case 6: return FormatSingle(p.cr);
    default: break;
  }
  if (const std::int32_t* whole = WholeOf(p, n)) return std::to_string(*whole);
  return Utf8ToCp437(*TextOf(p, n));
}

std::string Cut(std::string_view text, std::size_t length) {
  return text.size() <= length ? std::string(text) : std::string(text.substr(0, length)) + "...";
}

// Takes the typed text of field `n` into the values; the message for line 24
// when it is no value of its kind.
std::optional<std::string> Take(FormValues& values, int n, const std::string& typed) {
  const FieldDescription& f = kFields[n - 1];
  const std::string name = f.name;
  const std::string quoted = "\"" + Cut(typed, 20) + "\"";
  const char* first = typed.data();
  const char* last = typed.data() + typed.size();
  RunParameters& p = values.p;
  switch (f.kind) {
    case FieldKind::kSignedWhole:
    case FieldKind::kWhole:
    case FieldKind::kMode: {
      std::int32_t value = 0;
      const auto [end, error] = std::from_chars(first, last, value);
      if (error == std::errc::result_out_of_range) {
        return name + ": " + quoted + " is beyond the 32-bit whole numbers";
      }
      if (error != std::errc() || end != last) return name + ": " + quoted + " is not a whole number";
      if (f.kind == FieldKind::kMode && (value < 0 || value > 2)) return name + ": 0, 1 or 2";
      *WholeOf(p, n) = value;
      break;
    }
    case FieldKind::kDouble: {
      double value = 0;
      const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
      if (error == std::errc::result_out_of_range) return name + ": " + quoted + " is out of range";
      if (error != std::errc() || end != last) return name + ": " + quoted + " is not a number";
      p.r = value;
      break;
    }
    case FieldKind::kSingle: {
      float value = 0;
      const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
      if (error == std::errc::result_out_of_range) {
        return name + ": " + quoted + " is out of the single-precision range";
      }
      if (error != std::errc() || end != last) return name + ": " + quoted + " is not a number";
      (n == 5 ? p.sm : p.cr) = value;
      break;
    }
    case FieldKind::kTitle:
      p.title = std::string(CutUtf8(Cp437ToUtf8(typed), kMaxTitle));
      break;
    case FieldKind::kFileName:
      *TextOf(p, n) = suite::TrimBlanks(Cp437ToUtf8(typed));
      break;
  }
  values.set[n - 1] = true;
  return std::nullopt;
}

// Help in a box over the form; any key goes back to where it was.
void ShowHelpBox(ShellState& shell, std::string_view title,
                 const std::vector<std::string_view>& lines) {
  Console& console = shell.console;
  const CellBuffer saved = console.Cells();
  const Window window = console.CurrentWindow();
  const int x = console.WhereX();
  const int y = console.WhereY();
  const std::uint16_t shape = console.CursorShape();
  console.SetCursorShape(kHiddenCursorShape);
  const int height = static_cast<int>(lines.size()) + 4;
  console.SetWindow(5, 6, 76, 6 + height - 1);
  FillWindow(console, ' ', kHelpAttr);
  DrawFramedBox(console, title, shell.lineFrame, kHelpAttr, kHelpAttr);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    PutText(console, 2, static_cast<int>(i) + 1, lines[i], kHelpAttr);
  }
  PutText(console, 2, height - 2, "Any key: back to the dialog, every value kept", kHelpAttr);
  console.ReadKeyEvent();
  console.Cells() = saved;
  console.SetWindow(window.left, window.top, window.right, window.bottom);
  console.GotoXY(x, y);
  console.SetCursorShape(shape);
}

void ShowFieldHelp(ShellState& shell, const FieldDescription& f) {
  // What the field means, a blank line, its range with an example.
  std::vector<std::string_view> lines;
  for (std::size_t i = 0; i + 1 < f.help.size(); ++i) {
    if (*f.help[i] != '\0') lines.emplace_back(f.help[i]);
  }
  lines.emplace_back("");
  lines.emplace_back(f.help.back());
  lines.emplace_back("Enter keeps the value shown; \x18 Shift-Tab: back; \x19 Tab: next.");
  ShowHelpBox(shell, std::string(" ") + f.name + " ", lines);
}

bool IsBackKey(Key key) {
  return key == ExtendedKey(key::kUp) || key == ExtendedKey(key::kShiftTab);
}
bool IsOnKey(Key key) { return key == ExtendedKey(key::kDown) || key == CharKey(key::kTab); }

// The dialog's rules on top of a field's editor. A character the field does
// not take is refused and named on line 24; once one has been refused, what
// was typed after it no longer is what the user meant ("0,4" must not become
// 4), so the entry is held until it is erased back to that point.
class FieldRules : public EntryRules {
 public:
  FieldRules(ShellState& shell, const FieldDescription& f, std::string shown)
      : shell_(shell), field_(f), shown_(std::move(shown)) {}

  bool Admits(std::string_view text, std::uint8_t ch) override {
    const bool digit = ch >= '0' && ch <= '9';
    switch (field_.kind) {
      case FieldKind::kSignedWhole:
        return digit || (ch == '-' && text.empty());
      case FieldKind::kWhole:
        return true;  // the editor takes digits only, within 32 bits
      case FieldKind::kMode:
        return text.empty() && ch >= '0' && ch <= '2';
      case FieldKind::kDouble:
      case FieldKind::kSingle:
        return digit || (ch == '.' && text.find('.') == std::string_view::npos);
      case FieldKind::kTitle:
        return Utf8Length(text, ch) <= kMaxTitle;
      case FieldKind::kFileName:
        return Utf8Length(text, ch) <= kMaxFileName;
    }
    return false;
  }

  KeyUse Claim(Key key) override {
    if (IsBackKey(key) || IsOnKey(key)) return KeyUse::kEndEntry;
    if (key == ExtendedKey(key::kF1)) {
      ShowFieldHelp(shell_, field_);
      return KeyUse::kHandled;
    }
    return KeyUse::kRefuse;
  }

  void Refused(std::string_view text, Key key) override {
    ShowMessageKeepingEntry(shell_.console, std::string(field_.name) + ": " + field_.takes);
    if (key.extended || key.code < 32) return;  // no character was lost
    if (!held_) {
      held_ = true;
      heldAt_ = text.size();
      typed_ = std::string(text);
    }
    typed_ += static_cast<char>(key.code);
    length_ = text.size();
  }

  void Changed(std::string_view text) override {
    if (held_ && text.size() <= heldAt_) held_ = false;
    if (held_ && text.size() > length_) typed_ += text.back();
    if (held_ && text.size() < length_ && !typed_.empty()) typed_.pop_back();
    length_ = text.size();
  }

  std::string Hint() const override { return shown_; }

  // The message when the entry is left while held.
  std::optional<std::string> Held() const {
    if (!held_) return std::nullopt;
    return std::string(field_.name) + ": \"" + Cut(typed_, 10) + "\" not taken - " + field_.takes;
  }

 private:
  static std::size_t Utf8Length(std::string_view text, std::uint8_t ch) {
    return Cp437ToUtf8(std::string(text) + static_cast<char>(ch)).size();
  }

  ShellState& shell_;
  const FieldDescription& field_;
  std::string shown_;
  bool held_ = false;
  std::size_t heldAt_ = 0;
  std::size_t length_ = 0;
  std::string typed_;  // the text with the refused characters in it
};

void SetFieldWindow(Console& console, const FieldDescription& f) {
  if (!IsText(f.kind)) {
    console.SetWindow(kNumberLeft, f.row, kNumberRight, f.row);
  } else {
    console.SetWindow(kTextLeft, f.row, f.kind == FieldKind::kTitle ? kTitleRight : kTextRight,
                      f.row);
  }
}

void DrawForm(ShellState& shell, const FormValues& values, int step) {
  Console& console = shell.console;
  DrawDialogBox(shell, " Individual-centred analysis: KALVOR ", 1, 2, 80, 23);
  // The help line says how to move between the fields, in its last columns.
  console.SetWindow(1, 25, 80, 25);
  const std::uint8_t keyAttr = shell.monoDisplay != 0 ? 15 : 52;
  PutText(console, 61, 1, " \x18\x19: Field  F1: Help", console.TextAttr());
  PutText(console, 62, 1, "\x18\x19", keyAttr);
  PutText(console, 73, 1, "F1", keyAttr);
  console.SetWindow(1, 1, 80, 25);
  for (int n = 1; n <= kFieldCount; ++n) {
    const FieldDescription& f = kFields[n - 1];
    console.SetWindow(1, 1, 80, 25);
    PutText(console, 3, IsText(f.kind) ? f.row - 1 : f.row, f.label, kBoxText);
    SetFieldWindow(console, f);
    FillWindow(console, ' ', 0x30);
    PutText(console, 1, 1, Shown(values, n), kShownAttr);
  }
  console.SetWindow(2, kHintRow, 79, kHintRow);
  FillWindow(console, ' ', kBoxText);
  if (step == kConfirmStep) {
    PutText(console, 2, 1, "Enter: run KALVOR with these values   E: edit them   \x18: back   Esc: cancel",
            kBoxKey);
  } else {
    PutText(console, 2, 1,
            "Enter keeps the value shown   \x18 Shift-Tab: back   \x19 Tab: next   F1: help", kBoxText);
  }
}

enum class Move { kStay, kNext, kBack, kCancel, kInterrupted };

// Edits field `n`; `message` is what line 24 is to say next.
Move EditField(ShellState& shell, FormValues& values, int n, std::string& message) {
  Console& console = shell.console;
  const FieldDescription& f = kFields[n - 1];
  SetFieldWindow(console, f);
  FieldRules rules(shell, f, Shown(values, n));
  const EntryResult result = EditEntry(shell.Entry(), EditorOf(f.kind), rules);
  switch (result.end) {
    case EntryEnd::kCancel:
      return Move::kCancel;
    case EntryEnd::kDosCommand:
      shell.DosCommand();
      return Move::kInterrupted;
    case EntryEnd::kUtilities:
      shell.RunUtility();
      return Move::kInterrupted;
    case EntryEnd::kEnter:
    case EntryEnd::kKey:
      break;
  }
  const Move onwards = result.end == EntryEnd::kKey && IsBackKey(result.key) ? Move::kBack
                                                                            : Move::kNext;
  std::optional<std::string> refusal = rules.Held();
  if (!refusal && result.text.empty()) {
    // Enter on the empty entry keeps the value shown; a title may be empty.
    if (f.kind == FieldKind::kTitle && !values.set[n - 1]) values.set[n - 1] = true;
    if (!values.set[n - 1] && result.end == EntryEnd::kEnter) {
      refusal = std::string(f.name) + ": type a value (F1: help on this field)";
    }
  } else if (!refusal) {
    refusal = Take(values, n, result.text);
  }
  if (refusal) {
    Beep(console);
    message = *refusal;
    return Move::kStay;
  }
  return onwards;
}

enum class Answer { kStart, kEdit, kBack, kCancel, kRedraw };

// The values stand on the screen: what to do with them.
Answer ConfirmRun(ShellState& shell) {
  Console& console = shell.console;
  for (;;) {
    const Key key = console.ReadKeyEvent();
    if (key == CharKey(key::kEnter)) return Answer::kStart;
    if (key == CharKey(key::kEsc)) return Answer::kCancel;
    if (key == CharKey('E') || key == CharKey('e')) return Answer::kEdit;
    if (IsBackKey(key)) return Answer::kBack;
    if (key == ExtendedKey(key::kF2)) {
      shell.DosCommand();
      return Answer::kRedraw;
    }
    if (key == ExtendedKey(key::kF3)) {
      shell.RunUtility();
      return Answer::kRedraw;
    }
    if (key == ExtendedKey(key::kF1)) {
      ShowHelpBox(shell, " Individual-centred analysis ",
                  {"The values on the screen go to SAMP.ST$ in this folder, and kalvor",
                   "runs on them.", "", "Enter  run kalvor with these values",
                   "E      edit them, from the first field (Enter keeps each one)",
                   "\x18      back to the last field", "Esc    cancel: nothing is written"});
      continue;
    }
    Beep(console);
    ShowMessage(console, "Enter: run KALVOR   E: edit the values   \x18: back   Esc: cancel");
  }
}

// The first field without a value, with its message.
std::optional<ParameterProblem> MissingValue(const FormValues& values) {
  for (int n = 1; n <= kFieldCount; ++n) {
    if (!values.set[n - 1]) {
      return ParameterProblem{n, std::string(kFields[n - 1].name) + ": no value yet; type one"};
    }
  }
  return std::nullopt;
}

}  // namespace

void ShellRoutines::IndividualCentredDialog(ShellState& shell, std::string& chosenProgram) {
  Console& console = shell.console;
  chosenProgram.clear();
  FormValues values;
  const std::optional<RunParameters> existing = ReadParameterFile(shell.files);
  if (existing) {
    values.p = *existing;
    values.set.fill(true);
  }
  // With values from an existing file the form opens showing them all.
  int step = existing ? kConfirmStep : 1;
  std::string message;
  const std::uint8_t savedAttr = console.TextAttr();
  console.SetTextAttr(kEntryAttr);
  for (;;) {
    DrawForm(shell, values, step);
    if (message.empty()) {
      ClearMessageLine(console);
    } else {
      ShowMessage(console, message);
    }
    if (step <= kFieldCount) {
      switch (EditField(shell, values, step, message)) {
        case Move::kCancel:
          console.SetTextAttr(savedAttr);
          return;
        case Move::kNext:
          ++step;
          message.clear();
          break;
        case Move::kBack:
          step = std::max(1, step - 1);
          message.clear();
          break;
        case Move::kStay:
        case Move::kInterrupted:
          break;
      }
      continue;
    }
    switch (ConfirmRun(shell)) {
      case Answer::kCancel:
        console.SetTextAttr(savedAttr);
        return;
      case Answer::kEdit:
        step = 1;
        message.clear();
        continue;
      case Answer::kBack:
        step = kFieldCount;
        message.clear();
        continue;
      case Answer::kRedraw:
        continue;
      case Answer::kStart:
        break;
    }
    std::optional<ParameterProblem> problem = MissingValue(values);
    if (!problem) problem = CheckRun(values.p, shell.files, shell.environment.CurrentDirectory());
    if (problem) {
      Beep(console);
      message = problem->message;
      step = problem->field;
      continue;
    }
    // Written whole or not at all: after a refusal the old file is there.
    if (const WriteOutcome written = shell.files.Write(kParameterFile, FormatParameterFile(values.p));
        !written) {
      Beep(console);
      message = std::string(kParameterFile) + " " + written.why + "; nothing was run";
      continue;
    }
    console.SetTextAttr(savedAttr);
    chosenProgram = kKalvorProgram;
    return;
  }
}

}  // namespace tesslab
