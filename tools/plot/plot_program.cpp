#include "tools/plot/plot_program.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/common/atomic_file.h"
#include "tools/common/command_line.h"
#include "tools/common/file_identity.h"
#include "tools/common/text.h"
#include "tools/plot/figure.h"
#include "tools/plot/file_kind.h"
#include "tools/plot/fit_check.h"
#include "tools/plot/graph_file.h"
#include "tools/plot/heat_map.h"
#include "tools/plot/heat_map_render.h"
#include "tools/plot/legend_file.h"
#include "tools/plot/map_figure.h"
#include "tools/plot/map_figure_render.h"
#include "tools/plot/map_files.h"
#include "tools/plot/render.h"
#include "tools/plot/species_table_file.h"
#include "tools/plot/typed_report.h"

namespace kalvor::plotter {
namespace {

// "m", "ft": the name of the coordinates' unit. "924 ft": one unit of the
// coordinates is 924 ft, and the radii are drawn in ft.
struct Units {
  double scale = 1;
  std::string name;
};

struct CommandLine {
  std::string graph;
  std::string envelope;
  std::string departures;  // of a species table
  std::string legend;
  std::vector<std::string> reports;
  std::vector<std::string> outputs;
  std::string title;
  std::string x_label;
  std::string units;
  std::string size;
  std::string width;
  double font_size = 8;
  double dpi = 300;
  std::string panels;
  std::string caption = "files";
  std::string named_species = "8";
  std::string order;  // of a species table's rows
  std::string window_file;  // of a map figure: a window file or kalvor's point map
  std::string window;       // of a map figure: XMIN,XMAX,YMIN,YMAX
  std::string species;      // of an intensity file: the one species drawn
  std::string radius;       // of a local file: the radius drawn
  std::string term;         // of a local file: delta or information
  RenderOptions render;
  PlotInput choices;  // the panels and the species named
  Units axis_units;
};

// A file that cannot be read, with the line (0 for the file as a whole).
struct FileProblem {
  std::string file;
  long line;
  std::string message;
};

// The kind of a file by its first bytes; unknown for a file that cannot be
// read again from its start (a pipe).
FileKind KindOf(const std::string& name) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(name, ignored)) return FileKind::kUnknown;
  std::ifstream in(name, std::ios::binary);
  std::string start(4096, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<std::size_t>(in.gcount()));
  return RecogniseFile(start);
}

// What a file holds when it is of another kind than its place asks for.
std::string WrongKind(const std::string& name, FileRole role) { return WrongFileMessage(KindOf(name), role); }

// Opens the file and reads it with read(stream); a file that cannot be read
// is named for what it is when it is of another kind.
template <typename Read>
auto ReadInput(const std::string& name, FileRole role, Read read) {
  std::error_code ignored;
  if (std::filesystem::is_directory(name, ignored)) throw FileProblem{name, 0, "is a folder, not a file"};
  std::ifstream in(name, std::ios::binary);
  if (!in) throw FileProblem{name, 0, std::string("cannot open: ") + std::strerror(errno)};
  try {
    auto result = read(in);
    if (in.bad()) throw FileProblem{name, 0, std::string("cannot read: ") + std::strerror(errno)};
    return result;
  } catch (const GraphFileError& e) {
    const std::string kind = WrongKind(name, role);
    if (!kind.empty()) throw FileProblem{name, 0, kind};
    throw FileProblem{name, e.line(), e.what()};
  }
}

GraphFile ReadGraph(const std::string& name, FileRole role) {
  return ReadInput(name, role, [](std::istream& in) { return ReadGraphFile(in); });
}

std::string RadiusText(double radius) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", radius);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

ImageFormat FormatOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".svg") return ImageFormat::kSvg;
  if (ext == ".png") return ImageFormat::kPng;
  if (ext == ".pdf") return ImageFormat::kPdf;
  throw CLI::ValidationError("-o", "\"" + tools::EscapeControls(path) + "\" should end in .svg, .png or .pdf");
}

// The number that the whole text spells, or NaN.
double WholeNumber(const std::string& text) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  return used == text.size() && used > 0 ? value : std::nan("");
}

