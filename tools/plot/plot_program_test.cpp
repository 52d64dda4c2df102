// kalvor-plot as a user runs it: in process through RunPlotProgram, and the
// built program for what only a real process shows (the current folder).
#include "tools/plot/plot_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/child_process.h"
#include "tools/common/scratch_folder.h"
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
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }
  tools::ScratchFolder scratch_;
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
  const auto r = tools::RunChild(KALVOR_PLOT_PROGRAM, {kData + "/nine_species.graph.dat"}, folder_.string());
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
  EXPECT_EQ(r.out, "Delta MCI lies outside the envelope at 2 of 3 radii compared: 0.04 (below) 0.08 (above)\nwrote " +
                       Path("p.svg") + "\n");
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
                       ":2: MCI is asterisks (the value did not fit its field): drawn as a gap\n");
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
      {{kData + "/amacrine_actual.graph.dat", "--report", kData + "/amacrine_actual.graph.dat"}, ":4: not a typed report"},
      {{kData + "/amacrine_actual.graph.dat", "--envelope", kData + "/nine_species.graph.dat"}, "not of an envelope run"},
      {{kData + "/amacrine_envelope.graph.dat", "--envelope", kData + "/amacrine_envelope.graph.dat"},
       "this is an envelope file"},
      {{kData + "/amacrine_actual.graph.dat", "--legend", kData + "/amacrine_actual.graph.dat"}, ":2: \""},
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

}  // namespace
}  // namespace kalvor::plotter
