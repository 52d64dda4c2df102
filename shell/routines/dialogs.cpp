// The analysis dialogs: one input file for the suite's other programs, and the
// full parameter form of the individual-centred analysis, which writes
// "SAMP.ST$".
#include "shell/menu/launch.h"
#include "shell/platform/keys.h"
#include "shell/routines/shell_routines.h"
#include "shell/screen/effects.h"
#include "shell/screen/fields.h"
#include "shell/screen/window_output.h"

namespace tesslab {
namespace {

constexpr std::uint8_t kBoxText = 0x1F;
constexpr std::uint8_t kBoxKey = 0x1E;
constexpr std::uint8_t kFieldAttr = 0x30;


void Message(Console& console, const std::string& text) {
  ClearMessageLine(console);
  PutText(console, 2, 1, text, 0x1E);
}

enum class Confirmation { kStart, kEdit, kCancel, kRedraw };

// Line 24 asks what to do with the values on the screen.
Confirmation Confirm(ShellState& shell, const std::string& question) {
  Console& console = shell.console;
  Message(console, question);
  for (;;) {
    const Key key = console.ReadKeyEvent();
    if (key.extended) {
      if (key.code == key::kF2) {
        shell.DosCommand();
        return Confirmation::kRedraw;
      }
      if (key.code == key::kF3) {
        shell.RunUtility();
        return Confirmation::kRedraw;
      }
    } else if (key.code == key::kEnter) {
      return Confirmation::kStart;
    } else if (key.code == key::kEsc) {
      return Confirmation::kCancel;
    } else if (key.code == 'E' || key.code == 'e') {
      return Confirmation::kEdit;
    }
    Beep(console);
  }
}

// The frame of a dialog: help line, the box, and the window left inside it.
void DrawDialogBox(ShellState& shell, const std::string& title, int left, int top, int right,
                   int bottom) {
  Console& console = shell.console;
  ShowHelpLine(console, shell.monoDisplay != 0);
  console.SetWindow(left, top, right, bottom);
  FillWindow(console, ' ', kBoxText);
  DrawFramedBox(console, title, shell.doubleLineFrame, kBoxKey, kBoxText);
}

void FieldWindow(Console& console, int left, int row, int right) {
  console.SetWindow(left, row, right, row);
  FillWindow(console, ' ', kFieldAttr);
}

// Layout of the individual-centred form, in screen coordinates.
constexpr int kNumberColumn = 60;
constexpr int kNumberRight = 77;
constexpr int kTextColumn = 5;
constexpr int kTextRight = 78;

struct FormField {
  int row;
  bool text;  // a text field on its own row, else a number beside its label
  const char* label;
};

constexpr FormField kForm[] = {
    {4, false, "IA     Run: 0 actual map, 1 simulated map, k>1 envelope"},
    {5, false, "IORD   Ranking: 0 read it from FNRANK, other: compute"},
    {6, false, "INIT   Seed of the random generator"},
    {7, false, "R      Radius of the first stage"},
    {8, false, "SM     Largest radius"},
    {9, false, "CR     Radius increment (0 or less: one stage only)"},
    {10, false, "IFSUB  Neighbourhood count: 1 SUB, 0 FULL"},
    {13, true, "TITLE   Title of the report"},
    {15, true, "FNIN    Point map data file"},
    {17, true, "FNRANK  Ranking file"},
    {19, true, "FNGRAPH Graph data file"},
    {21, true, "FNTYPE  Typed report file"},
};

void DrawIndividualCentredForm(ShellState& shell) {
  Console& console = shell.console;
  DrawDialogBox(shell, " Individual-centred analysis: KALVOR ", 1, 2, 80, 23);
  console.SetWindow(1, 1, 80, 25);
  for (const FormField& f : kForm) {
    PutText(console, 3, f.text ? f.row - 1 : f.row, f.label, kBoxText);
    if (f.text) {
      FieldWindow(console, kTextColumn, f.row, kTextRight);
    } else {
      FieldWindow(console, kNumberColumn, f.row, kNumberRight);
    }
    console.SetWindow(1, 1, 80, 25);
  }
}

// Runs the fields in order; the status of the last one handled.
int RunIndividualCentredFields(ShellState& shell, RunParameters& p, int& resumeAt) {
  Console& console = shell.console;
  const FieldContext context = shell.Fields();
  int status = kFieldDone;
  std::int32_t* longs[] = {&p.ia, &p.iord, &p.init};
  double* reals[] = {&p.r, &p.sm, &p.cr};
  std::string* texts[] = {&p.title, &p.fnin, &p.fnrank, &p.fngraph, &p.fntype};
  for (int n = 1; n <= 12; ++n) {
    const FormField& f = kForm[n - 1];
    if (f.text) {
      console.SetWindow(kTextColumn, f.row, kTextRight, f.row);
    } else {
      console.SetWindow(kNumberColumn, f.row, kNumberRight, f.row);
    }
    if (n <= 3) {
      LongField(context, n, resumeAt, status, *longs[n - 1]);
    } else if (n <= 6) {
      RealField(context, n, resumeAt, status, *reals[n - 4]);
    } else if (n == 7) {
      LongField(context, n, resumeAt, status, p.ifsub);
    } else {
      TextField(context, n, resumeAt, status, *texts[n - 8]);
    }
    if (status != kFieldDone) return status;
  }
  return status;
}


}  // namespace

void ShellRoutines::IndividualCentredDialog(ShellState& shell, std::string& chosenProgram) {
  Console& console = shell.console;
  chosenProgram.clear();
  const std::optional<RunParameters> existing = ReadParameterFile(shell.files);
  RunParameters p = existing.value_or(RunParameters{});
  // With values from an existing file the form opens showing them all.
  int resumeAt = existing ? 13 : 1;
  std::string pending;
  for (;;) {
    DrawIndividualCentredForm(shell);
    if (!pending.empty()) {
      Message(console, pending);
      pending.clear();
    }
    RunParameters edited = p;
    const int status = RunIndividualCentredFields(shell, edited, resumeAt);
    if (status == kFieldCancelled) return;
    if (status == kFieldInterrupted) {
      p = edited;  // the values entered so far stay
      continue;
    }
    p = edited;
    switch (Confirm(shell, "Enter: run KALVOR with these values   E: edit them   Esc: cancel")) {
      case Confirmation::kCancel:
        return;
      case Confirmation::kEdit:
        resumeAt = 1;
        continue;
      case Confirmation::kRedraw:
        resumeAt = 13;
        continue;
      case Confirmation::kStart:
        break;
    }
    const auto readable = [&](const std::string& name) {
      return shell.files.CanOpen(name, Access::kRead);
    };
    if (const auto problem = CheckParameters(p, readable)) {
      Beep(console);
      pending = problem->message;
      resumeAt = problem->field;
      continue;
    }
    p.fnin = TrimBlanks(p.fnin);
    if (!shell.files.Write(kParameterFile, FormatParameterFile(p))) {
      Beep(console);
      pending = std::string("Cannot write ") + kParameterFile + " in this folder";
      resumeAt = 13;
      continue;
    }
    chosenProgram = kKalvorProgram;
    return;
  }
}

void ShellRoutines::AnalysisDialog(ShellState& shell, int kind, std::string& chosenProgram) {
  Console& console = shell.console;
  chosenProgram.clear();
  const std::string program = AnalysisProgramOfKind(kind);
  if (program.empty()) return;
  const char* what = kind == 1 ? (shell.dialogMode == 1 ? "Sampling of the mapped point pattern"
                                                        : "Pattern analysis of plot samples")
                     : kind == 2 ? "Pattern analysis with graph output"
                     : kind == 3 ? "Analysis of species associations"
                                 : "Analysis of species by plots matrices";
  std::string inputFile;
  int resumeAt = 1;
  std::string pending;
  for (;;) {
    DrawDialogBox(shell, " " + std::string(what) + " ", 6, 6, 75, 14);
    PutText(console, 3, 2, "Program: " + program.substr(0, program.size() - 4), kBoxText);
    PutText(console, 3, 4, "Input file:", kBoxText);
    if (!pending.empty()) {
      Message(console, pending);
      pending.clear();
    }
    FieldWindow(console, 21, 10, 73);
    int status = kFieldDone;
    TextField(shell.Fields(), 1, resumeAt, status, inputFile);
    if (status == kFieldCancelled) return;
    if (status == kFieldInterrupted) continue;
    const std::string name = TrimBlanks(inputFile);
    const Confirmation answer =
        Confirm(shell, "Enter: run " + program + "   E: edit   Esc: cancel");
    if (answer == Confirmation::kCancel) return;
    if (answer == Confirmation::kEdit || name.empty()) {
      if (name.empty() && answer == Confirmation::kStart) pending = "Please give the input file";
      resumeAt = 1;
      continue;
    }
    if (answer == Confirmation::kRedraw) {
      resumeAt = 2;
      continue;
    }
    if (!shell.files.CanOpen(name, Access::kRead)) {
      Beep(console);
      pending = name + " not found";
      resumeAt = 1;
      continue;
    }
    // The program finds its input file in the hand-off file.
    WriteHandoffLine(shell.files, name);
    chosenProgram = program;
    return;
  }
}

}  // namespace tesslab
