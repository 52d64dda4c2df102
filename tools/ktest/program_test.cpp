// kalvor-test driven from outside, as a user runs it.
#include <gtest/gtest.h>

#include <charconv>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/io/format.h"
#include "common/text.h"
#include "tests/support/program_run.h"
#include "inference/test_support.h"

namespace kalvor::ktest {
namespace {

using suite::support::ProgramResult;
using suite::support::RunProgram;
using testing_support::ScratchFolder;

const std::string kAmacrine = AMACRINE_MAP;

ProgramResult KalvorTest(const ScratchFolder& folder, std::vector<std::string> args) {
  return RunProgram({KALVOR_TEST_PROGRAM, std::move(args), folder.path()});
}

std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

const std::vector<std::string> kFourRadii = {"--radius", "0.05", "--max", "0.2", "--step", "0.05"};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::copy_file(kAmacrine, folder_.Path("map.dat")); }
  ScratchFolder folder_;
};

TEST_F(ProgramTest, SameOutputByteForByteAtOneAndManyThreads) {
  struct Run {
    std::vector<std::string> args;
    std::vector<std::string> files;
  };
  const Run runs[] = {
      {With(With({"map.dat"}, kFourRadii),
            {"--null", "torus", "--nsim", "39", "--seed", "7", "-o", "t.csv", "--curves", "c.csv", "--graph", "g.env"}),
       {"t.csv", "c.csv", "g.env"}},
      {With(With({"map.dat"}, kFourRadii), {"--null", "torus:2", "--statistic", "combined", "--test", "qdir",
                                            "--alternative", "less", "--nsim", "39", "-o", "t.csv", "--curves",
                                            "c.csv"}),
       {"t.csv", "c.csv"}},
  };
  for (const Run& run : runs) {
    std::vector<std::string> outputs;
    for (const char* threads : {"1", "4"}) {
      const ProgramResult r = KalvorTest(folder_, With(run.args, {"--threads", threads}));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");  // no progress bar off a terminal
      std::string all = r.out;
      for (const std::string& file : run.files) all += "\f" + r.files.at(file);
      outputs.push_back(all);
      // Nothing but the map and the outputs in the folder: no temporary.
      EXPECT_EQ(r.files.size(), run.files.size() + 1);
      for (const std::string& file : run.files) std::filesystem::remove(folder_.Path(file));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
  }
}

// The observed column of the table is kalvor's Delta MCI for the same map
// and radii, read from the graph data file of a kalvor run.
TEST_F(ProgramTest, ObservedColumnIsKalvorsDeltaMci) {
  folder_.Write("SAMP.ST$", "0 1 7 0.02 0.2 0.012\r\n1\r\ncheck\r\nmap.dat\r\nrank.dat\r\ngraph.dat\r\nreport.txt\r\n");
  const ProgramResult kalvor = RunProgram({KALVOR_PROGRAM, {}, folder_.path()});
  ASSERT_EQ(kalvor.status, 0);
  const std::vector<std::string_view> graph = suite::SplitLines(kalvor.files.at("graph.dat"));

  const ProgramResult r = KalvorTest(
      folder_, {"map.dat", "--radius", "0.02", "--max", "0.2", "--step", "0.012", "--nsim", "39", "-o", "table.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string_view> table = suite::SplitLines(r.files.at("table.csv"));
  ASSERT_EQ(table.size(), 17u);
  for (std::size_t s = 1; s < table.size(); ++s) {
    // statistic, radius, observed, ...
    const std::string_view row = table[s];
    const std::size_t first = row.find(','), second = row.find(',', first + 1), third = row.find(',', second + 1);
    EXPECT_EQ(row.substr(0, first), "delta");
    const std::string_view radius = row.substr(first + 1, second - first - 1);
    const std::string_view observed = row.substr(second + 1, third - second - 1);
    float r_value = 0.0f;
    double value = 0.0;
    ASSERT_EQ(std::from_chars(radius.data(), radius.data() + radius.size(), r_value).ec, std::errc()) << row;
    ASSERT_EQ(std::from_chars(observed.data(), observed.data() + observed.size(), value).ec, std::errc()) << row;
    // Read as a double, the value is exactly a single-precision number.
    ASSERT_EQ(static_cast<double>(static_cast<float>(value)), value) << row;
    EXPECT_EQ(io::FormatFixed(static_cast<float>(value), 14, 4), graph.at(s - 1).substr(61, 14)) << "stage " << s;
    EXPECT_EQ(io::FormatFixed(r_value, 9, 2), graph.at(s - 1).substr(6, 9));
  }
}

TEST_F(ProgramTest, MethodsParagraphOfTheRunItWouldMakeWritingNothing) {
  const ProgramResult r = KalvorTest(folder_, With({"map.dat"}, With(kFourRadii, {"--null", "labels", "--test", "rank",
                                                                                  "--nsim", "199", "--seed", "7",
                                                                                  "--methods", "-o", "t.csv"})));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one paragraph: " << r.out;
  for (const char* said : {"294 plants of 2 species in the rectangle", "(map.dat) with kalvor-test ",
                           "r = 0.05 to 0.2 by 0.05 (4 radii)", "extreme rank test", "N = 199 maps",
                           "the labels null model", "seed 7 and level 0.05"}) {
    EXPECT_NE(r.out.find(said), std::string::npos) << said << " in: " << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.Path("t.csv")));
  // A run that would be refused is refused as the run would be.
  const ProgramResult refused = KalvorTest(folder_, With({"map.dat"}, With(kFourRadii, {"--null", "torus:3", "--methods"})));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kalvor-test: --null torus:3: the map holds no plant of species 3\n");
  EXPECT_EQ(refused.out, "");
}

TEST_F(ProgramTest, RefusesBeforeSimulatingAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<std::string> map = With({"map.dat"}, kFourRadii);
  const Case cases[] = {
      {With({"nomap.dat"}, With(kFourRadii, {"-o", "t.csv"})), 1,
       "kalvor-test: cannot open the point map nomap.dat: No such file or directory\n"},
      // A name that would retitle the terminal is shown escaped.
      {With({"no\x1b]0;x\amap.dat"}, kFourRadii), 1,
       "kalvor-test: cannot open the point map no\\x1b]0;x\\x07map.dat: No such file or directory\n"},
      {With(map, {"-o", "missing/t.csv"}), 1, "kalvor-test: cannot write in the folder missing: No such file or directory\n"},
      {With(map, {"--statistic", "species:3", "-o", "t.csv"}), 1,
       "kalvor-test: --statistic species:3: the map has species 1..2 only\n"},
      {With(map, {"--null", "torus:3", "-o", "t.csv"}), 1, "kalvor-test: --null torus:3: the map holds no plant of species 3\n"},
      {With(map, {"--null", "labels:1,4", "-o", "t.csv"}), 1,
       "kalvor-test: --null labels:1,4: the map holds no plant of species 4\n"},
      {{"map.dat", "--radius", "0.3", "--max", "0.6", "--step", "0.2", "-o", "t.csv"}, 1,
       "kalvor-test: PLOTS TOO LARGE: at radius 0.5 the plots are as wide as the rectangle or wider; choose a "
       "smaller --max\n"},
      // 199 radii: the sums of 0.001 in single precision pass 0.2 before a 200th.
      {{"map.dat", "--radius", "0.001", "--max", "0.2", "--step", "0.001", "--nsim", "99999", "-o", "t.csv"}, 2,
       "kalvor-test: 100000 curves of 199 values are more than kalvor-test keeps (10000000); choose fewer simulations "
       "or radii\n"},
      {With(map, {"--statistic", "combined", "--nsim", "999999", "-o", "t.csv"}), 2,
       "kalvor-test: 1000000 curves of 12 values are more than kalvor-test keeps (10000000); choose fewer simulations "
       "or radii\n"},
      {With(map, {"-o", "t.csv", "--curves", "./t.csv"}), 2, "kalvor-test: t.csv and ./t.csv are the same file\n"},
      {With(map, {"--graph", "./map.dat"}), 2,
       "kalvor-test: --graph ./map.dat is the point map map.dat, which it would write over: refused, nothing was "
       "written\n"},
      // Usage errors found from the arguments alone, before the map is read.
      {With({"nomap.dat"}, With(kFourRadii, {"--alpha", "1e-6", "--nsim", "999999", "-o", "t.csv"})), 2,
       "kalvor-test: --alpha 1e-6 needs at least 1999999 simulations for its pointwise band, more than the 999999 "
       "kalvor-test runs; choose a larger --alpha\nRun with --help for more information.\n"},
      {With({"nomap.dat"}, With(kFourRadii, {"--nsim", "5", "-o", "t.csv"})), 2,
       "kalvor-test: --nsim 5 is too few for --alpha 0.05: at least 39 simulations are needed\n"
       "Run with --help for more information.\n"},
      {{"nomap.dat", "--radius", "0.3", "--max", "0.2", "--step", "0.1", "-o", "t.csv"}, 2,
       "kalvor-test: no stage: --radius 0.3 is above --max 0.2\nRun with --help for more information.\n"},
      {With({"nomap.dat"}, With(kFourRadii, {"--nsim", "abc"})), 2,
       "kalvor-test: --nsim: expected a whole number from 0 to 999999, got abc\nRun with --help for more "
       "information.\n"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = KalvorTest(folder_, c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.files.size(), 1u) << c.message;  // the map alone
  }
  // The map itself is untouched.
  EXPECT_EQ(suite::support::ReadFile(folder_.Path("map.dat")), suite::support::ReadFile(kAmacrine));
}

// Each species in turn as the focal one: the summary says so, and its
// p-value and verdict are Holm's over the species' own tests.
TEST_F(ProgramTest, EachFocalSpeciesIsSummedUpByHolm) {
  const ProgramResult r = KalvorTest(folder_, {"map.dat", "--radius", "0.05", "--max", "0.15", "--step", "0.05",
                                               "--null", "focal", "--statistic", "species:all", "--nsim", "39",
                                               "--species-table", "s.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* said :
       {"\nNull model   focal: each tested species in turn placed anew at random, every other plant kept, on "
        "simulated maps of its own: tests the association of each species with the others\n",
        "\nSimulations  39 of each tested species, seed 1 (each species its own streams under it)\n",
        "\nTest         ERL (extreme rank length), two-sided, each species' curve against its own simulated maps, at "
        "level 0.05; the family by Holm (no envelope of the family: its curves come from different maps)\n",
        " (Holm: the smallest adjusted p of the 2 species, at most 2 times the smallest p)\n",
        "\nVerdict      ", " by Holm (each species from simulations of its own: no envelope of the family, p_family NA)"})
    EXPECT_NE(r.out.find(said), std::string::npos) << said << "\nin:\n" << r.out;
  for (const char* absent : {"\nMC error", "\nPointwise", "\nOther tests"})
    EXPECT_EQ(r.out.find(absent), std::string::npos) << absent;
  EXPECT_NE(r.files.at("s.csv").find(",tested,"), std::string::npos);
}

TEST_F(ProgramTest, LimitMessagesOfKalvorsReader) {
  folder_.Write("bad.dat", "0 1 0 1\r\n1 .5 .5\r\n120 .2 .2\r\n");
  const ProgramResult r = KalvorTest(folder_, {"bad.dat", "--radius", "0.1", "--max", "0.2", "--step", "0.1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kalvor-test: bad.dat: ID.VALUE OF SPECIES EXCEEDS LIMIT\n");
  // Numbers in every form kalvor reads: D exponents, repeat counts, bases.
  folder_.Write("forms.dat", "0 1D0 0 1\r\n1 .5D0 .5\r\n2 .25 2.5E-1\r\n2*1 .75 .75\r\n16#2 .3 .6\r\n");
  const ProgramResult forms =
      KalvorTest(folder_, {"forms.dat", "--radius", "0.1", "--max", "0.2", "--step", "0.1", "--nsim", "39"});
  EXPECT_EQ(forms.status, 0) << forms.err;
  EXPECT_NE(forms.out.find("forms.dat: 4 individuals, 2 species, rectangle 0..1 x 0..1\n"), std::string::npos)
      << forms.out;
}

// A test that cannot tell the observed map from the simulated ones is
// refused or said to have no information, never reported as a result.
TEST_F(ProgramTest, MapsWithoutInformationAreRefusedOrFlagged) {
  std::string one_species = "0 1 0 1\n", one_point = "0 1 0 1\n";
  for (int i = 0; i < 30; ++i) {
    one_species += "1 ." + std::to_string(10 + 2 * i) + " ." + std::to_string(80 - 2 * i) + "\n";
    one_point += std::to_string(1 + i % 2) + " .5 .5\n";
  }
  folder_.Write("one.dat", one_species);
  folder_.Write("point.dat", one_point);
  const std::vector<std::string> radii = {"--radius", "0.05", "--max", "0.15", "--step", "0.05", "--nsim", "39"};
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string out;  // part of the summary
  };
  const Case cases[] = {
      {With({"one.dat", "--null", "labels"}, radii), 1,
       "kalvor-test: --null labels needs two species or more: the map holds one, and every permutation of it gives "
       "the same curve\n",
       ""},
      {With({"one.dat", "--null", "torus"}, radii), 1,
       "kalvor-test: --null torus needs two species or more: the map holds one, and every shift of it gives the same "
       "curve\n",
       ""},
      {With({"one.dat", "--null", "focal", "--statistic", "species:all"}, radii), 1,
       "kalvor-test: --null focal needs two species or more: the map holds one, and each species is placed against "
       "the others\n",
       ""},
      // csr with one species in sub mode: Delta MCI is 0 on every map.
      {With({"one.dat", "--null", "csr", "--curves", "c.csv", "-o", "t.csv"}, radii), 3,
       "kalvor-test: the test has no information: every curve takes the same value at every radius of the test\n",
       "Verdict      no information: at every radius of the test all 40 curves take one value"},
      // Every plant at one point: permuting the labels changes nothing.
      {With({"point.dat", "--null", "labels"}, radii), 3,
       "kalvor-test: the test has no information: every curve takes the same value at every radius of the test\n",
       "Ties         every curve takes one value at 0.05 0.1 0.15\n"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = KalvorTest(folder_, c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("p-value"), std::string::npos) << r.out;
  }
  // With no information the curves are written, the envelopes not.
  const ProgramResult r = KalvorTest(folder_, With({"one.dat", "--null", "csr", "--curves", "c.csv", "-o", "t.csv"}, radii));
  EXPECT_EQ(r.files.count("c.csv"), 1u);
  EXPECT_EQ(r.files.count("t.csv"), 0u);
}

TEST_F(ProgramTest, PlantsOutsideTheRectangleAreCountedAndRefusedForCsrAndTorus) {
  std::string text = "0 1 0 1\n";
  for (int i = 0; i < 40; ++i) text += std::to_string(1 + i % 2) + " ." + std::to_string(12 + 2 * i) + " .5\n";
  text += "1 1.2 .5\n2 .5 -0.01\n";
  folder_.Write("out.dat", text);
  const std::vector<std::string> args = {"out.dat", "--radius", "0.05", "--max", "0.15", "--step", "0.05", "--nsim", "39"};
  for (const char* null : {"csr", "torus"}) {
    const ProgramResult refused = KalvorTest(folder_, With(args, {"--null", null}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "kalvor-test: out.dat: 2 of 42 plants lie outside the rectangle, and --null " +
                               std::string(null) +
                               " puts every simulated plant inside, so the test would find that difference alone; "
                               "correct the map, use --null labels, or go on with --allow-outside\n");
    const ProgramResult allowed = KalvorTest(folder_, With(args, {"--null", null, "--allow-outside"}));
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_EQ(allowed.err, "kalvor-test: warning: 2 plants lie outside the rectangle (--allow-outside)\n");
    EXPECT_NE(allowed.out.find("Outside      2 plants lie outside the rectangle, and " + std::string(null) +
                               " puts every simulated one inside (--allow-outside): the test compares unlike maps\n"),
              std::string::npos)
        << allowed.out;
  }
  // The labels model keeps the positions: nothing to say.
  const ProgramResult labels = KalvorTest(folder_, With(args, {"--null", "labels"}));
  EXPECT_EQ(labels.status, 0) << labels.err;
  EXPECT_EQ(labels.err, "");
  // torus:1 moves species 1 only: its one plant outside counts.
  const ProgramResult one = KalvorTest(folder_, With(args, {"--null", "torus:1"}));
  EXPECT_EQ(one.status, 1);
  EXPECT_NE(one.err.find("out.dat: 1 of 42 plants lie outside"), std::string::npos) << one.err;
}

// Ten plants near the centre and plots of radius 0.45: a simulated map
// mostly has no plot centre at that radius, and nearly always some at 0.1.
TEST_F(ProgramTest, SimulationsWithAnUndefinedStageAreDroppedOrStopTheRun) {
  std::string few = "0 1 0 1\n";
  for (int i = 0; i < 10; ++i)
    few += std::to_string(1 + i % 2) + " " + std::to_string(0.5 + 0.004 * i) + " " + std::to_string(0.5 - 0.003 * i) + "\n";
  folder_.Write("few.dat", few);
  const std::vector<std::string> args = {"few.dat", "--radius", "0.1", "--max", "0.46", "--step", "0.35",
                                         "--nsim", "39", "--curves", "c.csv"};
  const ProgramResult dropped = KalvorTest(folder_, With(args, {"-o", "t.csv"}));
  ASSERT_EQ(dropped.status, 0) << dropped.err;
  EXPECT_NE(dropped.out.find("simulated maps have a radius without a plot of nonzero probability (no plant far enough "
                             "from the edges to be a plot centre, or only plots of probability 0); the test is made "
                             "where every curve is defined, without 0.45\n"),
            std::string::npos)
      << dropped.out;
  // The curves file holds both radii, NA where undefined, and marks the one
  // tested; the table holds the tested one.
  const std::vector<std::string_view> curves = suite::SplitLines(dropped.files.at("c.csv"));
  ASSERT_EQ(curves.size(), 3u);
  EXPECT_TRUE(curves[1].starts_with("delta,0.1,1,")) << curves[1];
  EXPECT_TRUE(curves[2].starts_with("delta,0.45,0,")) << curves[2];
  EXPECT_NE(curves[2].find(",NA"), std::string::npos);
  EXPECT_EQ(suite::SplitLines(dropped.files.at("t.csv")).size(), 2u);

  const ProgramResult stopped = KalvorTest(folder_, With(args, {"--undefined", "stop", "-o", "t2.csv"}));
  EXPECT_EQ(stopped.status, 1);
  EXPECT_TRUE(stopped.err.starts_with("kalvor-test: simulated map ")) << stopped.err;
  EXPECT_NE(stopped.err.find(" has no plot centre at radius 0.45 (no plant lies at least 0.45 from every edge), so "
                             "Delta MCI is undefined there: stopped (--undefined stop); c.csv holds the curves of "
                             "simulations 1 to "),
            std::string::npos)
      << stopped.err;
  EXPECT_EQ(stopped.out, "");
  EXPECT_EQ(stopped.files.count("t2.csv"), 0u);
  // The curves up to the one that stopped the run.
  const std::string header(suite::SplitLines(stopped.files.at("c.csv"))[0]);
  const std::string last = stopped.err.substr(stopped.err.rfind(' ') + 1, stopped.err.size() - stopped.err.rfind(' ') - 2);
  EXPECT_TRUE(header.ends_with(",sim_" + last)) << header;
}

TEST_F(ProgramTest, ProgressBarForcedOnOrOff) {
  const std::vector<std::string> args = With(With({"map.dat"}, kFourRadii), {"--nsim", "39"});
  const ProgramResult on = KalvorTest(folder_, With(args, {"--progress"}));
  ASSERT_EQ(on.status, 0) << on.err;
  // Off a terminal: whole lines, the last one at the end of the run.
  EXPECT_TRUE(on.err.ends_with("39/39 simulations\n") || on.err.find(" 39/39 simulations  ") != std::string::npos)
      << on.err;
  EXPECT_EQ(on.err.find('\r'), std::string::npos);
  EXPECT_EQ(KalvorTest(folder_, With(args, {"--quiet"})).err, "");
  EXPECT_EQ(KalvorTest(folder_, args).err, "");
}

// The road of a user: kalvor-test writes the envelope file, kalvor-plot
// draws it and says the same verdict.
TEST_F(ProgramTest, KalvorPlotDrawsTheEnvelopeFile) {
  const ProgramResult test = KalvorTest(folder_, {"map.dat", "--radius", "0.04", "--max", "0.2", "--step", "0.04",
                                                  "--null", "labels", "--nsim", "99", "--graph", "labels.env"});
  ASSERT_EQ(test.status, 0) << test.err;
  EXPECT_NE(test.out.find("Verdict      rejected at level 0.05: Delta MCI departs from the labels null model "
                          "(p = 0.01) at 2 of 5 radii.\n"),
            std::string::npos)
      << test.out;
  EXPECT_NE(test.out.find("Pointwise    outside the pointwise band (level 0.04) at "), std::string::npos) << test.out;
  const ProgramResult plot = RunProgram({KALVOR_PLOT_PROGRAM, {"labels.env", "-o", "labels.svg"}, folder_.path()});
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.out,
            "ERL test of Delta MCI against the labels null model: p = 0.01 (99 simulations), rejected at level 0.05; "
            "outside the global envelope at 2 of 5 radii: 0.04 (above) 0.08 (below)\nwrote labels.svg\n");
  EXPECT_TRUE(plot.files.at("labels.svg").starts_with("<?xml"));
  // A one-sided envelope is drawn too: its open side at the lowest curve.
  const ProgramResult greater = KalvorTest(folder_, {"map.dat", "--radius", "0.04", "--max", "0.2", "--step", "0.04",
                                                     "--alternative", "greater", "--test", "st", "--nsim", "39",
                                                     "--graph", "greater.env"});
  ASSERT_EQ(greater.status, 0) << greater.err;
  const ProgramResult drawn = RunProgram({KALVOR_PLOT_PROGRAM, {"greater.env", "-o", "greater.svg"}, folder_.path()});
  EXPECT_EQ(drawn.status, 0) << drawn.err;
}

// --nsim 0: the observed curve of a test's run, in the summary and every
// file, and nothing tested; the null model plays no part (a one-species
// map under labels is no refusal), and kalvor-plot draws the curve alone.
TEST_F(ProgramTest, NoSimulationGivesTheObservedCurveAlone) {
  const ProgramResult run = KalvorTest(folder_, With(With({"map.dat"}, kFourRadii), {"--nsim", "39", "--curves", "c39.csv"}));
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> observed;  // the observed column of the test's curves
  for (const std::string_view row : suite::SplitLines(run.files.at("c39.csv")))
    if (row.starts_with("delta,")) {
      std::string_view rest = row;
      for (int field = 0; field < 3; ++field) rest.remove_prefix(rest.find(',') + 1);
      observed.emplace_back(rest.substr(0, rest.find(',')));
    }
  ASSERT_EQ(observed.size(), 4u);

  const ProgramResult alone = KalvorTest(folder_, With(With({"map.dat"}, kFourRadii),
                                                       {"--nsim", "0", "-o", "t.csv", "--curves", "c.csv", "--graph",
                                                        "g.env"}));
  ASSERT_EQ(alone.status, 0) << alone.err;
  const char* radii[] = {"0.05", "0.1", "0.15", "0.2"};
  std::string summary, table = "statistic,radius,observed\n", curves = "statistic,radius,in_test,observed\n",
                       graph = "";
  for (std::size_t s = 0; s < 4; ++s) {
    summary += std::string(s == 0 ? "Observed     r = " : "             r = ") + radii[s] + ": " + observed[s] + "\n";
    table += std::string("delta,") + radii[s] + "," + observed[s] + "\n";
    curves += std::string("delta,") + radii[s] + ",1," + observed[s] + "\n";
    graph += std::string(radii[s]) + " " + observed[s] + " NA NA NA NA NA 0\n";
  }
  EXPECT_TRUE(alone.out.starts_with("kalvor-test: observed curve of Delta MCI, with no simulation and no test\n"))
      << alone.out;
  EXPECT_TRUE(alone.out.ends_with(
      "Simulations  0 (--nsim 0): the observed curve alone; no null model is simulated and nothing is tested\n" +
      summary))
      << alone.out;
  EXPECT_EQ(alone.files.at("t.csv"), table);
  EXPECT_EQ(alone.files.at("c.csv"), curves);
  EXPECT_EQ(alone.files.at("g.env"),
            "# kalvor-test envelope 1\n# map: map.dat\n# statistic: Delta MCI\n# mode: sub\n# null: none\n"
            "# simulations: 0\nradius observed central pointwise_low pointwise_high global_low global_high exit\n" +
                graph);
  const ProgramResult plot = RunProgram({KALVOR_PLOT_PROGRAM, {"g.env", "-o", "g.svg"}, folder_.path()});
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.out, "observed curve of Delta MCI alone: no simulation, no test; 4 radii\nwrote g.svg\n");

  folder_.Write("one.dat", "0 1 0 1\n1 0.5 0.5\n1 0.52 0.5\n1 0.5 0.53\n0\n");
  const ProgramResult one = KalvorTest(folder_, With(With({"one.dat"}, kFourRadii), {"--null", "labels", "--nsim", "0"}));
  EXPECT_EQ(one.status, 0) << one.err;
}

// An endless map under a memory limit: the reader keeps reading in bounded
// memory (still at it when stopped after three seconds, where reading all
// of it would pass the limit within one) or ends with an error, never with
// an abort or a signal.
TEST(Program, EndlessMapUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  ProgramResult r;
  try {
    r = RunProgram({"timeout", {"3", "prlimit", "--as=536870912", "--", KALVOR_TEST_PROGRAM, "/dev/zero", "--radius",
                                "0.1", "--max", "0.2", "--step", "0.1", "--nsim", "39"}});
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "timeout or prlimit is not installed";
  }
  if (r.status == 127 || r.err.find("prlimit") != std::string::npos) GTEST_SKIP() << r.err;
  EXPECT_TRUE(r.status == 1 || r.status == 124) << r.status << " " << r.err;  // 124: still reading at the end
  if (r.status == 1) {
    EXPECT_TRUE(r.err == "kalvor-test: out of memory\n" || r.err.starts_with("kalvor-test: cannot read the point map"))
        << r.err;
  }
}

TEST(Program, HelpVersionAndManualPage) {
  const ProgramResult version = RunProgram({KALVOR_TEST_PROGRAM, {"--version"}});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("kalvor-test ") + SUITE_VERSION + "\n");
  const ProgramResult help = RunProgram({KALVOR_TEST_PROGRAM, {"--help"}});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: kalvor-test"), std::string::npos);
  EXPECT_EQ(help.err, "");

  bool man = false;
  try {
    man = RunProgram({"man", {"--version"}}).status == 0;
  } catch (const std::runtime_error&) {
  }
  if (!man) GTEST_SKIP() << "man is not installed";
  const ProgramResult page = RunProgram({"man",
                                         {"--warnings", "-E", "UTF-8", "-l", std::string(SUITE_MAN_DIR) + "/kalvor-test.1"},
                                         {},
                                         {},
                                         {"MANPAGER=cat", "PAGER=cat", "MANWIDTH=80", "MAN_KEEP_FORMATTING="}});
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.err, "");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "NULL MODELS", "TESTS", "OUTPUT", "FILES",
                              "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
    EXPECT_NE(page.out.find(std::string("\n") + section + "\n"), std::string::npos) << "lacks " << section;
}

}  // namespace
}  // namespace kalvor::ktest