// "1200" or "1200x800": the width, and the height or 0.
ImageSize SizeOf(const std::string& text) {
  ImageSize size;
  const auto x = text.find_first_of("xX");
  const auto number = [&](const std::string& part) {
    const double value = WholeNumber(part);
    if (!(value >= 16) || !(value <= 20000)) {
      throw CLI::ValidationError("--size", "wants WIDTH or WIDTHxHEIGHT, each from 16 to 20000, got \"" +
                                               tools::EscapeControls(text) + "\"");
    }
    return value;
  };
  size.width = number(text.substr(0, x));
  if (x != std::string::npos) size.height = number(text.substr(x + 1));
  return size;
}

// "85mm", "18cm", "3.35in", "241pt": a printed width, in points.
double PageWidthOf(const std::string& text) {
  static const std::pair<const char*, double> kUnits[] = {{"mm", 72 / 25.4}, {"cm", 72 / 2.54}, {"in", 72}, {"pt", 1}};
  for (const auto& [unit, points] : kUnits) {
    const std::string suffix = unit;
    if (text.size() <= suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    const double width = WholeNumber(text.substr(0, text.size() - suffix.size())) * points;
    if (width >= 72 && width <= 2880) return width;
    break;
  }
  throw CLI::ValidationError("--width", "wants a printed width from 1 to 40 inches with its unit, such as 85mm, 180mm "
                                        "or 3.5in, got \"" + tools::EscapeControls(text) + "\"");
}

// "delta,species": the panels of a single-map figure, in the order given.
std::vector<PanelKind> PanelsOf(const std::string& text) {
  std::vector<PanelKind> panels;
  std::vector<std::string> names;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    names.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  for (const std::string& name : names) {
    std::optional<PanelKind> kind;
    if (name == "mci" || name == "1") kind = PanelKind::kInformation;
    if (name == "delta" || name == "2") kind = PanelKind::kDeltaMci;
    if (name == "species" || name == "3") kind = PanelKind::kSpecies;
    if (!kind || std::find(panels.begin(), panels.end(), *kind) != panels.end()) {
      throw CLI::ValidationError("--panels", "wants a list of mci, delta and species (or 1, 2, 3), each once, got \"" +
                                                 tools::EscapeControls(text) + "\"");
    }
    panels.push_back(*kind);
  }
  return panels;
}

int NamedSpeciesOf(const std::string& text) {
  if (text == "all") return 0;
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  const double value = digits ? WholeNumber(text) : std::nan("");
  if (!(value >= 1 && value <= 100)) {
    throw CLI::ValidationError("--named-species",
                               "wants a number from 1 to 100 or \"all\", got \"" + tools::EscapeControls(text) + "\"");
  }
  return static_cast<int>(value);
}

Units UnitsOf(const std::string& text) {
  Units units{1, text};
  const std::size_t blank = text.find(' ');
  if (blank != std::string::npos && blank > 0 &&
      (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) {
    units.scale = WholeNumber(text.substr(0, blank));
    const std::size_t name = text.find_first_not_of(' ', blank);
    units.name = name == std::string::npos ? "" : text.substr(name);
    if (!(units.scale > 0) || !std::isfinite(units.scale)) units.name.clear();
  }
  if (units.name.empty()) {
    throw CLI::ValidationError("--units", "wants the name of the coordinates' unit, such as m, or a length and its "
                                          "unit, such as \"924 ft\" (one unit of the map is 924 ft), got \"" +
                                              tools::EscapeControls(text) + "\"");
  }
  return units;
}

// The radius axis in other units: every radius of the figure times scale.
void ScaleRadii(Figure* figure, double scale) {
  if (scale == 1) return;
  for (Panel& p : figure->panels) {
    for (Line& l : p.lines) {
      for (double& x : l.x) x *= scale;
    }
    if (p.band) {
      for (double& x : p.band->x) x *= scale;
    }
    for (OutsideMark& m : p.marks) m.radius *= scale;
  }
}

void ReportOverflows(const std::string& file, const std::vector<Overflow>& overflows,
                     std::vector<std::string>* footnotes, std::ostream& err) {
  for (const auto& o : overflows) {
    err << "kalvor-plot: " << tools::EscapeControls(file) << ':' << o.line << ": " << o.column
        << " is asterisks (the value did not fit its field): drawn as a gap\n";
  }
  if (!overflows.empty()) {
    footnotes->push_back(std::to_string(overflows.size()) + " value" + (overflows.size() == 1 ? " was" : "s were") +
                         " asterisks in " + std::filesystem::path(file).filename().string() +
                         " (too large for the field): shown as gaps");
  }
}

std::string Base(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The radii at which the curve leaves the band, for the terminal.
void SayMarks(const std::vector<OutsideMark>& marks, std::ostream& out) {
  for (const auto& m : marks) out << ' ' << RadiusText(m.radius) << (m.side == Side::kAbove ? " (above)" : " (below)");
  out << '\n';
}

// Reads every input into the figure's input; warnings go to *warnings.
PlotInput ReadInputs(const CommandLine& cl, std::vector<std::string>* footnotes, std::vector<std::string>* warnings,
                     std::ostream& err) {
  PlotInput input;
  const GraphFile graph = ReadGraph(cl.graph, FileRole::kGraph);
  ReportOverflows(cl.graph, graph.overflows, footnotes, err);
  if (graph.kind == GraphKind::kGlobalEnvelope) {
    if (!cl.envelope.empty() || !cl.legend.empty() || !cl.reports.empty()) {
      throw FileProblem{cl.graph, 0,
                        "an envelope file of kalvor-test is drawn alone: --envelope, --legend and --report do not "
                        "go with it"};
    }
    input.global_envelope = graph.global_envelope;
    return input;
  }
  if (graph.kind == GraphKind::kSingleMap) {
    if (graph.single_map.rows.empty()) throw FileProblem{cl.graph, 0, "no radius stage was run: nothing to plot"};
    input.single_map = graph.single_map;
  } else {
    if (!cl.envelope.empty()) {
      throw FileProblem{cl.graph, 0, "this is an envelope file; give the single-map run's graph data first"};
    }
    input.envelope = graph.envelope;
  }
  if (!cl.envelope.empty()) {
    const GraphFile envelope = ReadGraph(cl.envelope, FileRole::kEnvelope);
    if (envelope.kind != GraphKind::kEnvelope) {
      throw FileProblem{cl.envelope, 0,
                        WrongFileMessage(envelope.kind == GraphKind::kSingleMap ? FileKind::kSingleMapGraph
                                                                                : FileKind::kGlobalEnvelope,
                                         FileRole::kEnvelope)};
    }
    ReportOverflows(cl.envelope, envelope.overflows, footnotes, err);
    input.envelope = envelope.envelope;
  }
  if (!cl.legend.empty()) {
    input.species_names = ReadInput(cl.legend, FileRole::kLegend, [](std::istream& in) { return ReadLegend(in); });
    if (input.single_map) {
      for (const std::string& w : LegendMisfits(*input.single_map, input.species_names)) {
        warnings->push_back(Base(cl.legend) + ": " + w);
      }
    } else {
      warnings->push_back(Base(cl.legend) + ": an envelope has no species: the legend is not used");
    }
  }
  bool single_map_report = false;
  bool envelope_report = false;
  for (const std::string& name : cl.reports) {
    const TypedReport report = ReadInput(name, FileRole::kReport, [](std::istream& in) { return ReadTypedReport(in); });
    bool& seen = report.envelope_run ? envelope_report : single_map_report;
    if (seen) {
      throw FileProblem{name, 0, std::string("a second report of ") +
                                     (report.envelope_run ? "an envelope run" : "a single-map run") +
                                     ": give one for the graph data and one for the envelope"};
    }
    seen = true;
    const std::string shown = Base(name);
    if (report.envelope_run) {
      if (!input.envelope) {
        warnings->push_back(shown + ": the report of an envelope run, but no envelope is drawn: not used");
      } else if (const auto misfit = EnvelopeReportMisfit(*input.envelope, report)) {
        warnings->push_back(shown + ": the report is not of the envelope's run: " + *misfit +
                            "; its number of simulated maps is not used");
      } else {
        input.simulated_maps = report.simulated_maps;
        if (!input.single_map && input.title.empty()) input.title = report.title;
      }
    } else if (!input.single_map) {
      warnings->push_back(shown + ": the report of a single-map run, but no single map is drawn: not used");
    } else if (const auto misfit = ReportMisfit(*input.single_map, report)) {
      warnings->push_back(shown + ": the report is not of the run of the graph data: " + *misfit +
                          "; its title and radii are not used");
    } else {
      input.title = report.title;
      input.report_radii = report.stage_radii;
    }
  }
  if (input.single_map && input.report_radii.empty()) {
    warnings->push_back("without the run's typed report (--report) the radii are placed at the two decimals of the "
                        "graph data");
  }
  return input;
}

// The refusal when a picture would be written over an input, or "".
std::string PictureOverInput(const CommandLine& cl) {
  std::vector<tools::RoleFile> inputs = {{"the graph data", cl.graph}};
  if (!cl.envelope.empty()) inputs.push_back({"--envelope", cl.envelope});
  if (!cl.departures.empty()) inputs.push_back({"--departures", cl.departures});
  if (!cl.window_file.empty()) inputs.push_back({"--window-file", cl.window_file});
  if (!cl.legend.empty()) inputs.push_back({"--legend", cl.legend});
  for (const std::string& report : cl.reports) inputs.push_back({"--report", report});
  std::vector<tools::RoleFile> outputs;
  for (const std::string& path : cl.outputs) outputs.push_back({"the picture", path});
  return tools::OutputOverInput(inputs, outputs);
}

// Writes the pictures; the status.
template <typename RenderOne>
int WritePictures(const CommandLine& cl, std::ostream& out, std::ostream& err, RenderOne render) {
  std::vector<tools::PendingFile> files;
  try {
    for (const std::string& path : cl.outputs) files.push_back({path, render(FormatOf(path))});
    for (const std::string& note : tools::WriteFilesAtomically(files)) err << "kalvor-plot: note: " << note << '\n';
  } catch (const std::runtime_error& e) {
    err << "kalvor-plot: " << tools::EscapeControls(e.what()) << '\n';
    return kStatusInputFailure;
  }
  for (const auto& f : files) out << "wrote " << tools::EscapeControls(f.path) << '\n';
  return kStatusDone;
}

void SayProblem(const FileProblem& p, std::ostream& err) {
  err << "kalvor-plot: ";
  if (!p.file.empty()) err << tools::EscapeControls(p.file) << ':';
  if (p.line > 0) err << p.line << ':';
  // The messages may quote what the files and the command line hold.
  err << (p.file.empty() ? "" : " ") << tools::EscapeControls(p.message) << '\n';
}

// A species table of kalvor-test: the heat map of the species against the
// radius, and the shares above and below the envelopes.
int PlotSpeciesTable(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  if (!cl.envelope.empty() || !cl.legend.empty() || !cl.reports.empty() || !cl.panels.empty()) {
    err << "kalvor-plot: a species table of kalvor-test is drawn alone: --envelope, --legend, --report and --panels "
           "do not go with it\n";
    return kStatusUsage;
  }
  SpeciesTableFile table;
  std::optional<DeparturesFile> departures;
  try {
    table = ReadInput(cl.graph, FileRole::kGraph, [](std::istream& in) { return ReadSpeciesTableFile(in); });
    if (!cl.departures.empty()) {
      departures = ReadInput(cl.departures, FileRole::kDepartures, [](std::istream& in) { return ReadDeparturesFile(in); });
      if (const std::string misfit = DeparturesMisfit(table, *departures); !misfit.empty()) {
        throw FileProblem{cl.departures, 0, "not the departures of the species table's run: " + misfit};
      }
    }
  } catch (const FileProblem& p) {
    SayProblem(p, err);
    return kStatusInputFailure;
  }
  HeatMap map = BuildHeatMap(table, cl.order == "departure" ? SpeciesOrder::kDeparture : SpeciesOrder::kAbundance,
                             departures ? &*departures : nullptr);
  if (!cl.title.empty()) map.title = cl.title;
  if (cl.caption == "files") {
    map.subtitle += "; species table " + Base(cl.graph) + (cl.departures.empty() ? "" : ", departures " + Base(cl.departures));
  }
  if (!cl.x_label.empty()) map.x_label = cl.x_label;
  if (!cl.units.empty()) {
    map.x_label = "radius (" + cl.axis_units.name + ")";
    if (cl.axis_units.scale != 1) {
      for (std::size_t k = 0; k < map.radii.size(); ++k) map.radii[k] = RadiusText(map.radius_values[k] * cl.axis_units.scale);
    }
  }
  int outside = 0;
  for (const HeatRow& row : map.rows) {
    outside += std::any_of(row.cells.begin(), row.cells.end(), [](const HeatCell& c) { return c.exit != 0; }) ? 1 : 0;
  }
  out << map.rows.size() << " species tested, " << outside << " of them outside their envelope at one radius or more\n";
  return WritePictures(cl, out, err, [&](ImageFormat format) { return RenderHeatMap(map, format, cl.render); });
}

// An intensity or local file of kalvor-test: maps of the plane, with the
// window of the test when it is given.
int PlotMaps(const CommandLine& cl, FileKind kind, std::ostream& out, std::ostream& err) {
  if (!cl.envelope.empty() || !cl.legend.empty() || !cl.reports.empty() || !cl.panels.empty() ||
      !cl.departures.empty() || !cl.order.empty()) {
    err << "kalvor-plot: " << (kind == FileKind::kIntensity ? "an intensity" : "a local")
        << " file of kalvor-test is drawn alone, with its window: --envelope, --legend, --report, --panels, "
           "--departures and --order do not go with it\n";
    return kStatusUsage;
  }
  const bool intensity = kind == FileKind::kIntensity;
  if (intensity && (!cl.radius.empty() || !cl.term.empty())) {
    err << "kalvor-plot: --radius and --term choose what a local file of kalvor-test draws; "
        << tools::EscapeControls(cl.graph) << " is an intensity file\n";
    return kStatusUsage;
  }
  if (!intensity && !cl.species.empty()) {
    err << "kalvor-plot: --species chooses the grid of an intensity file of kalvor-test; " << tools::EscapeControls(cl.graph)
        << " is a local file\n";
    return kStatusUsage;
  }
  std::optional<WindowOutline> outline;
  if (!cl.window.empty()) outline = RectangleOutline(cl.window);
  MapFigure figure;
  try {
    if (!cl.window_file.empty()) {
      std::string text;
      try {
        text = tools::ReadWholeFile(cl.window_file, std::size_t{128} << 20, "a window file");
      } catch (const std::runtime_error& e) {
        throw FileProblem{"", 0, e.what()};
      }
      try {
        outline = ReadWindowOutline(text);
      } catch (const GraphFileError& e) {
        const std::string other = WrongKind(cl.window_file, FileRole::kWindow);
        throw FileProblem{cl.window_file, e.line(), other.empty() ? e.what() : other};
      }
    }
    if (intensity) {
      const IntensityFile file =
          ReadInput(cl.graph, FileRole::kGraph, [](std::istream& in) { return ReadIntensityFile(in); });
      try {
        figure = BuildIntensityFigure(file, cl.species, outline,
                                      cl.units.empty() ? LengthUnit{} : LengthUnit{cl.axis_units.scale, cl.axis_units.name});
      } catch (const std::invalid_argument& e) {
        throw FileProblem{cl.graph, 0, std::string("--species ") + e.what()};
      }
      out << "the intensity of " << figure.panels.size() << " species on a scale from 1/" << (1LL << static_cast<int>(figure.scale.high)) << " to "
          << (1LL << static_cast<int>(figure.scale.high)) << " times its mean density\n";
    } else {
      const LocalFile file = ReadInput(cl.graph, FileRole::kGraph, [](std::istream& in) { return ReadLocalFile(in); });
      std::size_t at = 0;
      std::string radii;
      for (const LocalRadius& r : file.radii) radii += (radii.empty() ? "" : ", ") + r.radius;
      if (!cl.radius.empty()) {
        const std::optional<std::size_t> found = FindLocalRadius(file, cl.radius);
        if (!found) throw FileProblem{cl.graph, 0, "no radius " + cl.radius + " in the file: it holds " + radii};
        at = *found;
      }
      figure = BuildLocalFigure(file, at, cl.term == "information" ? LocalTermKind::kInformation : LocalTermKind::kDelta,
                                outline);
      const std::size_t plots = file.radii[at].plots.size();
      out << plots << (plots == 1 ? " plot" : " plots") << " at radius " << file.radii[at].radius;
      if (file.radii.size() > 1 && cl.radius.empty()) out << " (the file holds " << radii << "; --radius chooses)";
      out << '\n';
    }
  } catch (const FileProblem& p) {
    SayProblem(p, err);
    return kStatusInputFailure;
  }
  if (!cl.title.empty()) figure.title = cl.title;
  if (!cl.units.empty()) {
    figure.x_label = "x (" + cl.axis_units.name + ")";
    figure.y_label = "y (" + cl.axis_units.name + ")";
    figure.unit_scale = cl.axis_units.scale;
  }
  if (cl.caption == "files") {
    figure.subtitle += "; " + std::string(intensity ? "intensity file " : "local file ") + Base(cl.graph) +
                       (cl.window_file.empty() ? "" : ", window " + Base(cl.window_file));
  }
  return WritePictures(cl, out, err, [&](ImageFormat format) { return RenderMapFigure(figure, format, cl.render); });
}

int Plot(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  if (const std::string refusal = PictureOverInput(cl); !refusal.empty()) {
    err << "kalvor-plot: " << refusal << '\n';
    return kStatusUsage;
  }
  const FileKind kind = KindOf(cl.graph);
  if (kind == FileKind::kIntensity || kind == FileKind::kLocal) return PlotMaps(cl, kind, out, err);
  if (!cl.window.empty() || !cl.window_file.empty() || !cl.species.empty() || !cl.radius.empty() || !cl.term.empty()) {
    err << "kalvor-plot: --window, --window-file, --species, --radius and --term go with an intensity or local file "
           "of kalvor-test; " << tools::EscapeControls(cl.graph) << " is neither\n";
    return kStatusUsage;
  }
  const bool species_table = kind == FileKind::kSpeciesTable;
  if (species_table) return PlotSpeciesTable(cl, out, err);
  if (!cl.departures.empty()) {
    err << "kalvor-plot: --departures colours the heat map of a species table of kalvor-test; "
        << tools::EscapeControls(cl.graph) << " is not one\n";
    return kStatusUsage;
  }
  if (!cl.order.empty()) {
    err << "kalvor-plot: --order orders the rows of a species table of kalvor-test; " << tools::EscapeControls(cl.graph)
        << " is not one\n";
    return kStatusUsage;
  }
  std::vector<std::string> footnotes;
  std::vector<std::string> warnings;
  PlotInput input;
  try {
    input = ReadInputs(cl, &footnotes, &warnings, err);
  } catch (const FileProblem& p) {
    SayProblem(p, err);
    return kStatusInputFailure;
  }
  for (const std::string& w : warnings) err << "kalvor-plot: " << tools::EscapeControls(w) << '\n';

  input.panels = cl.choices.panels;
  input.named_species = cl.choices.named_species;
  if (!input.panels.empty() && !input.single_map) {
    err << "kalvor-plot: --panels chooses among the panels of a single-map run's graph data; " << tools::EscapeControls(cl.graph)
        << " has one panel\n";
    return kStatusUsage;
  }
  if (!cl.title.empty()) input.title = cl.title;
  if (!cl.x_label.empty()) input.x_label = cl.x_label;
  if (!cl.units.empty()) input.x_label = "radius (" + cl.axis_units.name + ")";
  // A kalvor-test envelope file brings its own title and verdict.
  if (!input.global_envelope) {
    if (input.title.empty()) input.title = "kalvor: " + Base(cl.graph);
    std::string reports;
    for (const std::string& r : cl.reports) reports += (reports.empty() ? ", report " : ", ") + Base(r);
    // The files drawn, as a record of where the picture came from.
    if (cl.caption == "files") {
      input.subtitle = "graph data " + Base(cl.graph) + (cl.envelope.empty() ? "" : ", envelope " + Base(cl.envelope)) +
                       (cl.legend.empty() ? "" : ", species " + Base(cl.legend)) + reports;
    }
  }
  std::vector<std::string> notes;
  Figure figure = BuildFigure(input, &notes);
  // Of a kalvor-test envelope file, the note of the map, seed and level.
  if (input.global_envelope && cl.caption == "none") figure.footnotes.clear();
  figure.footnotes.insert(figure.footnotes.end(), footnotes.begin(), footnotes.end());
  for (const std::string& note : notes) err << "kalvor-plot: " << tools::EscapeControls(note) << '\n';

  // The result an ecologist reads off, also in words.
  if (input.global_envelope) {
    const auto& marks = figure.panels[0].marks;
    out << tools::EscapeControls(GlobalEnvelopeVerdict(*input.global_envelope)) << "; ";
    if (input.global_envelope->simulations == 0) {
      out << input.global_envelope->rows.size() << " radii\n";
    } else if (marks.empty()) {
      out << "inside the global envelope at all " << input.global_envelope->rows.size() << " radii\n";
    } else {
      out << "outside the global envelope at " << marks.size() << " of " << input.global_envelope->rows.size()
          << " radii:";
      SayMarks(marks, out);
    }
  }
  if (input.single_map && input.envelope) {
    const auto& panel = figure.panels[1];
    if (panel.compared_stages == 0) {
      out << "No radius of the actual map matches a stage of the envelope: nothing compared\n";
    } else if (panel.marks.empty()) {
      out << "Delta MCI lies inside the envelope at all " << panel.compared_stages << " radii compared\n";
    } else {
      out << "Delta MCI lies outside the envelope at " << panel.marks.size() << " of " << panel.compared_stages
          << " radii compared:";
      SayMarks(panel.marks, out);
      out << "  (departures from complete spatial randomness, radius by radius, not a test of association between "
             "species: for that, kalvor-test --null torus)\n";
    }
  }

  // The words above keep the map's own units; the picture takes the axis's.
  ScaleRadii(&figure, cl.axis_units.scale);
  return WritePictures(cl, out, err, [&](ImageFormat format) { return RenderFigure(figure, format, cl.render); });
}

}  // namespace

int RunPlotProgram(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  CommandLine cl;
  CLI::App app{
      "Draws kalvor's graph data as pictures: MCI and Exp(MCI) against the radius; Delta MCI of the actual map, "
      "inside the shaded envelope of the simulated maps when an envelope run's graph data is given, with the "
      "radii where it lies outside marked; and the species contributions to Delta MCI, one line per species. "
      "Given the envelope file of kalvor-test (--graph), draws its global envelope with the observed curve, the "
      "radii where it leaves the envelope marked, and the test's p-value and verdict. Given the species table of "
      "kalvor-test (--species-table), draws the heat map of the species against the radius and the share of the "
      "species above and below their envelopes.",
      "kalvor-plot"};
  app.set_version_flag("--version", std::string("kalvor-plot ") + SUITE_VERSION);
  app.add_option("GRAPH", cl.graph,
                 "graph data of a single-map run (IA 0 or 1), of an envelope run alone, or an envelope file or species "
                 "table of kalvor-test")
      ->required();
  app.add_option("--envelope", cl.envelope, "graph data of an envelope run (IA >= 2) on the same radii");
  app.add_option("--legend", cl.legend, "species legend (id, name, count) as written by kalvor-import");
  app.add_option("--departures", cl.departures,
                 "with a species table: kalvor-test's departures file of the same run (--departures), so that every "
                 "cell of the heat map is coloured by its standardised departure");
  app.add_option("--report", cl.reports,
                 "kalvor's typed report of the single-map run (for its title and exact radii) and/or of the "
                 "envelope run (for its number of simulated maps); at most one of each");
  app.add_option("--title", cl.title, "the picture's title (default: the report's title, else the file's name)");
  auto* x_label = app.add_option("--xlabel", cl.x_label, "the name of the radius axis (default \"radius\")");
  app.add_option("--units", cl.units,
                 "the name of the coordinates' unit, such as m: the radius axis is named \"radius (m)\"; or a length "
                 "and its unit, such as \"924 ft\" when one unit of the map is 924 ft: the radii are drawn in ft")
      ->excludes(x_label);
  auto* size = app.add_option("--size", cl.size,
                              "the picture's size WIDTH or WIDTHxHEIGHT, in pixels for PNG and points (1/72 inch) for "
                              "SVG and PDF (default: its own size, about 1180 wide); the drawing is scaled to fit");
  auto* width = app.add_option("--width", cl.width,
                               "lay the figure out for print at this width, such as 85mm (one journal column), 180mm "
                               "(the page) or 3.5in: texts at --font-size, legends under their panels, PDF and SVG "
                               "pages of that size, PNG at --dpi")
                    ->excludes(size);
  app.add_option("--font-size", cl.font_size, "the size of the texts of a --width figure, in points (default 8)")
      ->check(CLI::Range(4.0, 24.0))
      ->needs(width);
  app.add_option("--dpi", cl.dpi, "dots per inch of a --width figure's PNG (default 300)")
      ->check(CLI::Range(50.0, 2400.0))
      ->needs(width);
  app.add_option("--panels", cl.panels,
                 "the panels of a single-map figure, in order: a list of mci (MCI and Exp(MCI)), delta (Delta MCI "
                 "and the envelope) and species (the contributions), such as delta,species (default: all three)");
  app.add_option("--caption", cl.caption,
                 "files (default): the line under the title names the files drawn, as a record; none: it is left out")
      ->check(CLI::IsMember({"files", "none"}));
  app.add_option("--named-species", cl.named_species,
                 "how many species the contribution panel names: those of the largest contributions, in colours "
                 "that colour-blind readers tell apart, the rest grey under one entry; a number or all (default 8)");
  app.add_option("--order", cl.order,
                 "the rows of a species table's heat map: abundance (default, the most plants first) or departure "
                 "(the largest positive departure first, the largest negative last)")
      ->check(CLI::IsMember({"abundance", "departure"}));
  auto* window_file = app.add_option(
      "--window-file", cl.window_file,
      "with an intensity or local file: the window to draw, the window file the test read (well-known text or a "
      "vertex list) or its point map (its rectangle)");
  app.add_option("--window", cl.window,
                 "with an intensity or local file: the rectangle XMIN,XMAX,YMIN,YMAX to draw as the window")
      ->excludes(window_file);
  app.add_option("--species", cl.species,
                 "with an intensity file: draw the grid of this species alone (its name or number; default: every "
                 "species, side by side)");
  app.add_option("--radius", cl.radius, "with a local file: the radius drawn (default: the file's first)");
  app.add_option("--term", cl.term,
                 "with a local file: delta (default: each plot's information less its expectation, its part in Delta "
                 "MCI, on a diverging scale) or information (of the plot's species combination, on a sequential scale)")
      ->check(CLI::IsMember({"delta", "information"}));
  app.add_option("-o,--output", cl.outputs,
                 "picture to write, ending in .svg, .png or .pdf; may be given more than once "
                 "(default: GRAPH's name with .svg and .png, in the current folder)");
  app.footer(
      "Exit status: 0 the pictures were written, 1 an input file cannot be read (the message names the line) "
      "or a picture cannot be written, 2 wrong usage. A value that kalvor printed as asterisks is drawn as a "
      "gap and named on standard error.");
  const std::optional<int> end = tools::EndOfCommandLine(app, "kalvor-plot", out, err, [&] {
    // CLI11 takes the arguments last first.
    app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
    if (cl.reports.size() > 2) throw CLI::ValidationError("--report", "at most twice: one per run");
    if (!cl.size.empty()) cl.render.size = SizeOf(cl.size);
    if (!cl.width.empty()) cl.render.page_width = PageWidthOf(cl.width);
    cl.render.font_size = cl.font_size;
    cl.render.dpi = cl.dpi;
    if (!cl.units.empty()) cl.axis_units = UnitsOf(cl.units);
    if (!cl.window.empty()) {
      try {
        RectangleOutline(cl.window);
      } catch (const std::invalid_argument& e) {
        throw CLI::ValidationError("--window", tools::EscapeControls(e.what()));
      }
    }
    if (!cl.panels.empty()) cl.choices.panels = PanelsOf(cl.panels);
    cl.choices.named_species = NamedSpeciesOf(cl.named_species);
    if (cl.outputs.empty()) {
      const std::string stem = std::filesystem::path(cl.graph).stem().string();
      cl.outputs = {stem + ".svg", stem + ".png"};
    }
    for (const std::string& path : cl.outputs) FormatOf(path);
  });
  if (end) return *end;
  return Plot(cl, out, err);
}

}  // namespace kalvor::plotter
