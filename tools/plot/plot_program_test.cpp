// kalvor-plot as a user runs it: in process through RunPlotProgram, and the
// built program for what only a real process shows (the current folder).
#include "tools/plot/plot_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"
#include "tools/common/text.h"

namespace kalvor::plotter {
namespace {

namespace fs = std::filesystem;
using tools::ReadWholeFile;

const std::string kData = PLOT_TESTDATA;

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

class PlotProgramTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  void Write(const std::string& name, const std::string& text) const { scratch_.Write(name, text); }
  static ProgramRun Plot(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunPlotProgram(arguments, out, err);
    return {status, out.str(), err.str()};
  }
  // A run of the program and what it must give.
  struct Run {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  };
  static void ExpectRuns(std::span<const Run> runs) {
    for (const Run& run : runs) {
      const auto r = Plot(run.arguments);
      EXPECT_EQ(r.status, run.status) << run.arguments[0] << ' ' << run.arguments[1];
      EXPECT_EQ(r.out, run.out);
      EXPECT_EQ(r.err, run.err);
    }
  }
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }
  suite::support::ScratchFolder scratch_;
  const fs::path& folder_ = scratch_.path();
};

TEST_F(PlotProgramTest, DrawsARealRunAsSvgAndPng) {
  Write("species.txt", "id\tspecies\tcount\r\n1\toff\t142\r\n2\ton\t152\r\n");
  const auto r = Plot({kData + "/amacrine_actual.graph.dat", "--report", kData + "/amacrine_actual.report.txt",
                       "--legend", Path("species.txt"), "-o", Path("amacrine.svg"), "--output", Path("amacrine.png")});
  ASSERT_EQ(r.status, kStatusDone) << r.err;
  EXPECT_EQ(r.out, "wrote " + Path("amacrine.svg") + "\nwrote " + Path("amacrine.png") + "\n");
  EXPECT_EQ(r.err, "");
  const std::string svg = ReadWholeFile(Path("amacrine.svg"));
  EXPECT_TRUE(svg.starts_with("<?xml")) << svg.substr(0, 40);
  EXPECT_EQ(ReadWholeFile(Path("amacrine.png")).substr(1, 3), "PNG");
}

TEST_F(PlotProgramTest, TheProgramWritesBothPicturesNamedAfterTheGraphFileInTheCurrentFolder) {
  const auto r = suite::support::RunProgram({KALVOR_PLOT_PROGRAM, {kData + "/nine_species.graph.dat"}, folder_});
  ASSERT_EQ(r.status, kStatusDone) << r.err;
  EXPECT_TRUE(fs::exists(Path("nine_species.graph.svg")));
  EXPECT_TRUE(fs::exists(Path("nine_species.graph.png")));
}

TEST_F(PlotProgramTest, SaysWhereTheActualMapLeavesTheEnvelope) {
  // The envelope of a run on the amacrine radii .04, .08, .12, narrow enough
  // that the actual map leaves it at the first two.
  Write("envelope.dat",
        "   1        .0400      -.1000       .0500\r\n"
        "   2        .0800      -.0500       .0500\r\n"
        "   3        .1200      -.2000       .2000\r\n");
  const auto r = Plot({kData + "/amacrine_actual.graph.dat", "--envelope", Path("envelope.dat"), "-o", Path("p.svg")});
  ASSERT_EQ(r.status, kStatusDone) << r.err;
  EXPECT_EQ(r.out,
            "Delta MCI lies outside the envelope at 2 of 3 radii compared: 0.04 (below) 0.08 (above)\n"
            "  (departures from complete spatial randomness, radius by radius, not a test of association between "
            "species: for that, kalvor-test --null torus)\n"
            "wrote " + Path("p.svg") + "\n");
  const auto other_radii = Plot({kData + "/amacrine_actual.graph.dat", "--envelope",
                                 kData + "/amacrine_envelope.graph.dat", "-o", Path("q.svg")});
  ASSERT_EQ(other_radii.status, kStatusDone) << other_radii.err;
  EXPECT_NE(other_radii.out.find("nothing compared"), std::string::npos) << other_radii.out;
  EXPECT_NE(other_radii.err.find("3 of 3 radii"), std::string::npos) << other_radii.err;
}

