// kalvor-plot driven from outside, as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/common/test_support.h"
#include "tools/common/text.h"

namespace kalvor::plotter {
namespace {

namespace fs = std::filesystem;
using tools::ReadWholeFile;

const std::string kData = PLOT_TESTDATA;

class PlotProgramTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  tools::ChildResult Plot(const std::vector<std::string>& arguments) const {
    return tools::RunChild(KALVOR_PLOT_PROGRAM, arguments, folder_.string());
  }
  tools::ScratchFolder scratch_;
  const fs::path& folder_ = scratch_.path();
};

TEST_F(PlotProgramTest, DrawsARealRunAsSvgAndPng) {
  std::ofstream(Path("species.txt"), std::ios::binary) << "id\tspecies\tcount\r\n1\toff\t142\r\n2\ton\t152\r\n";
  const auto r = Plot({kData + "/amacrine_actual.graph.dat", "--report", kData + "/amacrine_actual.report.txt",
                       "--legend", "species.txt", "-o", "amacrine.svg", "--output", "amacrine.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote amacrine.svg\nwrote amacrine.png\n");
  EXPECT_EQ(r.err, "");
  const std::string svg = ReadWholeFile(Path("amacrine.svg"));
  EXPECT_TRUE(svg.starts_with("<?xml")) << svg.substr(0, 40);
  EXPECT_EQ(ReadWholeFile(Path("amacrine.png")).substr(1, 3), "PNG");
}

TEST_F(PlotProgramTest, WithoutOutputItWritesBothPicturesNamedAfterTheGraphFile) {
  const auto r = Plot({kData + "/nine_species.graph.dat"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(Path("nine_species.graph.svg")));
  EXPECT_TRUE(fs::exists(Path("nine_species.graph.png")));
}

TEST_F(PlotProgramTest, SaysWhereTheActualMapLeavesTheEnvelope) {
  // The envelope of a run on the amacrine radii .04, .08, .12, narrow enough
  // that the actual map leaves it at the first two.
  std::ofstream(Path("envelope.dat"), std::ios::binary) << "   1        .0400      -.1000       .0500\r\n"
                                                           "   2        .0800      -.0500       .0500\r\n"
                                                           "   3        .1200      -.2000       .2000\r\n";
  const auto r = Plot({kData + "/amacrine_actual.graph.dat", "--envelope", "envelope.dat", "-o", "p.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Delta MCI lies outside the envelope at 2 of 3 radii compared: 0.04 (below) 0.08 (above)\nwrote p.svg\n");
  const auto other_radii = Plot({kData + "/amacrine_actual.graph.dat", "--envelope", kData + "/amacrine_envelope.graph.dat",
                                 "-o", "q.svg"});
  ASSERT_EQ(other_radii.status, 0) << other_radii.err;
  EXPECT_NE(other_radii.out.find("nothing compared"), std::string::npos) << other_radii.out;
  EXPECT_NE(other_radii.err.find("3 of 3 radii"), std::string::npos) << other_radii.err;
}

TEST_F(PlotProgramTest, ShowsAsterisksAsGapsAndSaysSo) {
  std::string graph = ReadWholeFile(kData + "/amacrine_actual.graph.dat");
  graph.replace(77 + 33, 14, std::string(14, '*'));  // MCI of stage 2
  std::ofstream(Path("graph.dat"), std::ios::binary) << graph;
  const auto r = Plot({"graph.dat", "-o", "g.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "kalvor-plot: graph.dat:2: MCI is asterisks (the value did not fit its field): drawn as a gap\n");
}

TEST_F(PlotProgramTest, RefusesFilesItCannotReadNamingTheLine) {
  std::ofstream(Path("broken.dat"), std::ios::binary)
      << ReadWholeFile(kData + "/amacrine_actual.graph.dat").substr(0, 77 * 2 + 20);
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"broken.dat"}, "kalvor-plot: broken.dat:3: a summary row has 75 characters"},
      {{"missing.dat"}, "kalvor-plot: missing.dat: cannot open"},
      {{kData + "/amacrine_actual.graph.dat", "--report", kData + "/amacrine_actual.graph.dat"}, ":4: not a typed report"},
      {{kData + "/amacrine_actual.graph.dat", "--envelope", kData + "/nine_species.graph.dat"}, "not of an envelope run"},
      {{kData + "/amacrine_envelope.graph.dat", "--envelope", kData + "/amacrine_envelope.graph.dat"}, "this is an envelope file"},
      {{kData + "/amacrine_actual.graph.dat", "--legend", kData + "/amacrine_actual.graph.dat"}, ":2: \""},
  };
  for (const Case& c : cases) {
    const auto r = Plot(c.arguments);
    EXPECT_EQ(r.status, 1) << c.says << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1) << "no picture written";
}

TEST_F(PlotProgramTest, WrongUsageEndsWithStatusTwo) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {}, {kData + "/nine_species.graph.dat", "-o", "plot.pdf"}, {kData + "/nine_species.graph.dat", "--colour"}}) {
    const auto r = Plot(arguments);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_FALSE(r.err.empty());
  }
}

TEST_F(PlotProgramTest, DrawsTheGlobalEnvelopeOfKalvorTestAndSaysTheVerdict) {
  const auto r = Plot({kData + "/amacrine_labels.env", "-o", "test.svg", "-o", "test.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "ERL test of Delta MCI against the labels null model: p = 0.01 (99 simulations), rejected at level 0.05; "
            "outside the global envelope at 2 of 5 radii: 0.04 (above) 0.08 (below)\n"
            "wrote test.svg\nwrote test.png\n");
  EXPECT_EQ(r.err, "");
  const std::string svg = ReadWholeFile(Path("test.svg"));
  EXPECT_TRUE(svg.starts_with("<?xml")) << svg.substr(0, 40);
  EXPECT_EQ(ReadWholeFile(Path("test.png")).substr(1, 3), "PNG");
  // It is drawn alone.
  const auto with = Plot({kData + "/amacrine_labels.env", "--envelope", kData + "/amacrine_envelope.graph.dat"});
  EXPECT_EQ(with.status, 1);
  EXPECT_NE(with.err.find("drawn alone"), std::string::npos) << with.err;
}

}  // namespace
}  // namespace kalvor::plotter
