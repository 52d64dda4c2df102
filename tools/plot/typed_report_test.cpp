#include "tools/plot/typed_report.h"

#include <gtest/gtest.h>

#include "tools/common/text.h"
#include "tools/plot/graph_file.h"

namespace kalvor::plotter {
namespace {

TEST(ReadTypedReport, TakesTheTitleAndTheExactStageRadii) {
  const TypedReport report = ReadTypedReport(tools::ReadWholeFile(PLOT_TESTDATA "/amacrine_actual.report.txt"));
  EXPECT_EQ(report.title, "amacrine cells, FULL mode");
  EXPECT_EQ(report.stage_radii, (std::map<int, double>{{1, 0.04}, {2, 0.08}, {3, 0.12}}));
}

TEST(ReadTypedReport, TakesTheTablesThatTieItToItsGraphData) {
  const TypedReport actual = ReadTypedReport(tools::ReadWholeFile(PLOT_TESTDATA "/amacrine_actual.report.txt"));
  EXPECT_FALSE(actual.envelope_run);
  ASSERT_EQ(actual.summary.size(), 3u);
  EXPECT_EQ(actual.summary[1].stage, 2);
  EXPECT_EQ(actual.summary[1].radius, 0.08);
  EXPECT_EQ(actual.summary[1].delta_mci, 0.1830);
  EXPECT_TRUE(actual.envelope.empty());

  const TypedReport envelope = ReadTypedReport(tools::ReadWholeFile(PLOT_TESTDATA "/amacrine_19.report.txt"));
  EXPECT_EQ(envelope.title, "amacrine cells, envelope of 19 maps");
  EXPECT_TRUE(envelope.envelope_run);
  EXPECT_EQ(envelope.simulated_maps, 19);
  EXPECT_TRUE(envelope.summary.empty());
  const GraphFile graph = ReadGraphFile(tools::ReadWholeFile(PLOT_TESTDATA "/amacrine_19.graph.dat"));
  ASSERT_EQ(envelope.envelope.size(), graph.envelope.rows.size());
  for (std::size_t s = 0; s < graph.envelope.rows.size(); ++s) {
    EXPECT_EQ(envelope.envelope[s].radius, graph.envelope.rows[s].radius);
    EXPECT_EQ(envelope.envelope[s].high, graph.envelope.rows[s].high);
  }
}

TEST(ReadTypedReport, NamesTheLineThatIsNotAReportsOrNoneWhenItEndsFirst) {
  struct Case {
    std::string text;
    long line;
  };
  const Case cases[] = {
      {"", 0},
      {"\r\n\r\n", 0},
      {"\r\nnot empty\r\n", 2},
      {"\r\n\r\n\r\n SOMETHING ELSE\r\n\r\n title\r\n", 4},
      {"\r\n\r\n\r\n INDIVIDUAL-CENTERED PATTERN ANALYSIS BY PROGRAM KALVOR \r\n\r\n", 0},
  };
  for (const Case& c : cases) {
    try {
      ReadTypedReport(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const GraphFileError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text << ": " << e.what();
    }
  }
}

TEST(ReadTypedReport, RefusesAFileThatIsNoTypedReport) {
  for (const std::string& text : {std::string(""), std::string("\r\n\r\n\r\n SOMETHING ELSE\r\n\r\n title\r\n"),
                                 std::string("\r\n\r\n\r\n INDIVIDUAL-CENTERED PATTERN ANALYSIS BY PROGRAM KALVOR \r\n"),
                                 std::string("\r\nnot empty\r\n\r\n INDIVIDUAL-CENTERED PATTERN ANALYSIS BY PROGRAM KALVOR \r\n"
                                             "\r\n title\r\n"),
                                 std::string(1 << 20, '\0')}) {
    EXPECT_THROW(ReadTypedReport(text), GraphFileError);
  }
}

}  // namespace
}  // namespace kalvor::plotter