TEST_F(PlotProgramTest, ShowsAsterisksAsGapsAndSaysSo) {
  std::string graph = ReadWholeFile(kData + "/amacrine_actual.graph.dat");
  graph.replace(77 + 33, 14, std::string(14, '*'));  // MCI of stage 2
  Write("graph.dat", graph);
  const auto r = Plot({Path("graph.dat"), "-o", Path("g.png")});
  ASSERT_EQ(r.status, kStatusDone) << r.err;
  EXPECT_EQ(r.err, "kalvor-plot: " + Path("graph.dat") +
                       ":2: MCI is asterisks (the value did not fit its field): drawn as a gap\n"
                       "kalvor-plot: without the run's typed report (--report) the radii are placed at the two "
                       "decimals of the graph data\n");
}

TEST_F(PlotProgramTest, RefusesFilesItCannotReadNamingTheLine) {
  Write("broken.dat", ReadWholeFile(kData + "/amacrine_actual.graph.dat").substr(0, 77 * 2 + 20));
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{Path("broken.dat")}, "kalvor-plot: " + Path("broken.dat") + ":3: a summary row has 75 characters"},
      {{Path("missing.dat")}, "kalvor-plot: " + Path("missing.dat") + ": cannot open"},
      {{folder_.string()}, ": is a folder"},
      {{"/dev/null"}, "kalvor-plot: /dev/null: the file holds no graph data"},
      {{kData + "/amacrine_envelope.graph.dat", "--envelope", kData + "/amacrine_envelope.graph.dat"},
       "this is an envelope file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"-o", Path("never.svg")});
    const auto r = Plot(arguments);
    EXPECT_EQ(r.status, kStatusInputFailure) << c.says << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(Entries(), 1u) << "no picture written";
}

// A file of another kind, given in the wrong place, is named for what it is.
TEST_F(PlotProgramTest, NamesAFileOfTheWrongKindForWhatItIs) {
  const std::string actual = kData + "/amacrine_actual.graph.dat";
  const std::string report = kData + "/amacrine_actual.report.txt";
  const std::string legend = Path("species.txt");
  Write("species.txt", "id\tspecies\tcount\r\n1\toff\t142\r\n2\ton\t152\r\n");
  Write("map.dat", "0 1 0 1\r\n1 .5 .5\r\n2 .25 .75\r\n0\r\n");
  Write("SAMP.ST$", "0 1 7 0.04 0.12 0.04\r\n0\r\ntitle\r\nmap.dat\r\nrank.dat\r\ngraph.dat\r\nreport.txt\r\n");
  Write("points.csv", "x,y,species\n0.5,0.5,oak\n");
  Write("test.csv", "radius,observed,central,pointwise_low,pointwise_high,global_low,global_high\n0.04,1,1,1,1,1,1\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string file;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{report}, report, "this is a typed report of kalvor: plot its graph data file, and pass this one with --report"},
      {{kData + "/amacrine_19.report.txt"}, kData + "/amacrine_19.report.txt",
       "this is the typed report of an envelope run of kalvor"},
      {{legend}, legend, "this is a species legend: pass it with --legend"},
      {{Path("map.dat")}, Path("map.dat"), "this is a point map: analyse it with kalvor"},
      {{Path("SAMP.ST$")}, Path("SAMP.ST$"), "this is a parameter file of kalvor (SAMP.ST$)"},
      {{Path("points.csv")}, Path("points.csv"), "this is a table of plants: import it with kalvor-import"},
      {{Path("test.csv")}, Path("test.csv"), "this is the table of kalvor-test (its -o output)"},
      {{actual, "--envelope", kData + "/amacrine_labels.env"}, kData + "/amacrine_labels.env",
       "this is an envelope file of kalvor-test, not the graph data of an envelope run of kalvor: plot it alone"},
      {{actual, "--envelope", kData + "/nine_species.graph.dat"}, kData + "/nine_species.graph.dat",
       "this is the graph data of a single-map run, not of an envelope run (IA >= 2)"},
      {{actual, "--envelope", report}, report, "this is a typed report of kalvor"},
      {{actual, "--report", actual}, actual, "this is the graph data of a single-map run of kalvor: give it first"},
      {{actual, "--legend", actual}, actual, "this is the graph data of a single-map run of kalvor: give it first"},
      {{actual, "--legend", Path("map.dat")}, Path("map.dat"), "this is a point map"},
      {{actual, "--report", report, "--report", report}, report, "a second report of a single-map run"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"-o", Path("never.svg")});
    const auto r = Plot(arguments);
    EXPECT_EQ(r.status, kStatusInputFailure) << c.says << ": " << r.err;
    EXPECT_TRUE(r.err.starts_with("kalvor-plot: " + c.file + ": " + c.says)) << r.err;
  }
  EXPECT_FALSE(fs::exists(Path("never.svg")));
}

