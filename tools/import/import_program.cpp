/*
 * Runs the kalvor-import command: it either turns a CSV table into a point map with its companion
 * files, or checks an existing map. RunImportProgram parses the arguments into a CommandLine,
 * settles what can be judged from them alone, and passes control to Check or Import. Import
 * streams the table through CsvReader into a PointMap, builds the text of each output in memory,
 * and only then hands them all to one atomic write. Results go to out, and notes, warnings and
 * errors to err; the exit status tells wrong usage from a failure of the input.
 */
#include "tools/import/import_program.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <istream>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/common/atomic_file.h"
#include "tools/common/command_line.h"
#include "tools/common/file_identity.h"
#include "tools/common/text.h"
#include "tools/import/census_options.h"
#include "tools/import/csv_table.h"
#include "tools/import/map_check.h"
#include "tools/import/point_import.h"
#include "tools/import/run_parameters.h"

namespace kalvor::importer {
namespace {

// CLI11 writes straight into these members, and their initial values are the defaults that the
// help shows. The window and the delimiter are kept as typed and converted later; an empty legend
// or title means that Import works one out.
struct CommandLine {
  std::string table;
  std::string output = "map.dat";
  std::string window;
  std::string delimiter = ",";
  std::string legend;
  std::string title;
  std::string check;
  bool params = false;
  ImportOptions options;
  CensusCommandLine census;
};

// Called twice on the same text: RunImportProgram calls it first and catches the error, then
// Import calls it for the value. Import does not catch ValidationError, so the first call has to
// stay ahead of it. Whether the character can separate fields is settled later, by the constructor
// of CsvReader.
char DelimiterChar(const std::string& text) {
  const std::optional<char> c = ParseDelimiter(text);
  if (!c) throw CLI::ValidationError("--delimiter", "wants one character (or \"tab\"), got \"" + text + "\"");
  return *c;
}

// Reads the table as a stream: only the plants are kept.
PointMap ReadTable(const std::string& name, std::istream& in, const ImportOptions& options) {
  // Stays unopened when the table is standard input. It is declared before the reader, which keeps
  // a reference to its stream and must not outlive it.
  std::ifstream file;
  if (name != "-") {
    std::error_code ignored;
    // A folder is asked about first, because on some platforms opening one succeeds and only
    // reading it fails. With the error code the call does not throw: a name that cannot be
    // examined counts as no folder, and the open below reports it.
    if (std::filesystem::is_directory(name, ignored)) throw std::runtime_error(name + ": is a folder, not a table");
    file.open(name, std::ios::binary);
    if (!file) throw std::runtime_error(name + ": cannot open: " + std::strerror(errno));
  }
  CsvReader reader(name == "-" ? in : file, options.delimiter);
  PointMap map = BuildPointMap([&](CsvRow& row) { return reader.Next(row); }, options);
  if ((name == "-" ? in : file).bad()) throw std::runtime_error(name + ": cannot read: " + std::strerror(errno));
  return map;
}

std::string Number(double value) {
  char text[32];
  // Three significant digits are enough for a distance in a message: 0.123456 gives 0.123, and
  // 1234.5 gives 1.23e+03.
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// The value a float holds, exactly.
std::string HeldValue(float value) {
  // Widening to double first is what brings the rounding to light. For the float nearest 0.1,
  // to_chars on the float would write 0.1, while on the double it writes 0.10000000149011612.
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(value)).ptr;
  return std::string(text, end);
}

// "line 17: y 5412317.8 is held as 5412318"
std::string Where(const LargestMove& move) {
  // A line of 0 means that the coordinate belongs to the window and not to a row. In the example
  // above, floats of that size are 0.5 apart, so 5412317.8 lies between 5412317.5 and 5412318 and
  // goes to the nearer, 5412318.
  return (move.line > 0 ? "line " + std::to_string(move.line) + ": " : std::string("the window's ")) + move.what +
         " " + move.text + " is held as " + HeldValue(move.held);
}

// Two separate messages, and both can appear. The first is printed when the map was shifted and
// tells what would have happened without the shift (unshifted_move). The second judges the map as
// it will be written (map_move), shifted or not.
void SayWhatSinglePrecisionDoes(const PointMap& map, const std::string& legend, std::ostream& err) {
  if (map.offset) {
    err << "kalvor-import: coordinates shifted to the rectangle's lower-left corner: map x = x - "
        << PlainText((*map.offset)[0]) << ", map y = y - " << PlainText((*map.offset)[1])
        << " (the offset is recorded in " << tools::EscapeControls(legend) << ")\n"
        << "kalvor-import: kalvor holds coordinates in single precision, which would have moved plants by up to "
        << Number(map.unshifted_move.distance) << " (" << Where(map.unshifted_move)
        << "); its results depend only on the plants' relative positions, which the shift keeps\n";
  }
  const auto& r = map.rectangle;
  // The shorter side sets the scale, so a long narrow rectangle is judged by its width: at 1000 by
  // 20, a move counts from 20 times kNegligibleMove. The casts make the subtractions run in
  // double, so that they add no single-precision rounding of their own.
  const double side = std::fmin(static_cast<double>(r[1].value) - r[0].value, static_cast<double>(r[3].value) - r[2].value);
  if (map.map_move.distance > kNegligibleMove * side) {
    err << "kalvor-import: warning: " << (map.offset ? "even shifted, " : "kept as they are, ")
        << "the coordinates are moved by single precision by up to " << Number(map.map_move.distance) << " ("
        << Where(map.map_move) << "): kalvor's results can differ from those of the true positions\n";
  }
}

// Keeps a companion file in the map's folder: out/map.dat gives out/species.txt, and a bare
// map.dat, which has no parent path, gives species.txt in the current folder.
std::string Beside(const std::string& file, const std::string& name) {
  return (std::filesystem::path(file).parent_path() / name).string();
}

// The order matters: usage errors that need no table come first, then the reading, then the texts,
// and the writing last. Each return before the write leaves the disk as it was.
int Import(const CommandLine& cl, std::istream& in, std::ostream& out, std::ostream& err) {
  const std::string shown_name = cl.table == "-" ? "standard input" : cl.table;
  ImportOptions options = cl.options;
  try {
    // A bad window raises the same exception type as a bad table, but it comes from the command
    // line. It is caught here by itself so that it ends as wrong usage and not as an input
    // failure.
    if (!cl.window.empty()) options.window = ParseWindow(cl.window);
  } catch (const InputError& e) {
    err << "kalvor-import: " << tools::EscapeControls(e.what()) << '\n';
    return kStatusUsage;
  }
  options.delimiter = DelimiterChar(cl.delimiter);
  const std::string legend = cl.legend.empty() ? Beside(cl.output, "species.txt") : cl.legend;
  {
    // Checked before the table is read, so that an output naming the table itself is refused
    // instead of replacing it. Any new output file has to be added to this list as well as to the
    // files written below.
    const tools::RoleFile inputs[] = {{"the table", cl.table}};
    std::vector<tools::RoleFile> outputs = {{"-o", cl.output}, {"--legend", legend}};
    if (cl.params) outputs.push_back({"--params", Beside(cl.output, "SAMP.ST$")});
    if (!cl.census.rejects.empty()) outputs.push_back({"--rejects", cl.census.rejects});
    if (const std::string refusal = tools::OutputOverInput(inputs, outputs); !refusal.empty()) {
      err << "kalvor-import: " << refusal << '\n';
      return kStatusUsage;
    }
  }
  PointMap map;
  try {
    map = ReadTable(cl.table, in, options);
  } catch (const InputError& e) {
    // InputError is about what the table holds, and RefusalLines turns it into one or more lines.
    // The runtime_error below is about the file itself, such as a folder or a failed open.
    for (const std::string& line : RefusalLines(shown_name, e)) err << "kalvor-import: " << line << '\n';
    return kStatusInputFailure;
  } catch (const std::runtime_error& e) {
    err << "kalvor-import: " << tools::EscapeControls(e.what()) << '\n';
    return kStatusInputFailure;
  }
  // The four sides are in the order of --window: XMIN, XMAX, YMIN, YMAX. So r[1] less r[0] is the
  // width and r[3] less r[2] the height.
  const auto& r = map.rectangle;
  if (map.rectangle_from_plants) {
    err << "kalvor-import: no --window given: the rectangle is the bounding box of the plants: " << r[0].text << ' '
        << r[1].text << ' ' << r[2].text << ' ' << r[3].text << '\n';
  }
  for (const std::string& note : ImportNotes(shown_name, map, options, cl.census.rejects)) {
    err << "kalvor-import: " << note << '\n';
  }
  for (const std::string& warning : map.warnings) err << "kalvor-import: warning: " << tools::EscapeControls(warning) << '\n';
  SayWhatSinglePrecisionDoes(map, legend, err);
  // The contents are complete before anything is written, so a failure while the parameters are
  // worked out below leaves no map without its companions.
  std::vector<tools::PendingFile> files = {
      {cl.output, PointMapText(map)},
      {legend, LegendText(map)},
  };
  if (!cl.census.rejects.empty()) files.push_back({cl.census.rejects, RejectsText(map.left_out)});
  // Declared out here because the closing summary prints it; it is filled in and read only with
  // --params.
  StageRadii radii;
  const std::string parameter_file = Beside(cl.output, "SAMP.ST$");
  if (cl.params) {
    try {
      radii = SensibleRadii(static_cast<double>(r[1].value) - r[0].value, static_cast<double>(r[3].value) - r[2].value);
      ParameterFile params;
      params.radii = radii;
      // Only the file name is recorded, since the parameter file lies in the same folder as the
      // map: out/map.dat is named map.dat.
      params.map_name = std::filesystem::path(cl.output).filename().string();
      // The title worked out here reads like "trees.csv: 120 plants of 7 species"; for standard
      // input it begins with "standard input".
      params.title = cl.title.empty() ? std::filesystem::path(shown_name).filename().string() + ": " +
                                            std::to_string(map.plants.size()) + " plants of " +
                                            std::to_string(map.species.size()) + " species"
                                      : cl.title;
      files.push_back({parameter_file, ParameterFileText(params)});
    } catch (const std::invalid_argument& e) {
      err << "kalvor-import: --params: " << tools::EscapeControls(e.what()) << '\n';
      return kStatusInputFailure;
    }
  }
  // Each pair is compared once, by normalised path, so ./map.dat and map.dat count as one. The
  // comparison works on names alone and so also suits files that do not exist yet. With -o
  // species.txt and no --legend, map and legend would share a name, and that is refused here.
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if (std::filesystem::path(files[i].path).lexically_normal() ==
          std::filesystem::path(files[j].path).lexically_normal()) {
        err << "kalvor-import: two outputs would both be written to " << tools::EscapeControls(files[i].path) << '\n';
        return kStatusUsage;
      }
    }
  }
  try {
    for (const std::string& note : tools::WriteFilesAtomically(files)) err << "kalvor-import: note: " << note << '\n';
  } catch (const std::runtime_error& e) {
    err << "kalvor-import: " << tools::EscapeControls(e.what()) << '\n';
    return kStatusInputFailure;
  }
  // The summary comes after the write, so that it names only files that are in place.
  out << tools::EscapeControls(cl.output) << ": " << map.plants.size() << " plants of " << map.species.size() << " species\n";
  out << tools::EscapeControls(legend) << ": the species names and their ids\n";
  if (cl.params) {
    out << tools::EscapeControls(parameter_file) << ": " << radii.stages << " radius stages, R " << radii.r << " to SM " << radii.sm
        << " by CR " << radii.cr << "\n";
  }
  if (!cl.census.rejects.empty()) {
    out << tools::EscapeControls(cl.census.rejects) << ": " << map.left_out.size() << " row"
        << (map.left_out.size() == 1 ? "" : "s") << " not imported as they stand, with the reasons\n";
  }
  return kStatusDone;
}

