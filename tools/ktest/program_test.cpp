// kalvor-test driven from outside, as a user runs it.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/io/format.h"
#include "common/text.h"
#include "tests/support/program_run.h"
#include "tools/common/text.h"
#include "tools/ktest/test_support.h"

namespace kalvor::ktest {
namespace {

using testing_support::ScratchFolder;
using tools::ReadWholeFile;
using suite::support::ProgramResult;
using suite::support::RunProgram;

const std::string kAmacrine = AMACRINE_MAP;

ProgramResult KalvorTest(const ScratchFolder& folder, const std::vector<std::string>& args) {
  return RunProgram({KALVOR_TEST_PROGRAM, args, folder.path()});
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::copy_file(kAmacrine, folder_.Path("map.dat")); }
  ScratchFolder folder_;
};

TEST_F(ProgramTest, SameOutputByteForByteAtOneAndManyThreads) {
  std::vector<std::string> outputs;
  for (const char* threads : {"1", "4"}) {
    const std::string table = std::string("table") + threads + ".csv";
    const std::string graph = std::string("graph") + threads + ".env";
    const auto r = KalvorTest(folder_, {"map.dat", "--radius", "0.05", "--max", "0.2", "--step", "0.05", "--null",
                                        "torus", "--nsim", "39", "--seed", "7", "--threads", threads, "-o", table,
                                        "--graph", graph});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress bar off a terminal
    outputs.push_back(r.out + "\f" + ReadWholeFile(folder_.Path(table)) + "\f" + ReadWholeFile(folder_.Path(graph)));
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_NE(outputs[0].find("Simulations  39, seed 7\n"), std::string::npos) << outputs[0];
  // No temporary left beside the outputs.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 5);
}

// The observed column of the table is kalvor's Delta MCI for the same map
// and radii, read from the graph data file of a kalvor run.
TEST_F(ProgramTest, ObservedColumnIsKalvorsDeltaMci) {
  folder_.Write("SAMP.ST$", "0 1 7 0.02 0.2 0.012\r\n1\r\ncheck\r\nmap.dat\r\nrank.dat\r\ngraph.dat\r\nreport.txt\r\n");
  ASSERT_EQ(RunProgram({KALVOR_PROGRAM, {}, folder_.path()}).status, 0);
  const std::string graph_text = ReadWholeFile(folder_.Path("graph.dat"));
  const std::vector<std::string_view> graph = suite::SplitLines(graph_text);

  const auto r = KalvorTest(folder_, {"map.dat", "--radius", "0.02", "--max", "0.2", "--step", "0.012", "--nsim",
                                      "39", "--threads", "2", "-o", "table.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string table_text = ReadWholeFile(folder_.Path("table.csv"));
  const std::vector<std::string_view> table = suite::SplitLines(table_text);
  ASSERT_EQ(table.size(), 17u);
  for (std::size_t s = 1; s < table.size(); ++s) {
    const std::string_view row = table[s];
    const std::size_t first = row.find(','), second = row.find(',', first + 1);
    const std::string_view observed = row.substr(first + 1, second - first - 1);
    float value = 0.0f;
    ASSERT_EQ(std::from_chars(observed.data(), observed.data() + observed.size(), value).ec, std::errc()) << row;
    EXPECT_EQ(io::FormatFixed(value, 14, 4), graph.at(s - 1).substr(61, 14)) << "stage " << s;
    EXPECT_EQ(io::FormatFixed(std::stof(std::string(row.substr(0, first))), 9, 2), graph.at(s - 1).substr(6, 9));
  }
}

TEST_F(ProgramTest, RefusesBeforeSimulatingAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<std::string> radii = {"--radius", "0.05", "--max", "0.2", "--step", "0.05"};
  auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), radii.begin(), radii.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Case cases[] = {
      {with({"nomap.dat"}, {"-o", "t.csv"}), 1,
       "kalvor-test: cannot open the point map nomap.dat: No such file or directory\n"},
      {with({"map.dat"}, {"-o", "missing/t.csv"}), 1,
       "kalvor-test: cannot write in the folder missing: No such file or directory\n"},
      {with({"map.dat"}, {"-o", "t.csv", "--graph", "map.dat"}), 1, "kalvor-test: map.dat is the point map itself\n"},
      {with({"map.dat"}, {"-o", "same", "--graph", "same"}), 1, "kalvor-test: -o and --graph name the same file\n"},
      {with({"map.dat"}, {"--statistic", "species:3", "-o", "t.csv"}), 1,
       "kalvor-test: --statistic species:3: the map has species 1..2 only\n"},
      {{"map.dat", "--radius", "0.3", "--max", "0.6", "--step", "0.2", "-o", "t.csv"}, 1,
       "kalvor-test: PLOTS TOO LARGE: at radius 0.5 the plots are as wide as the rectangle or wider; choose a "
       "smaller --max\n"},
      {{"map.dat", "--radius", "0.3", "--max", "0.2", "--step", "0.1", "-o", "t.csv"}, 1,
       "kalvor-test: no stage: --radius is above --max\n"},
      {{"map.dat", "--radius", "0.001", "--max", "0.4", "--step", "0.001", "-o", "t.csv"}, 1,
       "kalvor-test: NO. OF STAGES EXCEEDS LIMIT: more than 300 stages; choose a larger --step\n"},
      // 199 radii: the sums of 0.001 in single precision pass 0.2 before a 200th.
      {{"map.dat", "--radius", "0.001", "--max", "0.2", "--step", "0.001", "--nsim", "999999", "-o", "t.csv"}, 1,
       "kalvor-test: 1000000 curves of 199 radii are more values than kalvor-test keeps (50000000); choose fewer "
       "simulations or radii\n"},
      {with({"map.dat"}, {"--nsim", "5", "-o", "t.csv"}), 2,
       "kalvor-test: --nsim 5 is too few for --alpha 0.05: at least 39 simulations are needed\n"
       "Run with --help for more information.\n"},
  };
  for (const Case& c : cases) {
    const auto r = KalvorTest(folder_, c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(folder_.Path("t.csv"))) << c.message;
    EXPECT_FALSE(std::filesystem::exists(folder_.Path("nomap.dat")));
  }
  // The map itself is untouched.
  EXPECT_EQ(ReadWholeFile(folder_.Path("map.dat")), ReadWholeFile(kAmacrine));
}

TEST_F(ProgramTest, LimitMessagesOfKalvorsReader) {
  folder_.Write("bad.dat", "0 1 0 1\r\n1 .5 .5\r\n120 .2 .2\r\n");
  const auto r = KalvorTest(folder_, {"bad.dat", "--radius", "0.1", "--max", "0.2", "--step", "0.1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kalvor-test: bad.dat: ID.VALUE OF SPECIES EXCEEDS LIMIT\n");
}

// The road of a user: kalvor-test writes the envelope file, kalvor-plot
// draws it and says the same verdict.
TEST_F(ProgramTest, KalvorPlotDrawsTheEnvelopeFile) {
  const auto test = KalvorTest(folder_, {"map.dat", "--radius", "0.04", "--max", "0.2", "--step", "0.04", "--null",
                                         "labels", "--nsim", "99", "--graph", "labels.env"});
  ASSERT_EQ(test.status, 0) << test.err;
  EXPECT_NE(test.out.find("Verdict      rejected at level 0.05: Delta MCI departs from the labels null model "
                          "(p = 0.01) at 2 of 5 radii.\n"),
            std::string::npos)
      << test.out;
  const auto plot = RunProgram({KALVOR_PLOT_PROGRAM, {"labels.env", "-o", "labels.svg"}, folder_.path()});
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.out,
            "ERL test of Delta MCI against the labels null model: p = 0.01 (99 simulations), rejected at level 0.05; "
            "outside the global envelope at 2 of 5 radii: 0.04 (above) 0.08 (below)\nwrote labels.svg\n");
  EXPECT_TRUE(ReadWholeFile(folder_.Path("labels.svg")).starts_with("<?xml"));
}

TEST(Program, HelpVersionAndManualPage) {
  const auto version = RunProgram({KALVOR_TEST_PROGRAM, {"--version"}});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("kalvor-test ") + SUITE_VERSION + "\n");
  const auto help = RunProgram({KALVOR_TEST_PROGRAM, {"--help"}});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: kalvor-test"), std::string::npos);
  EXPECT_EQ(help.err, "");

  bool man = false;
  try {
    man = RunProgram({"man", {"--version"}}).status == 0;
  } catch (const std::runtime_error&) {
  }
  if (!man) GTEST_SKIP() << "man is not installed";
  const auto page = RunProgram({"man",
                                {"--warnings", "-E", "UTF-8", "-l", std::string(SUITE_MAN_DIR) + "/kalvor-test.1"},
                                {},
                                {},
                                {"MANPAGER=cat", "PAGER=cat", "MANWIDTH=80", "MAN_KEEP_FORMATTING="}});
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.err, "");
  for (const char* section :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "NULL MODELS", "FILES", "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
    EXPECT_NE(page.out.find(std::string("\n") + section + "\n"), std::string::npos) << "lacks " << section;
}

}  // namespace
}  // namespace kalvor::ktest
