#include "shell/routines/shell_routines.h"

#include <algorithm>
#include <initializer_list>

#include "common/text.h"
#include "shell/menu/launch.h"
#include "shell/platform/keys.h"
#include "shell/routines/dialog_parts.h"
#include "shell/screen/effects.h"
#include "shell/screen/fields.h"
#include "shell/screen/window_output.h"

namespace tesslab {
namespace {

constexpr std::uint8_t kBackground = 0x11;
constexpr std::uint8_t kBoxText = 0x1F;
constexpr std::uint8_t kBoxKey = 0x1E;
constexpr std::uint8_t kKeyBar = 0x30;
constexpr std::uint8_t kKeyBarKey = 0x34;

// Line 25: texts alternating between keys and what they do.
void DrawKeyBar(Console& console, const std::vector<std::pair<std::string, std::string>>& keys) {
  console.SetWindow(1, 25, 80, 25);
  FillWindow(console, ' ', kKeyBar);
  int x = 2;
  for (const auto& [key, meaning] : keys) {
    PutText(console, x, 1, key, kKeyBarKey);
    x += static_cast<int>(key.size());
    PutText(console, x, 1, meaning, kKeyBar);
    x += static_cast<int>(meaning.size()) + 2;
  }
}

// What the shell reads of a parameter file and of a typed report it pages
// through: far more than either holds, and never all of an endless file.
constexpr std::size_t kParameterFileLimit = std::size_t{1} << 20;
constexpr std::size_t kReportLimit = std::size_t{16} << 20;

// The lines of a report for the screen: tabs to the next multiple of 8, form
// feeds and stray carriage returns left out.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string_view raw : suite::SplitLines(text)) {
    std::string line;
    for (char c : raw) {
      if (c == '\t') {
        do line += ' ';
        while (line.size() % 8 != 0);
      } else if (c != '\r' && c != '\x0c') {
        line += c;
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The rows of a menu box: a key in the key attribute, its meaning beside it.
struct KeyLine {
  int y;
  const char* key;
  const char* text;
};

void PutKeyLines(Console& console, std::initializer_list<KeyLine> lines, int key_x, int text_x) {
  for (const KeyLine& line : lines) {
    PutText(console, key_x, line.y, line.key, kBoxKey);
    PutText(console, text_x, line.y, line.text, kBoxText);
  }
}

}  // namespace

std::string AnalysisProgramOfKind(int kind) {
  switch (kind) {
    case 1:
      return "ORBEK.EXE";
    case 2:
      return "NORDAX.EXE";
    case 3:
      return "TULVANE.EXE";
    case 4:
      return "WEMBLO.EXE";
    default:
      return "";
  }
}

std::optional<std::string> AnalysisProgramPath(const Environment& environment,
                                               const FileSystem& files, const std::string& name) {
  if (name == kKalvorProgram) {
    const std::string beside = environment.ProgramDirectory() + "/kalvor";
    if (!environment.ProgramDirectory().empty()) {
      const auto info = files.Look(beside);
      if (info && info->executable) return beside;
    }
    // On PATH only: a kalvor file that happens to lie in the data folder is
    // not started.
    return FindOnPath(environment, files, "kalvor");
  }
  if (auto found = FindProgram(environment, files, name)) return found;
  std::string lower = name;
  if (lower.size() >= 4 && (lower.ends_with(".EXE") || lower.ends_with(".exe"))) {
    lower.resize(lower.size() - 4);
  }
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return FindProgram(environment, files, lower);
}

std::optional<std::string> ParameterFileText(const FileSystem& files) {
  return files.Read(kParameterFile, kParameterFileLimit);
}

std::optional<RunParameters> ReadParameterFile(const FileSystem& files,
                                               std::vector<std::string>* notes) {
  const auto text = ParameterFileText(files);
  if (!text) return std::nullopt;
  return ParseParameterFile(*text, notes);
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

void ShellRoutines::TransitionHook(ShellState&) {}

void ShellRoutines::MenuNotice(ShellState& shell) {
  Console& console = shell.console;
  const Window saved = console.CurrentWindow();
  ShowMessage(console, "Please press one of the keys shown on the screen");
  console.SetWindowKeepCursor(saved.left, saved.top, saved.right, saved.bottom);
}

void ShellRoutines::DrawMainMenu(ShellState& shell) {
  Console& console = shell.console;
  DrawTitleBar(console, kShellTitle);
  // Nothing of the screen that left stays; only the message of a program
  // not found stays on line 24 until the next key.
  if (!keepMessageLine_) ClearMessageLine(console);
  keepMessageLine_ = false;
  console.SetWindow(1, 2, 80, 23);
  FillWindow(console, ' ', kBackground);
  console.SetWindow(8, 3, 73, 21);
  FillWindow(console, ' ', kBoxText);
  DrawFramedBox(console, " Main menu ", shell.doubleLineFrame, kBoxKey, kBoxText);
  PutKeyLines(console,
              {
                  {2, "R", "Pattern analysis of plot samples           ORBEK"},
                  {3, "A", "Analysis of species associations           TULVANE"},
                  {4, "C", "Individual-centred point pattern analysis  KALVOR"},
                  {5, "E", "Pattern analysis with graph output         NORDAX"},
                  {6, "I", "Starting data: species by plots matrices,"},
                  {7, "", "or a mapped point pattern                  WEMBLO"},
                  {9, "F1", "Help on keys and fields"},
                  {10, "F2", "DOS command"},
                  {11, "F3", "Utilities"},
                  {12, "F4", "Files of the last analysis"},
                  {14, "Esc", "Leave TESSLAB (also Alt+X)"},
              },
              4, 10);
  PutText(console, 4, 16, "Press the key of your choice.", kBoxText);
  DrawKeyBar(console, {{"R A C E I", ": Analyses"},
                       {"F1", ": Help"},
                       {"F2", ": DOS"},
                       {"F3", ": Utilities"},
                       {"F4", ": Files"},
                       {"Esc", ": Exit"}});
  console.SetWindow(1, 1, 80, 25);
}

void PageTextLines(ShellState& shell, const std::string& heading,
                   const std::vector<std::string>& lines) {
  Console& console = shell.console;
  constexpr int kPage = 22;
  const int count = static_cast<int>(lines.size());
  const int last = std::max(0, count - kPage);
  int top = 0;
  for (;;) {
    DrawTitleBar(console, heading);
    console.SetWindow(1, 2, 80, 23);
    FillWindow(console, ' ', 0x07);
    for (int i = 0; i < kPage && top + i < count; ++i) {
      PutUnicodeText(console, 1, i + 1, lines[top + i], 0x07);
    }
    ClearMessageLine(console);
    const std::string where = count == 0 ? "The file is empty"
                                         : "Lines " + std::to_string(top + 1) + "-" +
                                               std::to_string(std::min(count, top + kPage)) +
                                               " of " + std::to_string(count);
    PutText(console, 2, 1, where, 0x1E);
    DrawKeyBar(console, {{"PgUp PgDn \x18 \x19 Home End", ": Move"}, {"Esc", ": Back"}});
    const Key key = console.ReadKeyEvent();
    if (!key.extended) {
      if (key.code == key::kEsc) return;
      continue;
    }
    switch (key.code) {
      case key::kPgDn: top = std::min(last, top + kPage); break;
      case key::kPgUp: top = std::max(0, top - kPage); break;
      case key::kDown: top = std::min(last, top + 1); break;
      case key::kUp: top = std::max(0, top - 1); break;
      case key::kHome: top = 0; break;
      case key::kEnd: top = last; break;
      default: Beep(console); break;
    }
  }
}

void ShellRoutines::F1Screen(ShellState& shell) {
  const std::vector<std::string> help = {
      "",
      " Main menu",
      "   R, A, C, E   open the dialog of an analysis (lower case works too)",
      "   I            the Starting data screen: S species by plots matrices,",
      "                M a mapped point pattern, sampled first; Esc back",
      "   F1 this help   F2 a DOS command   F3 utilities   F4 last analysis files",
      "   Esc or Alt+X leaves TESSLAB",
      "",
      " Fields of a dialog",
      "   Type the value and press Enter; the next field follows.",
      "   \x11- (Backspace) erases the last character.",
      "   Esc blanks a field with text; Esc on an empty field cancels the dialog.",
      "   F2 runs a DOS command, F3 a utility; then the dialog comes back with",
      "   the values entered so far, at the field where you left it.",
      "   In the C dialog Enter on an empty field keeps the value shown, Up and",
      "   Down (Shift-Tab and Tab) move between the fields, F1 explains a field.",
      "   IA takes a minus sign; R, SM and CR digits, a point and an exponent.",
      "   Texts take every character the terminal sends, kept in UTF-8.",
      "",
      " Individual-centred analysis (C)",
      "   IA kind of run, IORD ranking option, INIT random seed, R first radius,",
      "   SM largest radius, CR increment, IFSUB 1 SUB or 0 FULL, a title and",
      "   the four file names. The values are written to SAMP.ST$ in this folder",
      "   and KALVOR runs on them; an existing SAMP.ST$ fills the dialog first.",
  };
  PageTextLines(shell, "TESSLAB   Help on keys and fields", help);
}

void ShellRoutines::F4Screen(ShellState& shell) {
  Console& console = shell.console;
  for (;;) {
    DrawTitleBar(console, "TESSLAB   Files of the last analysis");
    console.SetWindow(1, 2, 80, 24);
    FillWindow(console, ' ', kBackground);
    console.SetWindow(3, 4, 78, 16);
    FillWindow(console, ' ', kBoxText);
    DrawFramedBox(console, " SAMP.ST$ ", shell.lineFrame, kBoxKey, kBoxText);
    const auto parameters = ReadParameterFile(shell.files);
    if (!parameters) {
      PutText(console, 2, 2, "There is no readable SAMP.ST$ in this folder yet.", kBoxText);
    } else {
      const std::pair<const char*, std::string> files[] = {
          {"Point map data file", parameters->fnin},
          {"Ranking file", parameters->fnrank},
          {"Graph data file", parameters->fngraph},
          {"Typed report file", parameters->fntype},
      };
      PutUnicodeText(console, 2, 2, "Title: " + parameters->title, kBoxText);
      int y = 4;
      for (const auto& [label, name] : files) {
        const auto info = shell.files.Look(name);
        const std::string state = name.empty() ? "(no name)"
                                  : !info      ? "missing"
                                  : info->kind == FileInfo::Kind::kFolder
                                      ? "a folder"
                                      : std::to_string(info->size) + " bytes";
        PutText(console, 2, y, label, kBoxKey);
        PutUnicodeText(console, 22, y, name, kBoxText);
        PutText(console, 62, y, state, kBoxText);
        y += 2;
      }
    }
    DrawKeyBar(console, {{"T", ": Page through the typed report"}, {"Esc", ": Back"}});
    const Key key = console.ReadKeyEvent();
    if (!key.extended && key.code == key::kEsc) return;
    if (!key.extended && (key.code == 'T' || key.code == 't') && parameters) {
      const auto report = shell.files.Read(parameters->fntype, kReportLimit);
      if (!report) {
        ShowMessage(console, parameters->fntype + " not found");
        Beep(console);
        console.ReadKeyEvent();
        continue;
      }
      PageTextLines(shell, "Typed report " + parameters->fntype, TextLines(*report));
      continue;
    }
    Beep(console);
  }
}

std::string ChooseEditor(const Environment& environment, const FileSystem& files) {
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const auto value = environment.Get(variable);
    if (value && !suite::TrimBlanks(*value).empty()) return std::string(suite::TrimBlanks(*value));
  }
  if (FindOnPath(environment, files, "nano")) return "nano";
  return "vi";
}

void ShellRoutines::ChooseUtility(ShellState& shell, std::string& tail, bool& pause) {
  Console& console = shell.console;
  tail.clear();
  pause = false;
  const Window saved = console.CurrentWindow();
  std::vector<std::uint16_t> under;
  const std::string editor = ChooseEditor(shell.environment, shell.files);
  // The box's 40 columns hold a name of 21 characters after the key.
  std::string editWith = "Edit SAMP.ST$ with " + editor;
  if (editWith.size() > 32) editWith = editWith.substr(0, 29) + "...";
  console.SetWindow(20, 7, 61, 17);
  SaveWindowCells(console, under);
  FillWindow(console, ' ', kBoxText);
  DrawFramedBox(console, " Utilities ", shell.lineFrame, kBoxKey, kBoxText);
  PutKeyLines(console,
              {
                  {2, "1", "List the files of this folder"},
                  {3, "2", "Page through a file"},
                  {4, "3", editWith.c_str()},
                  {5, "4", "Show the free disk space"},
                  {7, "Esc", "Back"},
              },
              3, 8);
  for (;;) {
    const Key key = console.ReadKeyEvent();
    if (key.extended) {
      Beep(console);
      continue;
    }
    if (key.code == key::kEsc) break;
    if (key.code == '1') {
      tail = "ls -l";
      pause = true;
      break;
    }
    if (key.code == '2') {
      console.SetWindow(22, 15, 59, 15);
      PutText(console, 1, 1, "File:", kBoxKey);
      console.SetWindow(28, 15, 59, 15);
      FillWindow(console, ' ', 0x30);
      const std::string name = ReadTextEntry(shell.Entry());
      if (name == "-5" || name == "-10" || name == "-15" || suite::TrimBlanks(name).empty()) break;
      std::string file(suite::TrimBlanks(name));
      if (file.front() == '-') file = "./" + file;  // never taken for an option
      tail = "${PAGER:-more} " + ShellQuoted(file);
      pause = true;
      break;
    }
    if (key.code == '3') {
      tail = editor + " " + ShellQuoted(kParameterFile);
      break;
    }
    if (key.code == '4') {
      tail = "df -h .";
      pause = true;
      break;
    }
    Beep(console);
  }
  console.SetWindow(20, 7, 61, 17);
  RestoreWindowCells(console, under);
  console.SetWindow(saved.left, saved.top, saved.right, saved.bottom);
}

}  // namespace tesslab
