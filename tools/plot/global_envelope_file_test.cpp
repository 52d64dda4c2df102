#include "tools/plot/global_envelope_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/common/text.h"
#include "tools/plot/figure.h"
#include "tools/plot/graph_file.h"

namespace kalvor::plotter {
namespace {

// A real file of kalvor-test: amacrine, labels null model, 99 simulations.
std::string Fixture() { return tools::ReadWholeFile(PLOT_TESTDATA "/amacrine_labels.env"); }

TEST(ReadGlobalEnvelopeFile, ReadsTheTestAndEveryRadius) {
  const GraphFile file = ReadGraphFile(Fixture());
  ASSERT_EQ(file.kind, GraphKind::kGlobalEnvelope);
  const GlobalEnvelopeGraph& g = file.global_envelope;
  EXPECT_EQ(g.statistic, "Delta MCI");
  EXPECT_EQ(g.null_model, "labels");
  EXPECT_EQ(g.test, "erl");
  EXPECT_EQ(g.simulations, 99);
  EXPECT_EQ(g.alpha, 0.05);
  EXPECT_EQ(g.p, 0.01);
  EXPECT_TRUE(g.rejected);
  EXPECT_EQ(g.info.at("map"), "amacrine.dat");
  EXPECT_EQ(g.info.at("seed"), "1");
  EXPECT_EQ(g.info.at("mode"), "sub");
  ASSERT_EQ(g.rows.size(), 5u);
  const GlobalEnvelopeRow& first = g.rows[0];
  EXPECT_EQ(first.radius, 0.04);
  EXPECT_EQ(first.observed, 0.020670192);
  EXPECT_EQ(first.central, -0.07069687929117319);
  EXPECT_EQ(first.pointwise_low, -0.09642071);
  EXPECT_EQ(first.pointwise_high, -0.03783115);
  EXPECT_EQ(first.global_low, -0.11134324);
  EXPECT_EQ(first.global_high, -0.035983946);
  EXPECT_EQ(first.exit, 1);
  EXPECT_EQ(g.rows[1].exit, -1);
  EXPECT_EQ(g.rows[4].radius, 0.2);
  EXPECT_EQ(g.rows[4].exit, 0);
}

TEST(ReadGlobalEnvelopeFile, EveryVerdictReadsAndIsNamed) {
  for (const std::string verdict : {"rejected", "not rejected", "undecided"}) {
    std::string text = Fixture();
    text.replace(text.find("# verdict: rejected"), 19, "# verdict: " + verdict);
    const GlobalEnvelopeGraph g = ReadGlobalEnvelopeFile(text);
    EXPECT_EQ(g.verdict, verdict);
    EXPECT_EQ(g.rejected, verdict == "rejected");
    EXPECT_TRUE(GlobalEnvelopeVerdict(g).ends_with(", " + verdict + " at level 0.05")) << GlobalEnvelopeVerdict(g);
  }
}

TEST(ReadGlobalEnvelopeFile, CarriageReturnsAndUnknownKeysAreTaken) {
  std::string text = Fixture();
  text.insert(text.find("# verdict"), "# engine: fast\n");
  std::string dos;
  for (char c : text) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const GlobalEnvelopeGraph g = ReadGlobalEnvelopeFile(dos);
  EXPECT_EQ(g.info.at("engine"), "fast");
  EXPECT_EQ(g.rows.size(), 5u);
}

// kalvor-test --nsim 0: the observed curve alone, its envelopes NA.
TEST(ReadGlobalEnvelopeFile, TheObservedCurveAlone) {
  const std::string alone =
      "# kalvor-test envelope 1\n# map: tie.csv\n# statistic: Delta MCI\n# mode: sub\n# null: none\n"
      "# simulations: 0\nradius observed central pointwise_low pointwise_high global_low global_high exit\n"
      "1 -0.25 NA NA NA NA NA 0\n2 -0.125 NA NA NA NA NA 0\n";
  const GlobalEnvelopeGraph g = ReadGlobalEnvelopeFile(alone);
  EXPECT_EQ(g.simulations, 0);
  ASSERT_EQ(g.rows.size(), 2u);
  EXPECT_EQ(g.rows[1].observed, -0.125);
  EXPECT_TRUE(std::isnan(g.rows[1].global_high));
  // A file of no simulation that gives a test's outcome contradicts itself.
  std::string claimed = alone;
  claimed.replace(claimed.find("# simulations: 0\n"), 16, "# simulations: 0\n# verdict: rejected");
  try {
    ReadGlobalEnvelopeFile(claimed);
    ADD_FAILURE() << "a verdict without a simulation was taken";
  } catch (const GraphFileError& e) {
    EXPECT_STREQ(e.what(), "simulations: 0 (the observed curve alone), but the file gives the test's verdict");
  }
  // NA stands for no envelope only: in a test's file it is refused.
  std::string test = Fixture();
  test.replace(test.find(" -0.07069687929117319 "), 22, " NA ");
  EXPECT_THROW(ReadGlobalEnvelopeFile(test), GraphFileError);
}

TEST(ReadGlobalEnvelopeFile, RefusesBrokenFilesNamingTheLine) {
  const std::string good = Fixture();
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    std::string text;
    long line;
    std::string message;
  };
  const Case cases[] = {
      {replaced("envelope 1", "envelope 2"), 1, "another version"},
      {replaced("# p: 0.01\n", ""), 11, "\"# p: ...\" is missing"},
      {replaced("# p: 0.01", "# p 0.01"), 10, "\"# key: value\" line was expected"},
      {replaced("# p: 0.01", "# p: one"), 12, "p: \"one\" is not a number"},
      {replaced("# verdict: rejected", "# verdict: maybe"), 12, "none of \"rejected\""},
      {replaced("global_high exit", "global_high"), 12, "header line"},
      {replaced(" 0.020670192 ", " x "), 13, "observed: \"x\" is not a number"},
      {replaced("-0.035983946 1", "-0.035983946"), 13, "8 fields, this one has 7"},
      {replaced("-0.035983946 1", "-0.035983946 2"), 13, "exit: \"2\""},
      {replaced("\n0.08 ", "\n0.01 "), 14, "smaller than the one before"},
      {good.substr(0, good.find("0.04 0.02")), 12, "no radius"},
      {replaced("# simulations: 99", "# simulations: 1e300"), 12, "not a whole number of simulations"},
      {replaced("# simulations: 99", "# simulations: 9.5"), 12, "not a whole number of simulations"},
  };
  for (const Case& c : cases) {
    try {
      ReadGlobalEnvelopeFile(c.text);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const GraphFileError& e) {
      EXPECT_EQ(e.line(), c.line) << c.message << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kalvor::plotter