// --check MAP: what kalvor will make of an existing map.
int Check(const std::string& name, std::ostream& out, std::ostream& err) {
  std::error_code ignored;
  if (std::filesystem::is_directory(name, ignored)) {
    err << "kalvor-import: " << tools::EscapeControls(name) << ": is a folder, not a point map\n";
    return kStatusInputFailure;
  }
  std::ifstream file(name, std::ios::binary);
  if (!file) {
    err << "kalvor-import: " << tools::EscapeControls(name) << ": cannot open: " << std::strerror(errno) << '\n';
    return kStatusInputFailure;
  }
  const MapCheck check = CheckPointMap(file);
  if (file.bad()) {
    err << "kalvor-import: " << tools::EscapeControls(name) << ": cannot read: " << std::strerror(errno) << '\n';
    return kStatusInputFailure;
  }
  const std::string shown = tools::EscapeControls(name);
  for (const MapFinding& f : check.findings) {
    out << shown << ':' << (f.line > 0 ? std::to_string(f.line) + ":" : "") << ' ' << f.message << '\n';
  }
  out << shown << ": " << check.plants << " plant" << (check.plants == 1 ? "" : "s") << " of " << check.species
      << " species as kalvor reads them; "
      << (check.findings.empty() ? "nothing found"
                                 : std::to_string(check.findings.size()) + " finding" +
                                       (check.findings.size() == 1 ? "" : "s"))
      << '\n';
  // Findings give the same status as a map that cannot be read. A caller can tell them apart by
  // the stream: findings and the summary go to out, failures to err.
  return check.findings.empty() ? kStatusDone : kStatusInputFailure;
}

}  // namespace

