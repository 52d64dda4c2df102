#include "shell/screen/fields.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "shell/platform/keys.h"
#include "shell/screen/effects.h"
#include "shell/screen/window_output.h"

namespace tesslab {
namespace {

constexpr std::size_t kMaxEntry = 255;
constexpr std::uint8_t kEnteredAttr = 0x3E;

bool Accepted(EntryKind kind, std::uint8_t ch) {
  switch (kind) {
    case EntryKind::kInteger:
    case EntryKind::kLong:
      return ch >= '0' && ch <= '9';
    case EntryKind::kReal:
      return (ch >= '0' && ch <= '9') || ch == '-' || ch == '.';
    case EntryKind::kText:
      return ch >= 32;
  }
  return false;
}

std::string_view SkipBlanks(const std::string& text) {
  std::string_view view = text;
  while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
  return view;
}

template <typename Int>
bool DigitFits(const std::string& text, std::uint8_t ch) {
  const std::string grown = text + static_cast<char>(ch);
  const std::int64_t value = EntryToLong(grown);
  // EntryToLong gives 0 for what does not fit 32 bits; all-zero entries are fine.
  if (value == 0 && grown.find_first_not_of('0') != std::string::npos) return false;
  return value <= std::numeric_limits<Int>::max();
}

// Whether the editor of `kind` lets `text` grow by `ch`.
bool Fits(EntryKind kind, const std::string& text, std::uint8_t ch) {
  switch (kind) {
    case EntryKind::kInteger:
      return DigitFits<std::int16_t>(text, ch);
    case EntryKind::kLong:
      return DigitFits<std::int32_t>(text, ch);
    case EntryKind::kReal:
    case EntryKind::kText:
      return true;
  }
  return false;
}

void ShowHint(const EntryContext& context, const std::string& hint) {
  if (!hint.empty()) PutText(context.console, 1, 1, hint, kEnteredAttr);
}

void WriteAgain(const EntryContext& context, const std::string& text) {
  PutText(context.console, 1, 1, text, kEnteredAttr);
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

EntryResult EditEntry(const EntryContext& context, EntryKind kind, EntryRules& rules) {
  Console& console = context.console;
  context.cursor.Show();
  // Room on the field's row: the echo must not wrap and scroll the field.
  const std::size_t room = std::min<std::size_t>(
      kMaxEntry, static_cast<std::size_t>(console.CurrentWindow().Width() - 1));
  const std::string hint = rules.Hint();
  EntryResult result;
  std::string& text = result.text;
  bool restart = true;
  for (;;) {
    if (restart) {
      console.WriteLine();
      text.clear();
      restart = false;
      ShowHint(context, hint);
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
      if (!text.empty()) text.pop_back();
      context.cursor.MoveTo(static_cast<int>(text.size()) + 1, 1);
      console.ClearToEndOfLine();
      if (text.empty()) ShowHint(context, hint);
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
    if (!key.extended && Accepted(kind, key.code)) {
      if (text.size() < room && Fits(kind, text, key.code) && rules.Admits(text, key.code)) {
        if (text.empty() && !hint.empty()) console.ClearToEndOfLine();
        text += static_cast<char>(key.code);
        console.Write(std::string_view(&text.back(), 1));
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
    rules.Refused(text, key);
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
  PutText(context.entry.console, 1, 1, value, kEnteredAttr);
}

}  // namespace tesslab
