// The pieces forms are built from: the help line, the message line, the wait
// for Esc, four single-line entry editors and the field routines around them.
// Special keys travel in band as entry texts: "-5" (Esc on an empty entry),
// "-10" (F2) and "-15" (F3).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/platform/console.h"
#include "shell/platform/keys.h"
#include "shell/screen/cursor.h"

namespace tesslab {

inline constexpr int kCancelCode = -5;
inline constexpr int kDosCommandCode = -10;
inline constexpr int kUtilitiesCode = -15;

// What the editors work with: the console (its current window is the field),
// the shell's cursor keeper and whether the display is monochrome.
struct EntryContext {
  Console& console;
  TextCursor& cursor;
  bool monoDisplay = false;
};

// F2 and F3 in a field interrupt the form for the DOS command prompt and the
// utilities; the shell provides both.
class FieldInterruptions {
 public:
  virtual ~FieldInterruptions() = default;
  virtual void DosCommand() = 0;
  virtual void RunUtility() = 0;
};

struct FieldContext {
  EntryContext entry;
  FieldInterruptions& interruptions;
};

// Help on line 25; leaves the window at rows 2-24, filled blue.
void ShowHelpLine(Console& console, bool monoDisplay);
// Line 24 blanked in blue; the window is left on line 24.
void ClearMessageLine(Console& console);
// Reads keys into `lastKey` until Esc; every other key beeps.
void WaitForEsc(Console& console, char& lastKey);

// The kinds of entry editor, by the characters they take: digits (16 or 32
// bits), digits with "-" and "." (real), every printable character (text,
// kept in UTF-8).
enum class EntryKind { kInteger, kLong, kReal, kText };

// How an entry ended: Enter, Esc on the empty entry, F2, F3, or a key that
// the form's rules claimed.
enum class EntryEnd { kEnter, kCancel, kDosCommand, kUtilities, kKey };

struct EntryResult {
  std::string text;  // as typed (UTF-8 for a text entry), the same as shown
  EntryEnd end = EntryEnd::kEnter;
  Key key;           // the claimed key, with EntryEnd::kKey
};

// Why a key was refused: the editor or the form does not take it, the field
// is full, a digit would take a number beyond its type, or no key of an entry.
enum class Refusal { kNone, kNotTaken, kFull, kOutOfRange };

// What a form adds to an editor. The editor keeps its own keys; the rules
// may refuse a character it would take, claim a key it has no use for, hear
// of every refusal and change, and give a text to show in the field while
// the entry is empty. The defaults add nothing.
class EntryRules {
 public:
  virtual ~EntryRules() = default;
  // A character the editor takes, about to join `text`: kNone takes it,
  // anything else refuses it for that reason.
  virtual Refusal Refuses(std::string_view /*text*/, char32_t /*ch*/) { return Refusal::kNone; }
  // A key the editor has no use for (it would beep): the form may end the
  // entry with it, or handle it on the spot and let the entry go on.
  enum class KeyUse { kRefuse, kEndEntry, kHandled };
  virtual KeyUse Claim(Key /*key*/) { return KeyUse::kRefuse; }
  // After each refused key, once the beep has sounded; the entry is as it was.
  virtual void Refused(std::string_view /*text*/, Key /*key*/, Refusal /*why*/) {}
  // After the text changed: a character taken or erased, the entry begun anew.
  virtual void Changed(std::string_view /*text*/) {}
  // Shown from column 1, in attribute 0x3E, whenever the entry is empty.
  virtual std::string Hint() const { return {}; }
};

// The one editor algorithm behind the four editors below, with the form's
// rules on top. The entry starts with `pending` (an entry interrupted before,
// taken up again) and always shows exactly its text; Backspace erases the
// last character as shown (with its combining marks). Enter fills the field
// cyan; nothing is written again.
EntryResult EditEntry(const EntryContext& context, EntryKind kind, EntryRules& rules,
                      std::string_view pending = {});

// The columns an entry of the current window holds: its width less the
// column the cursor needs after the last character, and at most 255.
std::size_t EntryRoom(const Console& console);

// The editors. Integer entries accept digits only; a digit that would take
// the entry out of the range of its type beeps and is not taken. Every entry is
// limited to 255 bytes and to what fits on the field's first row.
std::int16_t ReadIntegerEntry(const EntryContext& context);
std::int32_t ReadLongEntry(const EntryContext& context);
double ReadRealEntry(const EntryContext& context);
std::string ReadTextEntry(const EntryContext& context);

// Conversions of the editors: leading blanks skipped, anything that is not a
// whole valid number gives 0.
std::int32_t EntryToLong(const std::string& text);
double EntryToReal(const std::string& text);

// Field status values.
inline constexpr int kFieldDone = 0;
inline constexpr int kFieldCancelled = 1;
inline constexpr int kFieldInterrupted = 2;

// A field numbered below `resumeAt` is only shown; others are edited. After
// a cancel `resumeAt` is 0; after F2 or F3 it is this field's number.
void IntegerField(const FieldContext& context, int fieldNo, int& resumeAt, int& fieldStatus,
                  std::int16_t& value);
void LongField(const FieldContext& context, int fieldNo, int& resumeAt, int& fieldStatus,
               std::int32_t& value);
void RealField(const FieldContext& context, int fieldNo, int& resumeAt, int& fieldStatus,
               double& value);
void TextField(const FieldContext& context, int fieldNo, int& resumeAt, int& fieldStatus,
               std::string& value);

}  // namespace tesslab
