// The dialog of the individual-centred analysis: twelve fields, checked
// one by one as they are left and all together before the run, then written
// to "SAMP.ST$". The dialog passes on exactly what the user typed or was
// shown: a key a field does not take is refused and named on line 24, never
// dropped silently, and never joins the entry; a value shown is kept by
// Enter; what the texts hold is UTF-8, shown as itself.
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
     "digits, one decimal point, an exponent (4e-2); write 0.4, not 0,4",
     {"The radius of the first stage, in the units of the map.", "", "", "",
      "Digits, one decimal point, an exponent (2e-2). Example: 0.02"}},
    {"SM", FieldKind::kSingle, 8, "SM     Largest radius",
     "digits, one decimal point, an exponent (4e-2); write 2.5, not 2,5",
     {"The largest radius: the stages run at R, R+CR, R+2CR, ... while the",
      "radius is not above SM, at most 300 stages.", "", "",
      "Digits, one decimal point, an exponent (2e-1). Example: 0.2"}},
    {"CR", FieldKind::kSingle, 9, "CR     Radius increment (0: one stage only)",
     "digits, one decimal point, an exponent (4e-2); write 0.5, not 0,5",
     {"The radius increment from one stage to the next; 0 runs exactly one",
      "stage, at R.", "", "", "Digits, one decimal point, an exponent (1.2e-2). Example: 0.012"}},
    {"IFSUB", FieldKind::kMode, 10, "IFSUB  1 SUB, 0 FULL, 2 FULL counting the centre",
     "0, 1 or 2",
     {"The mode of the neighbourhood count:  1 SUB (with the per-species",
      "stage tables);  0 FULL;  2 FULL, the plant at the centre of a plot",
      "counting too.", "", "One digit: 0, 1 or 2. Example: 1"}},
    {"TITLE", FieldKind::kTitle, 13, "TITLE   Title of the report",
     "any text of at most 80 bytes in UTF-8",
     {"A free text under the heading of the typed report, written in UTF-8:",
      "at most 80 bytes (é takes two, – three) and 74 columns. Every character",
      "the terminal sends is taken, but no control character.", "",
      "Example: Lansing Woods, 1991"}},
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
    case FieldKind::kSignedWhole:  // the long editor takes no sign
    case FieldKind::kDouble:       // nor the real editor an exponent
    case FieldKind::kSingle:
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
  return *TextOf(p, n);
}

std::string Cut(std::string_view text, std::size_t length) {
  return text.size() <= length ? std::string(text) : std::string(CutUtf8(text, length)) + "...";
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
      const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
      if (error == std::errc::result_out_of_range) return name + ": " + quoted + " is out of range";
      if (error != std::errc() || end != last) return name + ": " + quoted + " is not a number";
      p.r = value;
      break;
    }
    case FieldKind::kSingle: {
      float value = 0;
      const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
      if (error == std::errc::result_out_of_range) {
        return name + ": " + quoted + " is out of the single-precision range";
      }
      if (error != std::errc() || end != last) return name + ": " + quoted + " is not a number";
      (n == 5 ? p.sm : p.cr) = value;
      break;
    }
    case FieldKind::kTitle:
      p.title = typed;  // the entry holds at most 80 bytes
      break;
    case FieldKind::kFileName:
      *TextOf(p, n) = suite::TrimBlanks(typed);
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
    PutUnicodeText(console, 2, static_cast<int>(i) + 1, lines[i], kHelpAttr);
  }
  PutText(console, 2, height - 2, "Any key: back to the dialog, every value kept", kHelpAttr);
  console.ReadKeyEvent();
  console.Cells() = saved;
  console.SetWindow(window.left, window.top, window.right, window.bottom);
  console.GotoXY(x, y);
  console.SetCursorShape(shape);
}

// Help lines with the whole of a line-24 message that did not fit the line
// first.
std::vector<std::string> WithMessage(const std::string& message) {
  if (TextColumns(message) <= kMessageColumns) return {};
  std::vector<std::string> lines = WrapText("Line 24: " + message, 68);
  lines.emplace_back("");
  return lines;
}

