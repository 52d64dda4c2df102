#include "inference/part_file.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <map>
#include <sstream>

#include "inference/digest.h"

namespace kalvor::forest {
namespace {

constexpr std::string_view kFirstLine = "# kalvor-test part 1";
// More than any command line holds (the system's limit is far lower).
constexpr std::size_t kMaxPartArguments = 100'000;

// Bytes below 0x20, 0x7f and '%' as %XX, so an argument fits on one line.
std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '%') {
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", u);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out;
}

bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 >= text.size() ||
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr != text.data() + i + 3)
      return false;
    out += static_cast<char>(value);
    i += 2;
  }
  return true;
}

// Finite values in their shortest exact decimal form; others by their bits.
std::string ValueText(double v) {
  char buffer[40];
  if (std::isfinite(v)) {
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
  }
  std::snprintf(buffer, sizeof buffer, "bits:%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
  return buffer;
}

bool ReadValue(std::string_view text, double& v) {
  if (text.substr(0, 5) == "bits:") {
    std::uint64_t bits = 0;
    const auto r = std::from_chars(text.data() + 5, text.data() + text.size(), bits, 16);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.size() != 21) return false;
    v = std::bit_cast<double>(bits);
    return !std::isfinite(v);
  }
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(v);
}

bool ReadInt(std::string_view text, int& v) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

std::string IdentityText(const RunIdentity& run) {
  std::string t;
  for (const std::string& a : run.command) t += "argument: " + Escape(a) + "\n";
  for (const auto& [role, digest] : run.inputs) t += "input: " + Escape(role) + " " + digest + "\n";
  t += "simulations: " + std::to_string(run.simulations) + "\n";
  t += "slices: " + std::to_string(run.slices) + "\n";
  t += "points: " + std::to_string(run.points) + "\n";
  return t;
}

// Reads a part line by line from a stream, in bounded memory: a line of
// at most `longest` bytes, the digest of every line taken so far.
class PartReader {
 public:
  explicit PartReader(std::istream& in) : in_(*in.rdbuf()) {}
  void Limit(std::size_t longest) { longest_ = longest; }
  // The next line, not yet taken ("" at the end of the stream).
  const std::string& Peek() {
    if (!held_) held_ = Read();
    return line_;
  }
  std::string Line() {
    if (!held_ && !(held_ = Read())) throw PartError("the part ends early: it was not written in full");
    held_ = false;
    digest_.Add(line_);
    digest_.Add("\n");
    return std::move(line_);
  }
  bool AtEnd() { return !held_ && in_.sgetc() == std::char_traits<char>::eof(); }
  // The SHA-256 of the lines taken so far.
  std::string Digest() const {
    Sha256 copy = digest_;
    return copy.Hex();
  }
  // The text after "key: ".
  std::string Field(std::string_view key) {
    std::string line = Line();
    if (line.size() < key.size() + 2 || std::string_view(line).substr(0, key.size()) != key ||
        std::string_view(line).substr(key.size(), 2) != ": ")
      throw PartError("damaged: expected the line \"" + std::string(key) + ": ...\"");
    return line.substr(key.size() + 2);
  }
  int Number(std::string_view key) {
    int v = 0;
    if (!ReadInt(Field(key), v) || v < 0) throw PartError("damaged: the " + std::string(key) + " line");
    return v;
  }

 private:
  // False at the end of the stream; a last line without its line feed is
  // a part not written in full.
  bool Read() {
    line_.clear();
    for (;;) {
      const int c = in_.sbumpc();
      if (c == std::char_traits<char>::eof()) {
        if (line_.empty()) return false;
        throw PartError("the part ends early: it was not written in full");
      }
      if (c == '\n') return true;
      if (line_.size() >= longest_) throw PartError("damaged: a line longer than a part holds");
      line_.push_back(static_cast<char>(c));
    }
  }

  std::streambuf& in_;
  std::size_t longest_ = kFirstLine.size();
  std::string line_;
  bool held_ = false;
  Sha256 digest_;
};

// The local section: "local: ROWS K", then per row "row COUNT:" and its
// kept values.
void ReadLocal(PartReader& in, LocalPart& local) {
  const std::string field = in.Field("local");
  const std::size_t blank = field.find(' ');
  int rows = 0;
  if (blank == std::string::npos || !ReadInt(std::string_view(field).substr(0, blank), rows) ||
      !ReadInt(std::string_view(field).substr(blank + 1), local.k) || rows < 0 || local.k < 1 ||
      static_cast<long long>(rows) * 2 * local.k > kMaxPartLocalValues)
    throw PartError("damaged: the local line");
  in.Limit(64 + 33 * 2 * static_cast<std::size_t>(local.k));
  for (int r = 0; r < rows; ++r) {
    const std::string text = in.Line();
    std::string_view line = text;
    const std::size_t colon = line.find(':');
    std::uint64_t n = 0;
    if (!line.starts_with("row ") || colon == std::string_view::npos ||
        std::from_chars(line.data() + 4, line.data() + colon, n).ptr != line.data() + colon)
      throw PartError("damaged: a row of the local terms");
    line.remove_prefix(colon + 1);
    const std::uint64_t kept = 2 * std::min<std::uint64_t>(n, static_cast<std::uint64_t>(local.k));
    for (std::uint64_t i = 0; i < kept; ++i) {
      if (line.empty() || line.front() != ' ') throw PartError("damaged: a row of the local terms is short");
      line.remove_prefix(1);
      const std::string_view token = line.substr(0, line.find(' '));
      double v = 0;
      if (!ReadValue(token, v)) throw PartError("damaged: a value of the local terms");
      local.values.push_back(v);
      line.remove_prefix(token.size());
    }
    if (!line.empty()) throw PartError("damaged: a row of the local terms is long");
    local.count.push_back(n);
  }
}

