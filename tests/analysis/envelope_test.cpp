// Simulated maps and the confidence envelope, checked against single-map
// analyses of the simulated maps themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "tests/analysis/run_fixture.h"

namespace kalvor::testing {
namespace {

std::string Params(const std::string& record1, const std::string& ifsub, const std::string& map = "map.dat") {
  return Crlf({record1, ifsub, "envelope test", map, "rank.dat", "graph.dat", "report.txt"});
}

const std::string kMap = [] {
  suite::support::PointMapText map(0, 30, 0, 20);
  // A small mixed stand: three species on a jittered grid.
  for (int i = 0; i < 45; ++i) map.Add((i % 3) + 1, 1 + (i * 7) % 28 + 0.25 * (i % 4), 1 + (i * 5) % 18 + 0.3 * (i % 5));
  return map.Text();
}();

using suite::SplitLines;

// Delta MCI per stage, as printed (4 decimals) in a single-map graph file.
std::vector<std::string> DeltaColumn(const std::string& graph, int stages) {
  std::vector<std::string> deltas;
  const std::vector<std::string_view> lines = SplitLines(graph);
  for (int s = 0; s < stages; ++s) deltas.emplace_back(suite::TrimBlanks(lines.at(s).substr(61, 14)));
  return deltas;
}

TEST(Envelope, RowsAreTheExtremesOfTheMapsDeltaMci) {
  for (const std::string ifsub : {"1", "0"}) {
    // The first simulated map is the one a one-map run with the same seed makes.
    RunResult one = RunInProcess({{"SAMP.ST$", Params("1 1 4242 2 6 2", ifsub)}, {"map.dat", kMap}});
    ASSERT_EQ(one.status, 0) << one.out;
    RunResult env = RunInProcess({{"SAMP.ST$", Params("2 1 4242 2 6 2", ifsub)}, {"map.dat", kMap}});
    ASSERT_EQ(env.status, 0) << env.out;
    EXPECT_EQ(env.files.count("RANVER.S$$"), 0u);
    EXPECT_EQ(env.files["TEMP.ST%"], "");

    // The envelope passes work with the positions as written to the work file:
    // analyse both work files as actual maps.
    RunResult first = RunInProcess({{"SAMP.ST$", Params("0 1 7 2 6 2", ifsub, "sim.dat")}, {"sim.dat", one.files["RANVER.D$$"]}});
    RunResult second = RunInProcess({{"SAMP.ST$", Params("0 1 7 2 6 2", ifsub, "sim.dat")}, {"sim.dat", env.files["RANVER.D$$"]}});
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(second.status, 0);
    std::vector<std::string> d1 = DeltaColumn(first.files["graph.dat"], 3);
    std::vector<std::string> d2 = DeltaColumn(second.files["graph.dat"], 3);

    const std::vector<std::string_view> rows = SplitLines(env.files["graph.dat"]);
    ASSERT_EQ(rows.size(), 3u);
    for (int s = 0; s < 3; ++s) {
      const std::string_view lo = suite::TrimBlanks(rows[s].substr(17, 12)), hi = suite::TrimBlanks(rows[s].substr(29, 12));
      const std::string& a = d1[s];
      const std::string& b = d2[s];
      const bool a_low = std::stod(a) <= std::stod(b);
      EXPECT_EQ(lo, a_low ? a : b) << "stage " << s + 1 << " ifsub " << ifsub;
      EXPECT_EQ(hi, a_low ? b : a) << "stage " << s + 1 << " ifsub " << ifsub;
    }
  }
}

TEST(Envelope, OneRowWithoutIncrementAndNoRowWithoutStage) {
  RunResult one_stage = RunInProcess({{"SAMP.ST$", Params("3 1 99 2 1 0", "1")}, {"map.dat", kMap}});
  ASSERT_EQ(one_stage.status, 0);
  ASSERT_EQ(SplitLines(one_stage.files["graph.dat"]).size(), 1u);
  EXPECT_EQ(one_stage.files["graph.dat"].substr(0, 17), "   1       2.0000");

  RunResult none = RunInProcess({{"SAMP.ST$", Params("3 1 99 7 6 1", "1")}, {"map.dat", kMap}});
  ASSERT_EQ(none.status, 0);
  EXPECT_EQ(none.files["graph.dat"], "");
  EXPECT_NE(none.out.find("\r\nStage    Radius       Min.         Max. \r\nStop"), std::string::npos) << none.out;
}

TEST(Envelope, SeedZeroPutsEveryPlantInTheCorner) {
  RunResult r = RunInProcess({{"SAMP.ST$", Params("1 1 0 2 6 2", "1")}, {"map.dat", kMap}});
  ASSERT_EQ(r.status, 0);
  const std::vector<std::string_view> lines = SplitLines(r.files["RANVER.D$$"]);
  ASSERT_EQ(lines.size(), 47u);
  for (std::size_t i = 1; i + 1 < lines.size(); ++i)
    EXPECT_EQ(lines[i].substr(12), "    0.000000E+00    0.000000E+00");
  EXPECT_EQ(lines.back(), "           0");
}

TEST(Envelope, FilesLeftByEachKindOfRun) {
  struct Case {
    std::string record1;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"0 1 7 2 6 2", {"SAMP.ST$", "graph.dat", "map.dat", "rank.dat", "report.txt"}},
      {"1 1 7 2 6 2", {"RANVER.D$$", "RANVER.S$$", "SAMP.ST$", "graph.dat", "map.dat", "rank.dat", "report.txt"}},
      {"4 1 7 2 6 2", {"RANVER.D$$", "SAMP.ST$", "TEMP.ST%", "graph.dat", "map.dat", "report.txt"}},
  };
  for (const Case& c : cases) {
    RunResult r = RunInProcess({{"SAMP.ST$", Params(c.record1, "1")}, {"map.dat", kMap}});
    ASSERT_EQ(r.status, 0) << c.record1;
    std::vector<std::string> names;
    for (const auto& [name, content] : r.files) names.push_back(name);
    EXPECT_EQ(names, c.files) << c.record1;
  }
}

}  // namespace
}  // namespace kalvor::testing
