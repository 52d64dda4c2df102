#include "shell/routines/parameter_file.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "common/text.h"
#include "shell/menu/shell_state.h"
#include "shell/platform/cp437.h"

namespace tesslab {
namespace {

template <typename T>
std::string ShortestForm(T value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

// Values of one line, separated by blanks, tabs or commas. Anything this
// simple reader does not handle (nulls, repeat counts, slashes, quotes) makes
// it give up.
std::optional<std::vector<std::string>> Values(std::string_view line) {
  std::vector<std::string> values;
  std::string value;
  bool afterComma = false;
  for (char c : std::string(line) + " ") {
    if (c == ' ' || c == '\t' || c == ',') {
      if (!value.empty()) {
        values.push_back(value);
        value.clear();
        afterComma = false;
      }
      if (c == ',') {
        if (afterComma) return std::nullopt;
        afterComma = true;
      }
    } else if (c == '/' || c == '*' || c == '\'') {
      return std::nullopt;
    } else {
      value += c;
    }
  }
  return values;
}

bool ToInteger(const std::string& text, std::int32_t& out) {
  std::string_view view = text;
  if (!view.empty() && view.front() == '+') view.remove_prefix(1);
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), out);
  return error == std::errc() && end == view.data() + view.size();
}

template <typename Real>
bool ToReal(std::string text, Real& out) {
  for (char& c : text) {
    if (c == 'D' || c == 'd') c = 'e';
  }
  std::string_view view = text;
  if (!view.empty() && view.front() == '+') view.remove_prefix(1);
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), out);
  return error == std::errc() && end == view.data() + view.size() && std::isfinite(out);
}

