// Runs whose input would otherwise give wrong results or destroy a file:
// each must stop with its message (exit status 2) or its error report
// (exit status 1) and leave the user's files as they were.
#include <gtest/gtest.h>

#include <string>

#include "tests/analysis/run_fixture.h"

namespace kalvor::testing {
namespace {

std::string Params(const std::string& record1, const std::string& ifsub = "1",
                   const std::string& report = "report.txt", const std::string& graph = "graph.dat") {
  return Crlf({record1, ifsub, "test run", "map.dat", "rank.dat", graph, report});
}

const std::string kSmallMap = Crlf({"0 10 0 10", "1 5 5", "2 4 4", "1 6 6", "0"});

TEST(RunLimits, NegativeSpeciesIdentifierStopsWithTheIdentifierMessage) {
  RunResult r = RunInProcess({{"SAMP.ST$", Params("0 1 7 1 2 1")},
                           {"map.dat", Crlf({"0 10 0 10", "1 5 5", "-3 4 4", "0"})}});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("\r\n ID.VALUE OF SPECIES EXCEEDS LIMIT\r\nStop - Program terminated.\r\n"),
            std::string::npos)
      << r.out;
  const std::string& report = r.files["report.txt"];
  EXPECT_EQ(report.substr(report.size() - 37), "  ID.VALUE OF SPECIES EXCEEDS LIMIT\r\n");
}

TEST(RunLimits, MoreThan300StagesStopBeforeAnyStage) {
  RunResult r = RunInProcess({{"SAMP.ST$", Params("0 1 7 1 400 1")},
                           {"map.dat", Crlf({"0 1000 0 1000", "1 500 500", "2 400 400", "0"})}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.find("STAGE       1"), std::string::npos);
  EXPECT_NE(r.out.find(" RANKING UNDERWAY\r\n NO. OF STAGES EXCEEDS LIMIT\r\nStop"), std::string::npos) << r.out;
  EXPECT_EQ(r.files.count("graph.dat"), 0u);
}

TEST(RunLimits, ExactlyThreeHundredStagesRun) {
  RunResult r = RunInProcess({{"SAMP.ST$", Params("0 1 7 1 300 1", "0")},
                           {"map.dat", Crlf({"0 1000 0 1000", "1 500 500", "2 400 400", "0"})}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("STAGE     300"), std::string::npos);
  EXPECT_NE(r.files["graph.dat"].find("\r\n 300     300.00"), std::string::npos);
}

TEST(RunLimits, PlotsTooLargeAtTheStageAfter300StoredOnes) {
  // Width 602: radius 301 is too large, so 300 stages are stored and run.
  RunResult r = RunInProcess({{"SAMP.ST$", Params("0 1 7 1 400 1", "0")},
                           {"map.dat", Crlf({"0 602 0 1000", "1 300 500", "2 301 400", "0"})}});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("STAGE     301"), std::string::npos);
  EXPECT_NE(r.out.find("\r\nPLOTS TOO LARGE\r\nStop"), std::string::npos);
  EXPECT_EQ(r.out.find("NO. OF STAGES"), std::string::npos);
}

TEST(RunLimits, SavedRankOrderOfOtherDataIsRejected) {
  const std::string map = Crlf({"0 10 0 10", "1 1 5", "2 2 5", "1 3 5", "0"});
  for (const std::string rank : {"    3    2    1\r\n", "    1    1    2\r\n", "    1    2\r\n", "    1    2    9\r\n"}) {
    RunResult r = RunInProcess({{"SAMP.ST$", Params("0 0 7 1 2 1")}, {"map.dat", map}, {"rank.dat", rank}});
    EXPECT_EQ(r.status, 2) << rank;
    EXPECT_NE(r.out.find(" RANKED COORDINATES DO NOT FIT THE DATA\r\nStop"), std::string::npos) << rank;
    EXPECT_EQ(r.files["rank.dat"], rank);
  }
  // Equal horizontal coordinates may come in any order.
  const std::string tied = Crlf({"0 10 0 10", "1 1 5", "2 1 6", "1 3 5", "0"});
  RunResult r = RunInProcess({{"SAMP.ST$", Params("0 0 7 1 2 1")}, {"map.dat", tied}, {"rank.dat", "    2    1    3\r\n"}});
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST(RunLimits, AReportNamedLikeThePointMapIsRefusedAndTheMapKept) {
  RunResult r = RunInProcess({{"SAMP.ST$", Params("0 1 7 1 2 1", "1", "map.dat")}, {"map.dat", kSmallMap}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\r\nrun-time error F6500: OPEN(map.dat)\r\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.files["map.dat"], kSmallMap);
}

TEST(RunLimits, AGraphFileNamedLikeAnOpenFileFailsBeforeTheAnalysis) {
  for (const std::string graph : {"map.dat", "  report.txt ", "rank.dat", "SAMP.ST$"}) {
    const std::string params = Params("0 1 7 1 2 1", "1", "report.txt", graph);
    RunResult r = RunInProcess({{"SAMP.ST$", params}, {"map.dat", kSmallMap}, {"report.txt", "old report\r\n"}});
    EXPECT_EQ(r.status, 1) << graph;
    EXPECT_EQ(r.files["SAMP.ST$"], params);
    EXPECT_EQ(r.out.find("RANKING"), std::string::npos) << graph;
    EXPECT_EQ(r.files["map.dat"], kSmallMap);
    EXPECT_EQ(r.files["report.txt"], "old report\r\n");  // opened, never written
  }
}

TEST(RunLimits, AStageWithoutPlotsReportsZeros) {
  // No circle of radius 1 fits around a plant on the border.
  RunResult r = RunInProcess({{"SAMP.ST$", Params("0 1 7 1 1 0", "0")},
                           {"map.dat", Crlf({"0 10 0 10", "1 0.5 5", "2 0.5 6", "0"})}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string& graph = r.files["graph.dat"];
  EXPECT_EQ(graph.substr(0, graph.find("\r\n")),
            "   1       1.00      0      .0000         .0000         .0000         .0000");
  EXPECT_EQ(graph.find("NaN"), std::string::npos);
}

TEST(RunLimits, EmptyRectangleStopsAfterTheHeading) {
  RunResult r = RunInProcess({{"SAMP.ST$", Params("0 1 7 1 2 1")}, {"map.dat", Crlf({"0 10 5 5", "1 1 5", "0"})}});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find(" RANGE OF SAMPLED AREA IS EMPTY\r\nStop"), std::string::npos);
  EXPECT_NE(r.files["report.txt"].find(" INPUT PARAMETERS"), std::string::npos);
}

}  // namespace
}  // namespace kalvor::testing