bool IsOption(std::string_view arg) {
  return arg.size() >= 2 && arg[0] == '-' && (arg[1] == '-' || std::isalpha(static_cast<unsigned char>(arg[1])));
}

// The option at argument `at` of a command, or before it (its value); "MAP"
// for the map, the argument before every option.
std::string OptionAt(const std::vector<std::string>& command, std::size_t at) {
  for (std::size_t k = std::min(at + 1, command.size()); k-- > 0;)
    if (IsOption(command[k])) return command[k].substr(0, command[k].find('='));
  return "MAP";
}

// How a command gives an option: "--seed 2", "--allow-outside", "no
// --seed" (the value is the one after it, or after "=").
std::string Given(const std::vector<std::string>& command, const std::string& option) {
  if (option == "MAP") return command.empty() ? "no MAP" : "MAP " + command.front();
  for (std::size_t k = 0; k < command.size(); ++k) {
    if (command[k] == option)
      return k + 1 < command.size() && !IsOption(command[k + 1]) ? option + " " + command[k + 1] : option;
    if (command[k].starts_with(option + "=")) return option + " " + command[k].substr(option.size() + 1);
  }
  return "no " + option;
}

// What differs between two runs, in the user's words; `a` is of the part
// named `a_name`.
std::string Difference(const RunIdentity& a, const RunIdentity& b, const std::string& a_name,
                       const std::string& b_name) {
  if (a.inputs != b.inputs) return "they were computed from different input files";
  if (a.command != b.command) {
    std::size_t at = 0;
    while (at < a.command.size() && at < b.command.size() && a.command[at] == b.command[at]) ++at;
    const std::string option = OptionAt(at < a.command.size() ? a.command : b.command, at);
    return "their options differ: " + Given(a.command, option) + " in " + a_name + ", " + Given(b.command, option) +
           " in " + b_name;
  }
  if (a.simulations != b.simulations) return "their numbers of simulations differ";
  if (a.slices != b.slices) return "they split the run into different numbers of slices";
  return "their curves differ in length";
}

}  // namespace

std::string RunIdentity::Digest() const { return Sha256Hex(IdentityText(*this)); }

std::pair<int, int> SliceRange(int simulations, int slices, int slice) {
  const auto bound = [&](int k) {
    return static_cast<int>(static_cast<long long>(simulations) * k / slices);
  };
  return {bound(slice - 1) + 1, bound(slice)};
}

bool ParseSlice(std::string_view text, int& slice, int& slices) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  return ReadInt(text.substr(0, slash), slice) && ReadInt(text.substr(slash + 1), slices) && slice >= 1 &&
         slices >= 1 && slice <= slices;
}

std::string PartText(const RunPart& part) {
  const RunIdentity& run = part.run;
  std::string t = std::string(kFirstLine) + "\n";
  t += "run: " + run.Digest() + "\n";
  t += IdentityText(run);
  t += "slice: " + std::to_string(part.slice) + "\n";
  const auto [first, last] = SliceRange(run.simulations, run.slices, part.slice);
  const std::size_t points = static_cast<std::size_t>(run.points);
  for (int sim = first; sim <= last; ++sim) {
    t += "simulation " + std::to_string(sim) + ":";
    const std::size_t at = static_cast<std::size_t>(sim - first) * points;
    for (std::size_t p = 0; p < points; ++p) t += " " + ValueText(part.curves[at + p]);
    t += "\n";
  }
  if (part.local.k > 0) {
    t += "local: " + std::to_string(part.local.count.size()) + " " + std::to_string(part.local.k) + "\n";
    std::size_t at = 0;
    for (const std::uint64_t n : part.local.count) {
      t += "row " + std::to_string(n) + ":";
      const std::size_t kept = 2 * static_cast<std::size_t>(std::min<std::uint64_t>(n, static_cast<std::uint64_t>(part.local.k)));
      for (std::size_t i = 0; i < kept; ++i) t += " " + ValueText(part.local.values[at + i]);
      at += kept;
      t += "\n";
    }
  }
  t += "end: " + Sha256Hex(t) + "\n";
  return t;
}

