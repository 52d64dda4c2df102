#include "shell/screen/fields.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "shell/platform/cp437.h"
#include "shell/platform/keys.h"
#include "shell/screen/effects.h"
#include "shell/screen/window_output.h"

namespace tesslab {
namespace {

constexpr std::size_t kMaxEntry = 255;
constexpr std::uint8_t kEnteredAttr = 0x3E;

// The character a key types, or 0 for a key that types none.
char32_t CharacterOf(Key key) {
  if (key.extended) return 0;
  if (IsWide(key)) return key.wide;
  return key.code >= 32 ? Cp437ToUnicode(key.code) : 0;
}

bool Accepted(EntryKind kind, char32_t ch) {
  switch (kind) {
    case EntryKind::kInteger:
    case EntryKind::kLong:
      return ch >= '0' && ch <= '9';
    case EntryKind::kReal:
      return (ch >= '0' && ch <= '9') || ch == '-' || ch == '.';
    case EntryKind::kText:
      // Every printable character, a combining mark included; no control and
      // nothing that was no character in the terminal's bytes.
      return ch != 0 && ch != kNotACharacter && CharColumns(ch) >= 0;
  }
  return false;
}

std::string_view SkipBlanks(const std::string& text) {
  std::string_view view = text;
  while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
  return view;
}

template <typename Int>
bool DigitFits(const std::string& grown) {
  const std::int64_t value = EntryToLong(grown);
  // EntryToLong gives 0 for what does not fit 32 bits; all-zero entries are fine.
  if (value == 0 && grown.find_first_not_of('0') != std::string::npos) return false;
  return value <= std::numeric_limits<Int>::max();
}

// Whether the editor of `kind` lets the entry grow to `grown`.
Refusal EditorRefuses(EntryKind kind, const Console& console, const std::string& grown) {
  if (grown.size() > kMaxEntry ||
      static_cast<std::size_t>(TextColumns(grown)) > EntryRoom(console)) {
    return Refusal::kFull;
  }
  switch (kind) {
    case EntryKind::kInteger:
      return DigitFits<std::int16_t>(grown) ? Refusal::kNone : Refusal::kOutOfRange;
    case EntryKind::kLong:
      return DigitFits<std::int32_t>(grown) ? Refusal::kNone : Refusal::kOutOfRange;
    case EntryKind::kReal:
    case EntryKind::kText:
      return Refusal::kNone;
  }
  return Refusal::kNone;
}

void WriteAgain(const EntryContext& context, const std::string& text) {
  PutUnicodeText(context.console, 1, 1, text, kEnteredAttr);
}

// The field shows the entry, or the hint while it is empty; the cursor
// stands after the last character.
void ShowEntry(const EntryContext& context, const std::string& text, const std::string& hint) {
  Console& console = context.console;
  console.GotoXY(1, 1);
  console.ClearToEndOfLine();
  if (text.empty()) {
    if (!hint.empty()) PutUnicodeText(console, 1, 1, hint, kEnteredAttr);
  } else {
    PutUnicodeText(console, 1, 1, text, console.TextAttr());
  }
  context.cursor.MoveTo(TextColumns(text) + 1, 1);
}

// An editor's entry with its special keys in band: "-5" for Esc on the empty
// entry, "-10" for F2, "-15" for F3.
std::string InBandEntry(const EntryContext& context, EntryKind kind) {
  EntryRules none;
  EntryResult result = EditEntry(context, kind, none);
  switch (result.end) {
    case EntryEnd::kCancel:
      return "-5";
    case EntryEnd::kDosCommand:
      return "-10";
    case EntryEnd::kUtilities:
      return "-15";
    case EntryEnd::kEnter:
    case EntryEnd::kKey:
      break;
  }
  return std::move(result.text);
}

}  // namespace

std::size_t EntryRoom(const Console& console) {
  return std::min<std::size_t>(kMaxEntry,
                               static_cast<std::size_t>(console.CurrentWindow().Width() - 1));
}

EntryResult EditEntry(const EntryContext& context, EntryKind kind, EntryRules& rules,
                      std::string_view pending) {
  Console& console = context.console;
  context.cursor.Show();
  const std::string hint = rules.Hint();
  EntryResult result;
  std::string& text = result.text;
  bool restart = true;
  for (;;) {
    if (restart) {
      console.WriteLine();
      text = pending;
      pending = {};
      restart = false;
      ShowEntry(context, text, hint);
      rules.Changed(text);
    }
    const Key key = console.ReadKeyEvent();
    if (key.extended && key.code == key::kF2) {
      result.end = EntryEnd::kDosCommand;
      break;
    }
    if (key.extended && key.code == key::kF3) {
      result.end = EntryEnd::kUtilities;
      break;
    }
    if (!key.extended && key.code == key::kBackspace) {
      if (!text.empty()) text.resize(text.size() - LayOutText(text).back().bytes);
      ShowEntry(context, text, hint);
      rules.Changed(text);
      continue;
    }
    if (!key.extended && key.code == key::kEsc) {
      if (text.empty()) {
        result.end = EntryEnd::kCancel;
        break;
      }
      restart = true;
      continue;
    }
    if (!key.extended && key.code == key::kEnter) {
      FillWindow(console, ' ', 0x33);
      result.end = EntryEnd::kEnter;
      break;
    }
    const char32_t ch = CharacterOf(key);
    Refusal why = Refusal::kNotTaken;
    if (Accepted(kind, ch)) {
      const std::string grown = text + Utf8(ch);
      why = EditorRefuses(kind, console, grown);
      if (why == Refusal::kNone) why = rules.Refuses(text, ch);
      if (why == Refusal::kNone) {
        text = grown;
        ShowEntry(context, text, hint);
        rules.Changed(text);
        continue;
      }
    } else {
      const EntryRules::KeyUse use = rules.Claim(key);
      if (use == EntryRules::KeyUse::kEndEntry) {
        result.end = EntryEnd::kKey;
        result.key = key;
        break;
      }
      if (use == EntryRules::KeyUse::kHandled) continue;
    }
    Beep(console);
    rules.Refused(text, key, why);
  }
  context.cursor.Hide();
  return result;
}

void ShowHelpLine(Console& console, bool monoDisplay) {
  console.SetWindow(1, 25, 80, 25);
  console.ClearToEndOfLine();
  console.Write(" Esc: Cancel  \x11-: Backspace  F2: DOS command  F3: Utilities");
  const std::uint8_t keyAttr = monoDisplay ? 15 : 52;
  PutText(console, 2, 1, "Esc", keyAttr);
  PutText(console, 15, 1, "\x11", keyAttr);
  PutText(console, 30, 1, "F2", keyAttr);
  PutText(console, 47, 1, "F3", keyAttr);
  console.SetWindow(1, 2, 80, 24);
  FillWindow(console, ' ', 0x11);
}

void ClearMessageLine(Console& console) {
  console.SetWindow(1, 24, 80, 24);
  FillWindow(console, ' ', 0x11);
}

void WaitForEsc(Console& console, char& lastKey) {
  for (;;) {
    lastKey = console.ReadKey();
    if (lastKey == '\x1b') return;
    if (lastKey == '\0') lastKey = console.ReadKey();  // an extended key is one key
    Beep(console);
  }
}

std::int32_t EntryToLong(const std::string& text) {
  const std::string_view digits = SkipBlanks(text);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

double EntryToReal(const std::string& text) {
  const std::string_view number = SkipBlanks(text);
  double value = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                            std::chars_format::fixed);
  if (error != std::errc() || end != number.data() + number.size()) return 0.0;
  return value;
}

std::int16_t ReadIntegerEntry(const EntryContext& context) {
  const std::string text = InBandEntry(context, EntryKind::kInteger);
  const auto value = text == "-5"    ? std::int16_t{kCancelCode}
                     : text == "-10" ? std::int16_t{kDosCommandCode}
                     : text == "-15" ? std::int16_t{kUtilitiesCode}
                                     : static_cast<std::int16_t>(EntryToLong(text));
  if (value > kCancelCode) WriteAgain(context, text);
  return value;
}

std::int32_t ReadLongEntry(const EntryContext& context) {
  const std::string text = InBandEntry(context, EntryKind::kLong);
  const std::int32_t value = EntryToLong(text);
  if (value > kCancelCode) WriteAgain(context, text);
  return value;
}

double ReadRealEntry(const EntryContext& context) {
  const std::string text = InBandEntry(context, EntryKind::kReal);
  const double value = EntryToReal(text);
  if (value > kCancelCode) WriteAgain(context, text);
  return value;
}

std::string ReadTextEntry(const EntryContext& context) {
  std::string text = InBandEntry(context, EntryKind::kText);
  if (text != "-5" && text != "-10" && text != "-15") WriteAgain(context, text);
  return text;
}

namespace {

// The common part of the field routines: `code` is -5, -10, -15 or anything
// else for the value just edited.
void AfterEdit(const FieldContext& context, int fieldNo, int& resumeAt, int& fieldStatus,
               int code) {
  if (code == kCancelCode) {
    resumeAt = 0;
    fieldStatus = kFieldCancelled;
  } else if (code == kDosCommandCode) {
    resumeAt = fieldNo;
    context.interruptions.DosCommand();
    fieldStatus = kFieldInterrupted;
  } else if (code == kUtilitiesCode) {
    resumeAt = fieldNo;
    context.interruptions.RunUtility();
    fieldStatus = kFieldInterrupted;
  }
}

int CodeOf(double value) {
  for (int code : {kCancelCode, kDosCommandCode, kUtilitiesCode}) {
    if (value == code) return code;
  }
  return 0;
}

int CodeOf(const std::string& value) {
  if (value == "-5") return kCancelCode;
  if (value == "-10") return kDosCommandCode;
  if (value == "-15") return kUtilitiesCode;
  return 0;
}

}  // namespace

void IntegerField(const FieldContext& context, int fieldNo, int& resumeAt, int& fieldStatus,
                  std::int16_t& value) {
  fieldStatus = kFieldDone;
  if (resumeAt <= fieldNo) {
    value = ReadIntegerEntry(context.entry);
    AfterEdit(context, fieldNo, resumeAt, fieldStatus, CodeOf(value));
    return;
  }
  PutText(context.entry.console, 1, 1, std::to_string(value), kEnteredAttr);
}

void LongField(const FieldContext& context, int fieldNo, int& resumeAt, int& fieldStatus,
               std::int32_t& value) {
  fieldStatus = kFieldDone;
  if (resumeAt <= fieldNo) {
    value = ReadLongEntry(context.entry);
    AfterEdit(context, fieldNo, resumeAt, fieldStatus, CodeOf(value));
    return;
  }
  PutText(context.entry.console, 1, 1, std::to_string(value), kEnteredAttr);
}

void RealField(const FieldContext& context, int fieldNo, int& resumeAt, int& fieldStatus,
               double& value) {
  fieldStatus = kFieldDone;
  if (resumeAt <= fieldNo) {
    value = ReadRealEntry(context.entry);
    AfterEdit(context, fieldNo, resumeAt, fieldStatus, CodeOf(value));
    return;
  }
  Console& console = context.entry.console;
  char shown[64];
  std::snprintf(shown, sizeof shown, "%5.2f", value);
  const std::uint8_t saved = console.TextAttr();
  console.SetTextAttr(kEnteredAttr);
  console.Write(shown);
  console.SetTextAttr(saved);
}

void TextField(const FieldContext& context, int fieldNo, int& resumeAt, int& fieldStatus,
               std::string& value) {
  fieldStatus = kFieldDone;
  if (resumeAt <= fieldNo) {
    value = ReadTextEntry(context.entry);
    AfterEdit(context, fieldNo, resumeAt, fieldStatus, CodeOf(value));
    return;
  }
  PutUnicodeText(context.entry.console, 1, 1, value, kEnteredAttr);
}

}  // namespace tesslab