int RunImportProgram(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                     std::ostream& err) {
  // The options below are bound to members of this object, so it has to exist before app and stay
  // in place until the parse is over.
  CommandLine cl;
  CLI::App app{
      "Turns a CSV table of plants (one row per plant: horizontal and vertical coordinate, species name; "
      "a header row naming the columns) into a point map file for kalvor, with a legend of the species "
      "and, with --params, a parameter file SAMP.ST$ beside the map.",
      "kalvor-import"};
  app.set_version_flag("--version", std::string("kalvor-import ") + SUITE_VERSION);
  // Not marked as required, because --check is used without it; its absence is dealt with after
  // the parse.
  app.add_option("TABLE", cl.table, "the CSV table of plants (- reads standard input)");
  app.add_option("--check", cl.check,
                 "check an existing point map instead: read it as kalvor does and report where and why the list "
                 "of plants ends early, plants outside the rectangle or at one position, unused species ids and "
                 "coordinates that single precision moves (exit status 0 when nothing is found, 1 otherwise)");
  app.add_option("-o,--output", cl.output, "the point map file to write")->capture_default_str();
  app.add_option("--window", cl.window,
                 "the sampled rectangle XMIN,XMAX,YMIN,YMAX (default: the bounding box of the plants)");
  app.add_option("--x", cl.options.x_column, "name of the column with the horizontal coordinate")->capture_default_str();
  app.add_option("--y", cl.options.y_column, "name of the column with the vertical coordinate")->capture_default_str();
  app.add_option("--species", cl.options.species_column, "name of the column with the species name")
      ->capture_default_str();
  app.add_option("-d,--delimiter", cl.delimiter, "field delimiter, one character or \"tab\"")->capture_default_str();
  app.add_flag("--decimal-comma", cl.options.decimal_comma,
               "the coordinates are written with a decimal comma (2,5), as in many languages; give the "
               "delimiter too, e.g. -d ';'");
  app.add_flag("--sort", cl.options.sort_species,
               "number the species by sorted name, numerically when every name is a number (default: by order "
               "of first appearance)");
  app.add_flag("--keep-coordinates", cl.options.keep_coordinates,
               "keep the coordinates as they are (default: shift them to the rectangle's lower-left corner when "
               "single precision would move a plant)");
  app.add_flag("--drop-outside", cl.options.drop_outside,
               "leave out plants outside the --window and say how many (default: refuse them)");
  AddCensusOptions(app, cl.options, cl.census);
  app.add_option("--legend", cl.legend, "the legend file to write (default: species.txt beside the map)");
  auto* params = app.add_flag("--params", cl.params,
                              "also write SAMP.ST$ beside the map: an actual-map run of 16 radius stages sized for "
                              "the rectangle, reading the map and writing rank.dat, graph.dat and report.txt");
  // CLI11 itself refuses --title without --params, so Import need not check for that pair.
  app.add_option("--title", cl.title, "the run title for SAMP.ST$ (at most 80 characters)")->needs(params);
  app.footer(
      "Exit status: 0 the files were written (--check: nothing found), 1 the table cannot be read or imported "
      "(the message names the line; --check: something found), 2 wrong usage. No file is changed unless all of "
      "them are written.");
  // A value is the exit status to return at once; no value means that the arguments were parsed
  // and the run goes on.
  const std::optional<int> end = tools::EndOfCommandLine(app, "kalvor-import", out, err, [&] {
    // CLI11 takes the arguments last first.
    app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
  });
  if (end) return *end;
  if (!cl.check.empty()) {
    // The two modes exclude each other: a table given along with --check is refused, not silently
    // left unread.
    if (!cl.table.empty()) {
      err << "kalvor-import: --check reads a point map and imports no TABLE\n";
      return kStatusUsage;
    }
    return Check(cl.check, out, err);
  }
  if (cl.table.empty()) {
    err << "kalvor-import: a TABLE to import is needed (or --check MAP)\n" << app.help();
    return kStatusUsage;
  }
  try {
    // Called only for its exception; the character itself is fetched again in Import.
    DelimiterChar(cl.delimiter);
  } catch (const CLI::ValidationError& e) {
    err << "kalvor-import: " << tools::EscapeControls(e.what()) << '\n';
    return kStatusUsage;
  }
  // Runs after the parse, when the census options and the import options have their values. An
  // empty string means there is no problem.
  if (const std::string problem = FinishCensusOptions(cl.census, cl.options); !problem.empty()) {
    err << "kalvor-import: " << tools::EscapeControls(problem) << '\n';
    return kStatusUsage;
  }
  return Import(cl, in, out, err);
}

}  // namespace kalvor::importer