// The texts of an SVG picture, in document order.
std::vector<std::string> SvgTexts(const std::string& svg) {
  std::vector<std::string> texts;
  for (std::size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    const std::size_t begin = svg.find('>', at) + 1;
    texts.push_back(svg.substr(begin, svg.find("</text>", begin) - begin));
  }
  return texts;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += t + " ";
  return out;
}

TEST_F(PlotProgramTest, WarnsWhenTheLegendOrAReportDoesNotFitTheGraphData) {
  std::string legend = "id\tspecies\tcount\r\n";
  for (int k = 1; k <= 11; ++k) legend += std::to_string(k) + "\tspecies " + std::to_string(k) + "\t1\r\n";
  Write("eleven.txt", legend);
  const auto r = Plot({kData + "/nine_species.graph.dat", "--legend", Path("eleven.txt"), "--report",
                       kData + "/amacrine_actual.report.txt", "-o", Path("p.svg")});
  ASSERT_EQ(r.status, kStatusDone) << r.err;
  EXPECT_EQ(r.err,
            "kalvor-plot: eleven.txt: the legend names 11 species, the graph data has 9: species 10, 11 of the legend "
            "are not in it; is the legend of another map?\n"
            "kalvor-plot: amacrine_actual.report.txt: the report is not of the run of the graph data: its summary "
            "table has 3 stages, the graph data 2 stages; its title and radii are not used\n"
            "kalvor-plot: without the run's typed report (--report) the radii are placed at the two decimals of the "
            "graph data\n");

  EXPECT_EQ(SvgTexts(ReadWholeFile(Path("p.svg"))).at(0), "kalvor: nine_species.graph.dat") << "no title of another run";

  Write("two.txt", "id\tspecies\tcount\r\n1\toff\t142\r\n");
  const auto fits = Plot({kData + "/amacrine_actual.graph.dat", "--legend", Path("two.txt"), "--report",
                          kData + "/amacrine_actual.report.txt", "-o", Path("q.svg")});
  ASSERT_EQ(fits.status, kStatusDone) << fits.err;
  EXPECT_EQ(fits.err, "kalvor-plot: two.txt: species 2 of the graph data is not in the legend: labelled by number\n");
}