RunPart ReadPart(std::istream& stream) {
  PartReader in(stream);
  try {
    if (in.Peek() != kFirstLine) throw PartError("");
  } catch (const PartError&) {
    throw PartError("not a part of a kalvor-test run");
  }
  in.Line();
  in.Limit(kMaxPartHeadLine);
  RunPart part;
  RunIdentity& run = part.run;
  const std::string digest = in.Field("run");
  while (in.Peek().starts_with("argument: ")) {
    std::string argument;
    if (!Unescape(in.Field("argument"), argument)) throw PartError("damaged: an argument line");
    if (run.command.size() == kMaxPartArguments) throw PartError("damaged: more arguments than a command line holds");
    run.command.push_back(argument);
  }
  while (in.Peek().starts_with("input: ")) {
    const std::string field = in.Field("input");
    const std::size_t blank = field.rfind(' ');
    std::string role;
    if (blank == std::string::npos || !Unescape(std::string_view(field).substr(0, blank), role))
      throw PartError("damaged: an input line");
    if (run.inputs.size() == kMaxPartArguments) throw PartError("damaged: more input files than a run reads");
    run.inputs.push_back({role, field.substr(blank + 1)});
  }
  run.simulations = in.Number("simulations");
  run.slices = in.Number("slices");
  run.points = in.Number("points");
  part.slice = in.Number("slice");
  if (run.slices < 1 || part.slice < 1 || part.slice > run.slices) throw PartError("damaged: the slice line");
  if (run.Digest() != digest) throw PartError("damaged: its run line does not match its contents");
  if (static_cast<long long>(run.simulations) * run.points > kMaxPartValues)
    throw PartError("damaged: more values than a run keeps");
  // A curve's line: its label, then a blank and at most 32 bytes per value.
  in.Limit(64 + 33 * static_cast<std::size_t>(run.points));
  const auto [first, last] = SliceRange(run.simulations, run.slices, part.slice);
  for (int sim = first; sim <= last; ++sim) {
    const std::string label = "simulation " + std::to_string(sim) + ":";
    const std::string text = in.Line();
    std::string_view line = text;
    if (line.substr(0, label.size()) != label)
      throw PartError("damaged: expected the curve of simulation " + std::to_string(sim));
    line.remove_prefix(label.size());
    for (int p = 0; p < run.points; ++p) {
      if (line.empty() || line.front() != ' ') throw PartError("damaged: simulation " + std::to_string(sim) + " is short");
      line.remove_prefix(1);
      const std::size_t blank = line.find(' ');
      const std::string_view token = line.substr(0, blank);
      double v = 0;
      if (!ReadValue(token, v)) throw PartError("damaged: a value of simulation " + std::to_string(sim));
      part.curves.push_back(v);
      line.remove_prefix(token.size());
    }
    if (!line.empty()) throw PartError("damaged: simulation " + std::to_string(sim) + " is long");
  }
  in.Limit(kMaxPartHeadLine);
  if (in.Peek().starts_with("local: ")) ReadLocal(in, part.local);
  const std::string body = in.Digest();
  in.Limit(kMaxPartHeadLine);
  if (in.Field("end") != body) throw PartError("damaged: its end line does not match its contents");
  if (!in.AtEnd()) throw PartError("damaged: text after the end line");
  return part;
}

RunPart ReadPart(std::string_view text) {
  std::istringstream in{std::string(text)};
  return ReadPart(in);
}

std::vector<double> MergeParts(const std::vector<RunPart>& parts, const std::vector<std::string>& names) {
  if (parts.empty()) throw PartError("no part to merge");
  const RunIdentity& run = parts.front().run;
  std::map<int, std::size_t> given;  // slice -> part
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!(parts[i].run == run))
      throw PartError(names[i] + " and " + names[0] + " are parts of different runs: " +
                      Difference(parts[i].run, run, names[i], names[0]));
    const auto [at, fresh] = given.insert({parts[i].slice, i});
    if (!fresh)
      throw PartError("slice " + std::to_string(parts[i].slice) + " of " + std::to_string(run.slices) +
                      " is given twice: " + names[at->second] + " and " + names[i]);
  }
  std::vector<int> missing;
  for (int k = 1; k <= run.slices; ++k)
    if (!given.count(k)) missing.push_back(k);
  if (!missing.empty()) {
    std::string list;
    for (int k : missing) list += (list.empty() ? "" : ", ") + std::to_string(k);
    throw PartError((missing.size() == 1 ? "slice " : "slices ") + list + " of " + std::to_string(run.slices) +
                    (missing.size() == 1 ? " is" : " are") + " missing");
  }
  std::vector<double> curves;
  curves.reserve(static_cast<std::size_t>(run.simulations) * static_cast<std::size_t>(run.points));
  for (const auto& [slice, i] : given) curves.insert(curves.end(), parts[i].curves.begin(), parts[i].curves.end());
  return curves;
}

}  // namespace kalvor::forest