void ShowFieldHelp(ShellState& shell, const FieldDescription& f, const std::string& message) {
  // What the field means, a blank line, its range with an example.
  const std::vector<std::string> whole = WithMessage(message);
  std::vector<std::string_view> lines(whole.begin(), whole.end());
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

// Whether a real field's entry `text` can grow by `ch`: digits, one decimal
// point before the exponent, one exponent after a digit, its sign right
// after the "e" ("1.2345679e+23" as the field shows it, "4E-2").
bool RealAdmits(std::string_view text, char32_t ch) {
  const std::size_t exponent = text.find_first_of("eE");
  if (ch >= '0' && ch <= '9') return true;
  if (ch == '.') return exponent == std::string_view::npos && text.find('.') == std::string_view::npos;
  if (ch == 'e' || ch == 'E') {
    return exponent == std::string_view::npos && text.find_first_of("0123456789") != std::string_view::npos;
  }
  if (ch == '+' || ch == '-') return exponent != std::string_view::npos && exponent + 1 == text.size();
  return false;
}

// The dialog's rules on top of a field's editor. A key the field does not
// take is refused and named on line 24 with the reason; it never joins the
// entry, so what Enter checks is what the field shows.
class FieldRules : public EntryRules {
 public:
  FieldRules(ShellState& shell, const FieldDescription& f, std::string shown, const std::string& message)
      : shell_(shell), field_(f), shown_(std::move(shown)), message_(message) {}

  Refusal Refuses(std::string_view text, char32_t ch) override {
    const bool digit = ch >= '0' && ch <= '9';
    byteLimit_ = 0;
    switch (field_.kind) {
      case FieldKind::kSignedWhole:
        return digit || (ch == '-' && text.empty()) ? Refusal::kNone : Refusal::kNotTaken;
      case FieldKind::kWhole:
        return Refusal::kNone;  // the editor takes digits only, within 32 bits
      case FieldKind::kMode:
        return text.empty() && ch >= '0' && ch <= '2' ? Refusal::kNone : Refusal::kNotTaken;
      case FieldKind::kDouble:
      case FieldKind::kSingle:
        return RealAdmits(text, ch) ? Refusal::kNone : Refusal::kNotTaken;
      case FieldKind::kTitle:
      case FieldKind::kFileName: {
        const std::size_t limit = field_.kind == FieldKind::kTitle ? kMaxTitle : kMaxFileName;
        if (text.size() + Utf8(ch).size() <= limit) return Refusal::kNone;
        byteLimit_ = limit;
        return Refusal::kFull;
      }
    }
    return Refusal::kNotTaken;
  }

  KeyUse Claim(Key key) override {
    if (IsBackKey(key) || IsOnKey(key)) return KeyUse::kEndEntry;
    if (key == ExtendedKey(key::kF1)) {
      ShowFieldHelp(shell_, field_, message_);
      return KeyUse::kHandled;
    }
    return KeyUse::kRefuse;
  }

  void Refused(std::string_view, Key key, Refusal why) override {
    message_ = std::string(field_.name) + ": " + Reason(key, why);
    ShowMessageKeepingEntry(shell_.console, message_, "F1");
  }

  std::string Hint() const override { return shown_; }

 private:
  std::string Reason(Key key, Refusal why) const {
    if (why == Refusal::kFull && byteLimit_ != 0) {
      return "at most " + std::to_string(byteLimit_) + " bytes in UTF-8 (\u00e9 takes 2, \u2013 3)";
    }
    if (why == Refusal::kFull) {
      return "at most " + std::to_string(EntryRoom(shell_.console)) + " characters";
    }
    if (IsText(field_.kind) && IsWide(key) && key.wide == kNotACharacter) {
      return "the terminal sent bytes that are no UTF-8 character; nothing was typed";
    }
    if (IsText(field_.kind) && !key.extended) return "no control characters; " + std::string(field_.takes);
    return field_.takes;
  }

  ShellState& shell_;
  const FieldDescription& field_;
  std::string shown_;
  std::string message_;  // the last message, shown whole by F1
  std::size_t byteLimit_ = 0;  // set when the last refusal was the byte limit
};

void SetFieldWindow(Console& console, const FieldDescription& f) {
  if (!IsText(f.kind)) {
    console.SetWindow(kNumberLeft, f.row, kNumberRight, f.row);
  } else {
    console.SetWindow(kTextLeft, f.row, f.kind == FieldKind::kTitle ? kTitleRight : kTextRight,
                      f.row);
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

void DrawForm(ShellState& shell, const FormValues& values, int step) {
  Console& console = shell.console;
  DrawDialogBox(shell, " Individual-centred analysis: KALVOR ", 1, 2, 80, 23);
  // The help line says how to move between the fields, in its last columns.
  console.SetWindow(1, 25, 80, 25);
  const std::uint8_t keyAttr = shell.monoDisplay != 0 ? 15 : 52;
  PutText(console, 61, 1, " \x18\x19: Field  F1: Help", console.TextAttr());
  PutText(console, 62, 1, "\x18\x19", keyAttr);
  PutText(console, 73, 1, "F1", keyAttr);
  for (int n = 1; n <= kFieldCount; ++n) {
    const FieldDescription& f = kFields[n - 1];
    SetFieldWindow(console, f);
    const int width = console.CurrentWindow().Width();
    FillWindow(console, ' ', 0x30);
    const int columns = PutUnicodeText(console, 1, 1, Shown(values, n), kShownAttr);
    console.SetWindow(1, 1, 80, 25);
    PutText(console, 3, IsText(f.kind) ? f.row - 1 : f.row, f.label, kBoxText);
    // A text wider than its field is shown in part; the label says so.
    if (columns > width) {
      PutText(console, 4 + static_cast<int>(std::string_view(f.label).size()), f.row - 1,
              "- longer than the field: shown in part, kept whole", kBoxKey);
    }
  }
  console.SetWindow(2, kHintRow, 79, kHintRow);
  FillWindow(console, ' ', kBoxText);
  if (step != kConfirmStep) {
    PutText(console, 2, 1,
            "Enter keeps the value shown   \x18 Shift-Tab: back   \x19 Tab: next   F1: help", kBoxText);
  } else if (const auto missing = MissingValue(values)) {
    // No run is offered while a field has no value.
    PutText(console, 2, 1,
            "Enter: to " + std::string(kFields[missing->field - 1].name) +
                ", which has no value yet   E: edit   \x18: back   Esc: cancel",
            kBoxKey);
  } else {
    PutText(console, 2, 1, "Enter: run KALVOR with these values   E: edit them   \x18: back   Esc: cancel",
            kBoxKey);
  }
}

// F2 or F3 from the dialog. Whatever the command or utility did to SAMP.ST$
// shows: a changed file that reads is taken into the fields; one that no
// longer reads is named, and the values of the dialog stay.
void Interrupt(ShellState& shell, FormValues& values, bool dosCommand, std::string& message) {
  const std::optional<std::string> before = ParameterFileText(shell.files);
  if (dosCommand) {
    shell.DosCommand();
  } else {
    shell.RunUtility();
  }
  const std::optional<std::string> after = ParameterFileText(shell.files);
  if (after == before) return;
  std::vector<std::string> notes;
  const std::optional<RunParameters> read = after ? ParseParameterFile(*after, &notes) : std::nullopt;
  if (!read) {
    message = std::string(kParameterFile) +
              (after ? " changed and no longer reads as parameters" : " is gone") +
              ": the values here stay, and a run writes them to it";
    return;
  }
  values.p = *read;
  values.set.fill(true);
  message = std::string(kParameterFile) + " changed: the fields show what it now holds";
  for (const std::string& note : notes) message += "; " + note;
}

enum class Move { kStay, kNext, kBack, kCancel, kInterrupted };

// Edits field `n`, starting with `pending` (an entry F2 or F3 interrupted);
// `message` is what line 24 is to say next.
Move EditField(ShellState& shell, FormValues& values, int n, std::string& message,
               std::string& pending) {
  Console& console = shell.console;
  const FieldDescription& f = kFields[n - 1];
  SetFieldWindow(console, f);
  FieldRules rules(shell, f, Shown(values, n), message);
  const EntryResult result = EditEntry(shell.Entry(), EditorOf(f.kind), rules, pending);
  pending.clear();
  switch (result.end) {
    case EntryEnd::kCancel:
      return Move::kCancel;
    case EntryEnd::kDosCommand:
    case EntryEnd::kUtilities:
      pending = result.text;
      Interrupt(shell, values, result.end == EntryEnd::kDosCommand, message);
      return Move::kInterrupted;
    case EntryEnd::kEnter:
    case EntryEnd::kKey:
      break;
  }
  const Move onwards = result.end == EntryEnd::kKey && IsBackKey(result.key) ? Move::kBack
                                                                            : Move::kNext;
  std::optional<std::string> refusal;
  if (result.text.empty()) {
    // Enter on the empty entry keeps the value shown; a title may be empty.
    if (f.kind == FieldKind::kTitle && !values.set[n - 1]) values.set[n - 1] = true;
    if (!values.set[n - 1] && result.end == EntryEnd::kEnter) {
      refusal = std::string(f.name) + ": type a value (F1: help on this field)";
    }
  } else {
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
Answer ConfirmRun(ShellState& shell, FormValues& values, std::string& message) {
  Console& console = shell.console;
  for (;;) {
    const Key key = console.ReadKeyEvent();
    if (key == CharKey(key::kEnter)) return Answer::kStart;
    if (key == CharKey(key::kEsc)) return Answer::kCancel;
    if (key == CharKey('E') || key == CharKey('e')) return Answer::kEdit;
    if (IsBackKey(key)) return Answer::kBack;
    if (key == ExtendedKey(key::kF2) || key == ExtendedKey(key::kF3)) {
      Interrupt(shell, values, key == ExtendedKey(key::kF2), message);
      return Answer::kRedraw;
    }
    if (key == ExtendedKey(key::kF1)) {
      std::vector<std::string> lines = WithMessage(message);
      for (const char* line :
           {"The values on the screen go to SAMP.ST$ in this folder, and kalvor", "runs on them.",
            "", "Enter  run kalvor with these values",
            "E      edit them, from the first field (Enter keeps each one)",
            "\x18      back to the last field", "Esc    cancel: nothing is written"}) {
        lines.emplace_back(line);
      }
      ShowHelpBox(shell, " Individual-centred analysis ",
                  std::vector<std::string_view>(lines.begin(), lines.end()));
      continue;
    }
    Beep(console);
    message = "Enter: run KALVOR   E: edit the values   \x18: back   Esc: cancel";
    ShowMessage(console, message, "F1");
  }
}

}  // namespace

void ShellRoutines::IndividualCentredDialog(ShellState& shell, std::string& chosenProgram) {
  Console& console = shell.console;
  chosenProgram.clear();
  FormValues values;
  std::vector<std::string> notes;
  const std::optional<RunParameters> existing = ReadParameterFile(shell.files, &notes);
  if (existing) {
    values.p = *existing;
    values.set.fill(true);
  }
  // With values from an existing file the form opens showing them all; what
  // was changed in reading them is said on line 24.
  int step = existing ? kConfirmStep : 1;
  std::string message;
  for (const std::string& note : notes) message += (message.empty() ? "" : "; ") + note;
  std::string pending;
  const std::uint8_t savedAttr = console.TextAttr();
  console.SetTextAttr(kEntryAttr);
  for (;;) {
    DrawForm(shell, values, step);
    if (message.empty()) {
      ClearMessageLine(console);
    } else {
      ShowMessage(console, message, "F1");
    }
    if (step <= kFieldCount) {
      switch (EditField(shell, values, step, message, pending)) {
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
    switch (ConfirmRun(shell, values, message)) {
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