TEST_F(PlotProgramTest, DrawsAFigureForAPaperAsPdfAndSvgWithRealTexts) {
  Write("species.txt", "id\tspecies\tcount\r\n1\toff\t142\r\n2\ton\t152\r\n");
  const auto r = Plot({kData + "/amacrine_actual.graph.dat", "--envelope", kData + "/amacrine_19.graph.dat", "--report",
                       kData + "/amacrine_actual.report.txt", "--report", kData + "/amacrine_19.report.txt", "--legend",
                       Path("species.txt"), "--title", "Amacrine cells <on & off>", "--units", "mm", "--size", "800",
                       "-o", Path("f.pdf"), "-o", Path("f.svg")});
  ASSERT_EQ(r.status, kStatusDone) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadWholeFile(Path("f.pdf")).substr(0, 5), "%PDF-");
  const std::string svg = ReadWholeFile(Path("f.svg"));
  EXPECT_NE(svg.find("width=\"800pt\""), std::string::npos) << svg.substr(0, 300);
  const std::string texts = Joined(SvgTexts(svg));
  for (const char* shown : {"Amacrine cells &lt;on &amp; off&gt;", "radius (mm)", "off ", "on ",
                            "pointwise envelope, min. to max. of 19 simulated maps (complete spatial randomness)"}) {
    EXPECT_NE(texts.find(shown), std::string::npos) << shown << " in: " << texts;
  }
}

// Every font-size="..." of an SVG picture.
std::vector<double> SvgFontSizes(const std::string& svg) {
  std::vector<double> sizes;
  for (std::size_t at = svg.find("font-size=\""); at != std::string::npos; at = svg.find("font-size=\"", at + 1)) {
    sizes.push_back(std::stod(svg.substr(at + 11)));
  }
  return sizes;
}

TEST_F(PlotProgramTest, LaysAFigureOutForAJournalColumnAtItsPrintedSize) {
  const std::vector<std::string> run = {kData + "/amacrine_actual.graph.dat", "--envelope", kData + "/amacrine_19.graph.dat",
                                        "--report", kData + "/amacrine_actual.report.txt", "--units", "mm", "--width",
                                        "85mm", "--caption", "none", "-o", Path("f.svg"), "-o", Path("f.pdf"), "-o",
                                        Path("f.png")};
  const auto r = Plot(run);
  ASSERT_EQ(r.status, kStatusDone) << r.err;
  // 85 mm is 240.94 points; the PNG at 300 dots an inch.
  const std::string svg = ReadWholeFile(Path("f.svg"));
  EXPECT_NE(svg.find("width=\"240.94pt\""), std::string::npos) << svg.substr(0, 200);
  EXPECT_NE(ReadWholeFile(Path("f.pdf")).find("/MediaBox [ 0 0 240.944882 "), std::string::npos);
  const std::string png = ReadWholeFile(Path("f.png"));
  ASSERT_GT(png.size(), 24u);
  const auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(png[at])); };
  EXPECT_EQ(byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19), 1004u);
  // Tick labels, axis names and legends at 8 points, notes not below 7.
  const std::vector<double> sizes = SvgFontSizes(svg);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(*std::min_element(sizes.begin(), sizes.end()), 7.2);
  EXPECT_GT(std::count(sizes.begin(), sizes.end(), 8.0), 20);
  const std::string texts = Joined(SvgTexts(svg));
  for (const char* shown : {"radius (mm)", "information (nats)", "Delta MCI (nats)", "contribution (nats)"}) {
    EXPECT_NE(texts.find(shown), std::string::npos) << shown << " in: " << texts;
  }
  EXPECT_EQ(texts.find("graph data"), std::string::npos) << "--caption none leaves the file names out: " << texts;
  // At another width and size, the same rule.
  const auto wide = Plot({kData + "/nine_species.graph.dat", "--width", "180mm", "--font-size", "9", "--panels",
                          "species", "-o", Path("w.svg")});
  ASSERT_EQ(wide.status, kStatusDone) << wide.err;
  const std::string wide_svg = ReadWholeFile(Path("w.svg"));
  EXPECT_NE(wide_svg.find("width=\"510.24pt\""), std::string::npos) << wide_svg.substr(0, 200);
  const std::vector<double> wide_sizes = SvgFontSizes(wide_svg);
  EXPECT_GT(std::count(wide_sizes.begin(), wide_sizes.end(), 9.0), 0);
  EXPECT_NE(Joined(SvgTexts(wide_svg)).find("graph data nine_species.graph.dat"), std::string::npos);
}