// A text line of the file as the dialog holds it: valid UTF-8 of at most
// `limit` bytes, trailing blanks left out.
std::string LoadedText(std::string_view line, std::size_t limit, const char* name,
                       std::vector<std::string>* notes) {
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  std::string text(line);
  if (!ValidUtf8(text)) {
    text = Cp437ToUtf8(text);
    if (notes) notes->push_back(std::string(name) + ": no UTF-8 in SAMP.ST$; read as the PC's code page 437");
  }
  if (text.size() > limit) {
    text = std::string(CutUtf8(text, limit));
    if (notes) {
      notes->push_back(std::string(name) + ": cut to its " + std::to_string(limit) +
                       " bytes at a character boundary");
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string FormatDouble(double value) { return ShortestForm(value); }
std::string FormatSingle(float value) { return ShortestForm(value); }

std::string FormatParameterFile(const RunParameters& p) {
  std::ostringstream out;
  out << p.ia << ' ' << p.iord << ' ' << p.init << ' ' << FormatDouble(p.r) << ' '
      << FormatSingle(p.sm) << ' ' << FormatSingle(p.cr) << "\r\n";
  out << p.ifsub << "\r\n";
  out << CutUtf8(p.title, kMaxTitle) << "\r\n";
  for (const std::string* name : {&p.fnin, &p.fnrank, &p.fngraph, &p.fntype}) {
    out << *name << "\r\n";
  }
  return out.str();
}

std::optional<RunParameters> ParseParameterFile(const std::string& text,
                                                std::vector<std::string>* notes) {
  const std::vector<std::string_view> lines = suite::SplitLines(text);
  std::size_t line = 0;
  // Record 1 may run over several lines; record 2 starts on the next line.
  std::vector<std::string> first;
  while (first.size() < 6) {
    if (line == lines.size()) return std::nullopt;
    const auto values = Values(lines[line++]);
    if (!values) return std::nullopt;
    first.insert(first.end(), values->begin(), values->end());
  }
  RunParameters p;
  if (!ToInteger(first[0], p.ia) || !ToInteger(first[1], p.iord) ||
      !ToInteger(first[2], p.init) || !ToReal(first[3], p.r) || !ToReal(first[4], p.sm) ||
      !ToReal(first[5], p.cr)) {
    return std::nullopt;
  }
  std::vector<std::string> second;
  while (second.empty()) {
    if (line == lines.size()) return std::nullopt;
    const auto values = Values(lines[line++]);
    if (!values) return std::nullopt;
    second = *values;
  }
  if (!ToInteger(second[0], p.ifsub)) return std::nullopt;
  if (line + 5 > lines.size()) return std::nullopt;
  p.title = LoadedText(lines[line++], kMaxTitle, "TITLE", notes);
  const char* names[] = {"FNIN", "FNRANK", "FNGRAPH", "FNTYPE"};
  int n = 0;
  for (std::string* name : {&p.fnin, &p.fnrank, &p.fngraph, &p.fntype}) {
    *name = suite::TrimBlanks(LoadedText(lines[line++], kMaxFileName, names[n++], notes));
  }
  return p;
}

namespace {

const char* const kNameFields[] = {"FNIN", "FNRANK", "FNGRAPH", "FNTYPE"};

ParameterProblem Problem(int field, const std::string& text) {
  return ParameterProblem{field, std::string(kNameFields[field - 9]) + ": " + text};
}

// The file names as the analysis opens them, with their field numbers.
struct NamedFile {
  int field;  // 0 for the parameter file itself
  std::string name;
};

// A name that the analysis opens for writing: its folder must be there and
// the name must not be a folder.
std::optional<ParameterProblem> CheckOutput(const FileSystem& files, int field,
                                            const std::string& name) {
  const std::string folder = FolderOf(name);
  const auto where = files.Look(folder);
  if (!where || where->kind != FileInfo::Kind::kFolder) {
    return Problem(field, "there is no folder " + folder);
  }
  const auto info = files.Look(name);
  if (info && info->kind == FileInfo::Kind::kFolder) {
    return Problem(field, name + " is a folder, not a file");
  }
  return std::nullopt;
}

std::optional<ParameterProblem> CheckInput(const FileSystem& files, int field,
                                           const std::string& name, const std::string& why) {
  const auto info = files.Look(name);
  if (!info) return Problem(field, name + " not found" + why);
  if (info->kind == FileInfo::Kind::kFolder) return Problem(field, name + " is a folder, not a file");
  if (!files.CanOpen(name, Access::kRead)) return Problem(field, name + " cannot be read");
  return std::nullopt;
}

bool SameFile(const FileSystem& files, const std::string& folder, const std::string& a,
              const std::string& b) {
  if (NormalName(folder, a) == NormalName(folder, b)) return true;
  const auto first = files.Look(a);
  const auto second = files.Look(b);
  return first && second && first->SameFile(*second);
}

}  // namespace

std::optional<ParameterProblem> CheckRun(const RunParameters& p, const FileSystem& files,
                                         const std::string& currentFolder) {
  if (p.cr > 0 && p.sm < static_cast<float>(p.r)) {
    return ParameterProblem{5, "SM: below R; with CR above 0 no radius stage would run"};
  }
  const bool ranked = p.ia <= 1;  // the ranking file is opened (else a work file is)
  const bool rankRead = p.ia == 0 && p.iord == 0;
  const std::string* names[] = {&p.fnin, &p.fnrank, &p.fngraph, &p.fntype};
  std::vector<NamedFile> opened = {{0, kParameterFile}};
  for (int field = 9; field <= 12; ++field) {
    const std::string name(suite::TrimBlanks(*names[field - 9]));
    if (field == 10 && !ranked) continue;
    if (name.empty()) return Problem(field, "no file name; kalvor would stop to ask for one");
    if (names[field - 9]->size() > kMaxFileName) {
      return Problem(field, "the name is longer than 60 bytes");
    }
    std::optional<ParameterProblem> problem;
    if (field == 9) {
      problem = CheckInput(files, field, name, "");
    } else if (field == 10 && rankRead) {
      problem = CheckInput(files, field, name, "; with IORD 0 the rank order is read from it");
    } else {
      problem = CheckOutput(files, field, name);
    }
    if (problem) return problem;
    for (const NamedFile& other : opened) {
      if (!SameFile(files, currentFolder, name, other.name)) continue;
      return Problem(field, other.field == 0
                                ? "the same file as the parameter file " + other.name
                                : "the same file as " + std::string(kNameFields[other.field - 9]) +
                                      " (" + other.name + ")");
    }
    opened.push_back({field, name});
  }
  return std::nullopt;
}

}  // namespace tesslab
