// File names typed at the prompt in whole runs: where the prompt stands in
// the console bytes, and that a run with a typed name writes what the run
// with the name in the parameter file writes.
#include <gtest/gtest.h>

#include <string>

#include "tests/analysis/run_fixture.h"

namespace kalvor::testing {
namespace {

const std::string kMap = Crlf({"0 10 0 10", "1 2 2", "2 3 3", "1 7 6", "2 6 7", "0"});
const std::string kGraphPrompt = "File name missing or blank - please enter file name\r\nUNIT 7? ";

std::string Params(const std::string& record1, const std::string& graph) {
  return Crlf({record1, "1", "prompt", "map.dat", "rank.dat", graph, "report.txt"});
}

// With a blank graph data name and no argument left, the graph data file is
// opened where the run opens it: in a single-map run after the summary
// heading has gone to the console and the report, in an envelope run
// before the envelope heading. Everything else is the run with the name
// but for the report's file-name line, which shows the blank name field.
TEST(RunPrompt, GraphDataNameIsAskedForWhereTheFileIsOpened) {
  struct Case {
    const char* what;
    const char* record1;
    std::string after;   // the console bytes the prompt follows (their last occurrence)
    std::string insert;  // what the prompt adds there
  };
  const Case cases[] = {
      {"actual map", "0 1 7 1.5 3 1.5", "Delta MCI\r\n", kGraphPrompt},
      {"one simulated map", "1 0 7 1.5 3 1.5", "Delta MCI\r\n", kGraphPrompt},
      // The pending line " RANKING UNDERWAY" is finished first.
      {"envelope", "2 0 7 1.5 3 1.5", " RANKING UNDERWAY", "\r\n" + kGraphPrompt},
  };
  for (const Case& c : cases) {
    RunResult named = RunInProcess({{"SAMP.ST$", Params(c.record1, "graph.dat")}, {"map.dat", kMap}});
    ASSERT_EQ(named.status, 0) << c.what << "\n" << named.out;
    RunResult typed = RunInProcess({{"SAMP.ST$", Params(c.record1, "")}, {"map.dat", kMap}}, {}, "  graph.dat \n");
    EXPECT_EQ(typed.status, 0) << c.what;

    std::string expected = named.out;
    const std::size_t at = expected.rfind(c.after);
    ASSERT_NE(at, std::string::npos) << c.what;
    expected.insert(at + c.after.size(), c.insert);
    EXPECT_EQ(typed.out, expected) << c.what;
    EXPECT_EQ(typed.err, named.err) << c.what;
    // The report names the graph data file as the parameter file does.
    std::string& report = named.files["report.txt"];
    const std::string line = " GRAPH DATA SAVED IN FILE graph.dat";
    ASSERT_NE(report.find(line), std::string::npos) << c.what;
    report.replace(report.find(line), line.size(), " GRAPH DATA SAVED IN FILE          ");
    named.files["SAMP.ST$"] = typed.files["SAMP.ST$"];
    EXPECT_EQ(typed.files, named.files) << c.what;
  }

  // The bytes around the prompt of a single-map run, as a terminal shows
  // them: the column header, the prompt on the line after it, and the
  // first row on the line after the answer.
  const RunResult r = RunInProcess({{"SAMP.ST$", Params("0 1 7 1.5 3 1.5", "")}, {"map.dat", kMap}}, {}, "graph.dat\n");
  EXPECT_NE(r.out.find("\r\n\r\n\r\n                           SUMMARY TABLE \r\n\r\n"
                       "Stage  Radius  # plots  Var (sp. #)     MCI        Exp(MCI)         Delta MCI\r\n"
                       "File name missing or blank - please enter file name\r\nUNIT 7? \r\n  1       1.50"),
            std::string::npos)
      << r.out;
}

// At the end of standard input the prompt gives up: the summary heading is
// already in the report, no graph data file is made.
TEST(RunPrompt, EndOfInputAtTheGraphPromptAfterTheSummaryHeading) {
  RunResult r = RunInProcess({{"SAMP.ST$", Params("0 1 7 1.5 3 1.5", "")}, {"map.dat", kMap}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, 36), "\r\nrun-time error F6501: OPEN(UNIT 7)");
  const std::string tail = "Delta MCI\r\n" + kGraphPrompt;
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  const std::string& report = r.files["report.txt"];
  const std::string heading =
      "\r\n\r\n                            SUMMARY TABLE \r\n\r\n"
      " Stage  Radius  # plots  Var (sp. #)     MCI        Exp(MCI)         Delta MCI\r\n\r\n";
  ASSERT_GE(report.size(), heading.size());
  EXPECT_EQ(report.substr(report.size() - heading.size()), heading);
  EXPECT_EQ(r.files.count("graph.dat"), 0u);
}

}  // namespace
}  // namespace kalvor::testing