TEST_F(PlotProgramTest, DrawsTheRadiiInTheUnitsGiven) {
  const std::string graph = kData + "/amacrine_actual.graph.dat";
  for (const auto& [units, label, tick] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"mm", "radius (mm)", ">0.08<"}, {"1000 um", "radius (um)", ">80<"}}) {
    const auto r = Plot({graph, "--units", units, "-o", Path("u.svg")});
    ASSERT_EQ(r.status, kStatusDone) << r.err;
    const std::string svg = ReadWholeFile(Path("u.svg"));
    EXPECT_NE(svg.find(">" + label + "<"), std::string::npos) << units;
    EXPECT_NE(svg.find(tick), std::string::npos) << units;
  }
}

TEST_F(PlotProgramTest, RefusesWidthsUnitsAndPanelsItCannotTake) {
  const std::string graph = kData + "/nine_species.graph.dat";
  struct Case {
    std::vector<std::string> options;
    const char* says;
  };
  for (const Case& c : std::vector<Case>{
           {{"--width", "85"}, "with its unit, such as 85mm"},
           {{"--width", "0.5mm"}, "from 1 to 40 inches"},
           {{"--width", "85mm", "--size", "800"}, "excludes"},
           {{"--font-size", "9"}, "requires --width"},
           {{"--width", "85mm", "--font-size", "40"}, "--font-size"},
           {{"--units", "0 ft"}, "a length and its unit"},
           {{"--units", "924 "}, "a length and its unit"},
           {{"--panels", "delta,delta"}, "each once"},
           {{"--panels", "maps"}, "a list of mci, delta and species"},
           {{"--named-species", "0"}, "from 1 to 100 or \"all\""},
           {{"--caption", "short"}, "--caption"}}) {
    std::vector<std::string> arguments = {graph};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {"-o", Path("never.svg")});
    const auto r = Plot(arguments);
    EXPECT_EQ(r.status, kStatusUsage) << c.options[0];
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.options[0] << ": " << r.err;
  }
  const auto one_panel = Plot({kData + "/amacrine_labels.env", "--panels", "delta", "-o", Path("never.svg")});
  EXPECT_EQ(one_panel.status, kStatusUsage);
  EXPECT_NE(one_panel.err.find("has one panel"), std::string::npos) << one_panel.err;
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(PlotProgramTest, EscapesControlBytesOfItsInputsInEveryMessage) {
  Write("legend.txt", "id\tspecies\tcount\r\n1\t\x1b]0;owned\x07\t1\r\n2\ton\t1\r\n3\t\x1b[31mred\t1\r\nx\x1b[2J\toak\r\n");
  Write("graph\x1b[1m.dat", ReadWholeFile(kData + "/amacrine_actual.graph.dat"));
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {kData + "/amacrine_actual.graph.dat", "--legend", Path("legend.txt"), "-o", Path("p.svg")},
           {Path("graph\x1b[1m.dat"), "--title", "\x1b[5m", "-o", Path("q\x1b[1m.svg")},
           {Path("missing\x1b[1m.dat")}}) {
    const auto r = Plot(arguments);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_NE((r.out + r.err).find("\\x1b"), std::string::npos) << r.out << r.err;
  }
}

