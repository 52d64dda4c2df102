#include "tools/plot/plot_program.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tools/common/atomic_file.h"
#include "tools/common/text.h"
#include "tools/plot/figure.h"
#include "tools/plot/graph_file.h"
#include "tools/plot/legend_file.h"
#include "tools/plot/render.h"
#include "tools/plot/typed_report.h"

namespace kalvor::plotter {
namespace {

struct CommandLine {
  std::string graph;
  std::string envelope;
  std::string legend;
  std::string report;
  std::vector<std::string> outputs;
};

// A file that cannot be read, with the line (0 for the file as a whole).
struct FileProblem {
  std::string file;
  long line;
  std::string message;
};

template <typename Read>
auto ReadInput(const std::string& name, Read read) {
  std::string text;
  try {
    text = tools::ReadWholeFile(name);
  } catch (const std::runtime_error& e) {
    throw FileProblem{"", 0, e.what()};
  }
  try {
    return read(text);
  } catch (const GraphFileError& e) {
    throw FileProblem{name, e.line(), e.what()};
  }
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
  throw CLI::ValidationError("-o", "\"" + path + "\" should end in .svg or .png");
}

void ReportOverflows(const std::string& file, const std::vector<Overflow>& overflows,
                     std::vector<std::string>* footnotes, std::ostream& err) {
  for (const auto& o : overflows) {
    err << "kalvor-plot: " << file << ':' << o.line << ": " << o.column
              << " is asterisks (the value did not fit its field): drawn as a gap\n";
  }
  if (!overflows.empty()) {
    footnotes->push_back(std::to_string(overflows.size()) + " value" + (overflows.size() == 1 ? " was" : "s were") +
                         " asterisks in " + std::filesystem::path(file).filename().string() +
                         " (too large for the field): shown as gaps");
  }
}

int Plot(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  PlotInput input;
  std::vector<std::string> footnotes;
  std::vector<std::string> notes;
  const auto read_graph = [](const std::string& text) { return ReadGraphFile(text); };
  try {
    const GraphFile graph = ReadInput(cl.graph, read_graph);
    ReportOverflows(cl.graph, graph.overflows, &footnotes, err);
    if (graph.kind == GraphKind::kGlobalEnvelope) {
      if (!cl.envelope.empty() || !cl.legend.empty() || !cl.report.empty()) {
        throw FileProblem{cl.graph, 0, "an envelope file of kalvor-test is drawn alone: --envelope, --legend and "
                                       "--report do not go with it"};
      }
      input.global_envelope = graph.global_envelope;
    } else if (graph.kind == GraphKind::kSingleMap) {
      if (graph.single_map.rows.empty()) throw FileProblem{cl.graph, 0, "no radius stage was run: nothing to plot"};
      input.single_map = graph.single_map;
    } else {
      if (!cl.envelope.empty()) {
        throw FileProblem{cl.graph, 0, "this is an envelope file; give the single-map run's graph data first"};
      }
      input.envelope = graph.envelope;
    }
    if (!cl.envelope.empty()) {
      const GraphFile envelope = ReadInput(cl.envelope, read_graph);
      if (envelope.kind != GraphKind::kEnvelope) {
        throw FileProblem{cl.envelope, 0, "this is the graph data of a single-map run, not of an envelope run (IA >= 2)"};
      }
      ReportOverflows(cl.envelope, envelope.overflows, &footnotes, err);
      input.envelope = envelope.envelope;
    }
    if (!cl.legend.empty()) {
      input.species_names = ReadInput(cl.legend, [](const std::string& t) { return ReadLegend(t); });
    }
    if (!cl.report.empty()) {
      const auto report = ReadInput(cl.report, [](const std::string& t) { return ReadTypedReport(t); });
      input.title = report.title;
      input.report_radii = report.stage_radii;
    }
  } catch (const FileProblem& p) {
    err << "kalvor-plot: ";
    if (!p.file.empty()) err << p.file << ':';
    if (p.line > 0) err << p.line << ':';
    err << (p.file.empty() ? "" : " ") << p.message << '\n';
    return kStatusInputFailure;
  }

  // A kalvor-test envelope file brings its own title and verdict.
  if (!input.global_envelope) {
    if (input.title.empty()) input.title = "kalvor: " + std::filesystem::path(cl.graph).filename().string();
    const auto base = [](const std::string& path) { return std::filesystem::path(path).filename().string(); };
    input.subtitle = "graph data " + base(cl.graph) + (cl.envelope.empty() ? "" : ", envelope " + base(cl.envelope)) +
                     (cl.legend.empty() ? "" : ", species " + base(cl.legend)) +
                     (cl.report.empty() ? "" : ", report " + base(cl.report));
  }
  Figure figure = BuildFigure(input, &notes);
  figure.footnotes.insert(figure.footnotes.end(), footnotes.begin(), footnotes.end());
  for (const std::string& note : notes) err << "kalvor-plot: " << note << '\n';

  // The result an ecologist reads off, also in words.
  if (input.global_envelope) {
    const auto& marks = figure.panels[0].marks;
    out << GlobalEnvelopeVerdict(*input.global_envelope) << "; ";
    if (marks.empty()) {
      out << "inside the global envelope at all " << input.global_envelope->rows.size() << " radii\n";
    } else {
      out << "outside the global envelope at " << marks.size() << " of " << input.global_envelope->rows.size()
                << " radii:";
      for (const auto& m : marks) {
        out << ' ' << RadiusText(m.radius) << (m.side == Side::kAbove ? " (above)" : " (below)");
      }
      out << '\n';
    }
  }
  if (input.single_map && input.envelope) {
    const auto& panel = figure.panels[1];
    const auto& marks = panel.marks;
    if (panel.compared_stages == 0) {
      out << "No radius of the actual map matches a stage of the envelope: nothing compared\n";
    } else if (marks.empty()) {
      out << "Delta MCI lies inside the envelope at all " << panel.compared_stages << " radii compared\n";
    } else {
      out << "Delta MCI lies outside the envelope at " << marks.size() << " of " << panel.compared_stages
                << " radii compared:";
      for (const auto& m : marks) {
        out << ' ' << RadiusText(m.radius) << (m.side == Side::kAbove ? " (above)" : " (below)");
      }
      out << '\n';
    }
  }

  std::vector<tools::PendingFile> files;
  try {
    for (const std::string& path : cl.outputs) files.push_back({path, RenderFigure(figure, FormatOf(path))});
    tools::WriteFilesAtomically(files);
  } catch (const std::runtime_error& e) {
    err << "kalvor-plot: " << e.what() << '\n';
    return kStatusInputFailure;
  }
  for (const auto& f : files) out << "wrote " << f.path << '\n';
  return kStatusDone;
}

}  // namespace

int RunPlotProgram(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  CommandLine cl;
  CLI::App app{
      "Draws kalvor's graph data as pictures: MCI and Exp(MCI) against the radius; Delta MCI of the actual map, "
      "inside the shaded envelope of the simulated maps when an envelope run's graph data is given, with the "
      "radii where it lies outside marked; and the species contributions to Delta MCI, one line per species. "
      "Given the envelope file of kalvor-test (--graph), draws its global envelope with the observed curve, the "
      "radii where it leaves the envelope marked, and the test's p-value and verdict.",
      "kalvor-plot"};
  app.set_version_flag("--version", std::string("kalvor-plot ") + SUITE_VERSION);
  app.add_option("GRAPH", cl.graph,
                 "graph data of a single-map run (IA 0 or 1), of an envelope run alone, or an envelope file of "
                 "kalvor-test")
      ->required();
  app.add_option("--envelope", cl.envelope, "graph data of an envelope run (IA >= 2) on the same radii");
  app.add_option("--legend", cl.legend, "species legend (id, name, count) as written by kalvor-import");
  app.add_option("--report", cl.report, "kalvor's typed report of the run, for its title and exact radii");
  app.add_option("-o,--output", cl.outputs,
                 "picture to write, ending in .svg or .png; may be given more than once "
                 "(default: GRAPH's name with .svg and .png, in the current folder)");
  app.footer(
      "Exit status: 0 the pictures were written, 1 an input file cannot be read (the message names the line) "
      "or a picture cannot be written, 2 wrong usage. A value that kalvor printed as asterisks is drawn as a "
      "gap and named on standard error.");
  try {
    // CLI11 takes the arguments last first.
    app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
    if (cl.outputs.empty()) {
      const std::string stem = std::filesystem::path(cl.graph).stem().string();
      cl.outputs = {stem + ".svg", stem + ".png"};
    }
    for (const std::string& path : cl.outputs) FormatOf(path);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    app.exit(e, out, err);
    return kStatusUsage;
  }
  return Plot(cl, out, err);
}

}  // namespace kalvor::plotter