// What sits at an output path: a device, a FIFO or a folder is refused and
// no picture is written; a symbolic link is followed; a file keeps its mode.
TEST_F(PlotProgramTest, NeverReplacesWhatIsNoFileAndKeepsAPicturesMode) {
  const std::string graph = kData + "/amacrine_actual.graph.dat";
  ASSERT_EQ(mkfifo(Path("pipe.svg").c_str(), 0600), 0);
  fs::create_directories(Path("folder.png"));
  fs::create_symlink("/dev/null", Path("null.svg"));
  for (const std::string& target : {Path("pipe.svg"), Path("folder.png"), Path("null.svg")}) {
    const auto r = Plot({graph, "-o", Path("first.svg"), "-o", target});
    EXPECT_EQ(r.status, kStatusInputFailure) << target;
    EXPECT_NE(r.err.find("cannot write " + target + ": it is a"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("first.svg"))) << "nothing is written when one output is refused";
  }
  EXPECT_TRUE(fs::is_fifo(Path("pipe.svg")));
  EXPECT_TRUE(fs::is_symlink(Path("null.svg")));

  Write("pictures/p.svg", "old");
  ASSERT_EQ(chmod(Path("pictures/p.svg").c_str(), 0600), 0);
  fs::create_symlink("pictures/p.svg", Path("latest.svg"));
  const auto r = Plot({graph, "-o", Path("latest.svg")});
  ASSERT_EQ(r.status, kStatusDone) << r.err;
  EXPECT_TRUE(fs::is_symlink(Path("latest.svg")));
  EXPECT_TRUE(ReadWholeFile(Path("pictures/p.svg")).starts_with("<?xml"));
  struct stat st {};
  ASSERT_EQ(stat(Path("pictures/p.svg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PlotProgramTest, WrongUsageEndsWithStatusTwo) {
  const std::string graph = kData + "/nine_species.graph.dat";
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {}, {graph, "-o", Path("plot.gif")}, {graph, "-o", Path("p.svg"), "--colour"}}) {
    const auto r = Plot(arguments);
    EXPECT_EQ(r.status, kStatusUsage) << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(PlotProgramTest, DrawsTheGlobalEnvelopeOfKalvorTestAndSaysTheVerdict) {
  const auto r = Plot({kData + "/amacrine_labels.env", "-o", Path("test.svg"), "-o", Path("test.png")});
  ASSERT_EQ(r.status, kStatusDone) << r.err;
  EXPECT_EQ(r.out,
            "ERL test of Delta MCI against the labels null model: p = 0.01 (99 simulations), rejected at level 0.05; "
            "outside the global envelope at 2 of 5 radii: 0.04 (above) 0.08 (below)\n"
            "wrote " + Path("test.svg") + "\nwrote " + Path("test.png") + "\n");
  EXPECT_EQ(r.err, "");
  const std::string svg = ReadWholeFile(Path("test.svg"));
  EXPECT_TRUE(svg.starts_with("<?xml")) << svg.substr(0, 40);
  EXPECT_EQ(ReadWholeFile(Path("test.png")).substr(1, 3), "PNG");
  // It is drawn alone.
  const auto with = Plot({kData + "/amacrine_labels.env", "--envelope", kData + "/amacrine_envelope.graph.dat", "-o",
                          Path("never.svg")});
  EXPECT_EQ(with.status, kStatusInputFailure);
  EXPECT_NE(with.err.find("drawn alone"), std::string::npos) << with.err;
}

TEST_F(PlotProgramTest, DrawsASpeciesTableOfKalvorTestAlone) {
  Write("species.csv",
        "species,plants,status,p,p_family,p_holm,q,above,below,largest_departure,largest_at\n"
        "oak,30,tested,0.001,0.01,0.01,0.004,0.04 0.06,,4.2,0.06\n"
        "ash,80,tested,0.2,0.6,0.8,0.3,,,-1.5,0.1\n"
        "yew,3,rare,NA,NA,NA,NA,,,NA,NA\n");
  Write("graph.dat", ReadWholeFile(kData + "/nine_species.graph.dat"));
  Write("departures.csv", "species,radius,departure,exit\noak,0.04,3,above\noak,0.06,4.2,above\noak,0.1,-1,inside\n"
                          "ash,0.04,1,inside\nash,0.06,0.5,inside\nash,0.1,-1.5,inside\n");
  Write("other.csv", "species,radius,departure,exit\noak,0.04,3,above\noak,0.06,4.2,above\noak,0.1,-1,inside\n");
  const Run cases[] = {
      {{Path("species.csv"), "--order", "departure", "-o", Path("s.svg"), "-o", Path("s.pdf")},
       kStatusDone,
       "2 species tested, 1 of them outside their envelope at one radius or more\nwrote " + Path("s.svg") + "\nwrote " +
           Path("s.pdf") + "\n",
       ""},
      {{Path("species.csv"), "--legend", Path("species.csv"), "-o", Path("s.svg")},
       kStatusUsage,
       "",
       "kalvor-plot: a species table of kalvor-test is drawn alone: --envelope, --legend, --report and --panels do "
       "not go with it\n"},
      {{Path("species.csv"), "--departures", Path("departures.csv"), "-o", Path("d.svg")},
       kStatusDone,
       "2 species tested, 1 of them outside their envelope at one radius or more\nwrote " + Path("d.svg") + "\n",
       ""},
      {{Path("species.csv"), "--departures", Path("other.csv"), "-o", Path("d.svg")},
       kStatusInputFailure,
       "",
       "kalvor-plot: " + Path("other.csv") +
           ": not the departures of the species table's run: species ash: tested in the table, not in the departures\n"},
      {{Path("departures.csv"), "-o", Path("d.svg")},
       kStatusInputFailure,
       "",
       "kalvor-plot: " + Path("departures.csv") +
           ": this is a departures file of kalvor-test: plot its species table, as GRAPH, and pass this one with "
           "--departures\n"},
      {{Path("graph.dat"), "--departures", Path("departures.csv"), "-o", Path("g.svg")},
       kStatusUsage,
       "",
       "kalvor-plot: --departures colours the heat map of a species table of kalvor-test; " + Path("graph.dat") +
           " is not one\n"},
      {{Path("graph.dat"), "--order", "departure", "-o", Path("g.svg")},
       kStatusUsage,
       "",
       "kalvor-plot: --order orders the rows of a species table of kalvor-test; " + Path("graph.dat") +
           " is not one\n"},
      {{Path("graph.dat"), "--envelope", Path("species.csv"), "-o", Path("g.svg")},
       kStatusInputFailure,
       "",
       "kalvor-plot: " + Path("species.csv") +
           ": this is a species table of kalvor-test: plot it alone, as GRAPH (kalvor-plot FILE)\n"},
  };
  ExpectRuns(cases);
  const std::string svg = ReadWholeFile(Path("s.svg"));
  EXPECT_NE(svg.find(">oak</text>"), std::string::npos);
  EXPECT_NE(svg.find("ordered by largest departure; species table species.csv"), std::string::npos);
  EXPECT_NE(ReadWholeFile(Path("d.svg")).find("species table species.csv, departures departures.csv"),
            std::string::npos);
}

TEST_F(PlotProgramTest, DrawsTheIntensityAndLocalFilesOfKalvorTestWithTheirWindow) {
  Write("i.txt", "# kalvor-test intensity\nspecies 1 0.5 75 2 1 0 0 5 oak\n1 2\nspecies 2 0.5 100 2 1 0 0 5 ash\n2 2\n");
  Write("l.csv", "plant,x,y,species,radius,information,mci_part,delta_part\n1,1,2,oak,0.5,3,1.5,0.5\n"
                 "2,7,4,ash,0.5,1,0.5,-0.25\n1,1,2,oak,1,3,1.5,0.5\n");
  Write("w.txt", "outer\n0 0\n10 0\n10 5\n0 5\nhole\n4 1\n6 1\n6 3\n4 3\n");
  Write("map.dat", "0 10 0 5\n1 1 2\n2 7 4\n0\n");
  Write("legend.txt", "id\tspecies\tcount\r\n1\toak\t1\r\n");
  Write("graph.dat", ReadWholeFile(kData + "/nine_species.graph.dat"));
  const Run cases[] = {
      {{Path("i.txt"), "--window-file", Path("w.txt"), "-o", Path("i.svg")},
       kStatusDone,
       "the intensity of 2 species on a scale from 1/2 to 2 times its mean density\nwrote " + Path("i.svg") + "\n",
       ""},
      {{Path("l.csv"), "--window-file", Path("map.dat"), "--term", "information", "-o", Path("l.svg")},
       kStatusDone,
       "2 plots at radius 0.5 (the file holds 0.5, 1; --radius chooses)\nwrote " + Path("l.svg") + "\n",
       ""},
      {{Path("l.csv"), "--window", "0,10,0,5", "--radius", "1", "-o", Path("r.png")},
       kStatusDone,
       "1 plot at radius 1\nwrote " + Path("r.png") + "\n",
       ""},
      {{Path("i.txt"), "--species", "elm", "-o", Path("x.svg")},
       kStatusInputFailure,
       "",
       "kalvor-plot: " + Path("i.txt") + ": --species no species elm in the intensity file (it holds oak, ash)\n"},
      {{Path("l.csv"), "--radius", "0.3", "-o", Path("x.svg")},
       kStatusInputFailure,
       "",
       "kalvor-plot: " + Path("l.csv") + ": no radius 0.3 in the file: it holds 0.5, 1\n"},
      {{Path("l.csv"), "--window-file", Path("legend.txt"), "-o", Path("x.svg")},
       kStatusInputFailure,
       "",
       "kalvor-plot: " + Path("legend.txt") + ": this is a species legend: pass it with --legend\n"},
      {{Path("l.csv"), "--window", "1,0,0,5", "-o", Path("x.svg")},
       kStatusUsage,
       "",
       "kalvor-plot: --window: wants XMIN,XMAX,YMIN,YMAX with XMIN < XMAX and YMIN < YMAX, got \"1,0,0,5\"\n"
       "Run with --help for more information.\n"},
      {{Path("i.txt"), "--radius", "1", "-o", Path("x.svg")},
       kStatusUsage,
       "",
       "kalvor-plot: --radius and --term choose what a local file of kalvor-test draws; " + Path("i.txt") +
           " is an intensity file\n"},
      {{Path("l.csv"), "--legend", Path("legend.txt"), "-o", Path("x.svg")},
       kStatusUsage,
       "",
       "kalvor-plot: a local file of kalvor-test is drawn alone, with its window: --envelope, --legend, --report, "
       "--panels, --departures and --order do not go with it\n"},
      {{Path("graph.dat"), "--window-file", Path("w.txt"), "-o", Path("x.svg")},
       kStatusUsage,
       "",
       "kalvor-plot: --window, --window-file, --species, --radius and --term go with an intensity or local file of "
       "kalvor-test; " + Path("graph.dat") + " is neither\n"},
      {{Path("graph.dat"), "--envelope", Path("l.csv"), "-o", Path("x.svg")},
       kStatusInputFailure,
       "",
       "kalvor-plot: " + Path("l.csv") +
           ": this is a local file of kalvor-test: plot it as GRAPH, with the map or window file of its test as "
           "--window-file\n"},
  };
  ExpectRuns(cases);
  EXPECT_FALSE(fs::exists(Path("x.svg")));
  // The caption names the files drawn; the hole of the window is drawn.
  const std::string svg = ReadWholeFile(Path("i.svg"));
  EXPECT_NE(svg.find("intensity file i.txt, window w.txt"), std::string::npos);
  EXPECT_NE(svg.find("<image"), std::string::npos);
  EXPECT_NE(ReadWholeFile(Path("l.svg")).find("their mean over the 2 plots is MCI = 2"), std::string::npos);
}

}  // namespace
}  // namespace kalvor::plotter
