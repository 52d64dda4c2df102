#include "tools/ktest/report.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "tools/ktest/progress.h"
#include "inference/test_support.h"

namespace kalvor::ktest {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FormatNumber, ShortestTextThatReadsBackAsTheSameDouble) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      // A single-precision value (a curve value as kalvor stores it) is
      // written as the double it is, not as its shortest single text.
      {static_cast<float>(0.032), "0.03200000151991844"},
      {static_cast<float>(-0.25), "-0.25"},
      {0.1, "0.1"},
      {0.0004, "0.0004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e-7, "1e-07"},
      {123456789012.0, "1.23456789012e+11"},
      {std::numeric_limits<double>::infinity(), "Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {kNaN, "NA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatNumber(c.value), c.text) << c.value;
    double back = 0;
    const std::string text = FormatNumber(c.value);
    if (std::isfinite(c.value)) {
      std::from_chars(text.data(), text.data() + text.size(), back);
      EXPECT_EQ(back, c.value) << text;
    }
  }
  // Radii: the shortest text of the single-precision radius.
  EXPECT_EQ(FormatRadius(0.032000000104308128), "0.032");
  EXPECT_EQ(FormatRadius(0.15000000000000002), "0.15");
  EXPECT_EQ(FormatP(1.0 / 2500), "0.0004");
  EXPECT_EQ(FormatP(0.05), "0.05");
  EXPECT_EQ(FormatP(1.0 / 3.0), "0.3333");
  EXPECT_EQ(FormatP(1.0), "1");
}

TEST(ProgressLine, BarCountRateAndTimeLeft) {
  EXPECT_EQ(ProgressLine(0, 100, 0.0), "[........................]  0/100 simulations");
  EXPECT_EQ(ProgressLine(25, 100, 5.0), "[######..................]  25/100 simulations  5.0/s  0:15 left");
  EXPECT_EQ(ProgressLine(100, 100, 20.0), "[########################]  100/100 simulations  5.0/s  0:00 left");
  EXPECT_EQ(ProgressLine(1, 2500, 2.0), "[........................]  1/2500 simulations  0.5/s  1:23:18 left");
}

// A hand-made result: three radii, four simulations.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map_ = testing_support::EmptyMap(0.0f, 1.0f, 0.0f, 2.0f);
    testing_support::AddPlant(*map_, 1, 0.5f, 0.5f);
    testing_support::AddPlant(*map_, 2, 0.5f, 1.5f);
    config_.map_path = "plot7.dat";
    config_.nsim = 4;
    config_.seed = 42;
    config_.alpha = 0.4;
    config_.null_model = NullModel::kTorus;
    SetCurves({{0.5f, 0.2f, -1.0f}, {0.0f, 0.1f, 0.0f}, {0.1f, 0.0f, 0.1f}, {0.2f, 0.4f, 0.2f}, {0.3f, 0.3f, 0.3f}},
              {{Statistic::Kind::kDelta, 0}});
  }

  // Curve c's values, part after part, and the test at every point.
  void SetCurves(const std::vector<std::vector<double>>& rows, std::vector<Statistic> parts) {
    curves_ = std::make_unique<CurveSet>(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()) - 1);
    for (std::size_t c = 0; c < rows.size(); ++c)
      for (std::size_t r = 0; r < rows[c].size(); ++r) curves_->curve(static_cast<int>(c))[r] = rows[c][r];
    report_.config = &config_;
    report_.map = {map_->n, map_->nsp, "rectangle 0..1 x 0..2", {}};
    report_.parts = std::move(parts);
    report_.radii.clear();
    const int stages = static_cast<int>(rows[0].size() / report_.parts.size());
    for (int s = 1; s <= stages; ++s) report_.radii.push_back(0.05 * s);
    report_.curves = curves_.get();
    Retest();
  }

  void Retest() {
    std::vector<char> wanted(static_cast<std::size_t>(curves_->points()));
    for (int p = 0; p < curves_->points(); ++p) wanted[p] = config_.InTest(report_.radii[p % report_.stages()]);
    std::vector<int> part_of(static_cast<std::size_t>(curves_->points()));
    for (int p = 0; p < curves_->points(); ++p) part_of[p] = p / report_.stages();
    report_.results = TestCurves(*curves_, wanted, config_.alpha, config_.alternative, part_of, config_.combination);
    report_.results.fdr = FdrEnvelopeOf(report_.results.tested, config_.alpha, config_.alternative);
  }

  std::unique_ptr<model::PointMap> map_;
  TestConfig config_;
  std::unique_ptr<CurveSet> curves_;
  TestReport report_;
};

// Worked by hand: the observed curve (0.5, 0.2, -1) is the largest at the
// first radius and the smallest at the third, each simulated curve extreme
// at one radius only. Folded ranks sorted: c0 (1,1,3), c1 = c4 (1,2,2),
// c2 = c3 (1,2,3): ERL p = 1/5. At level 0.4 two curves may lie below the
// critical measure 3: the envelope spans the four simulated curves. MAD:
// central curve the mean of all five (0.22, 0.2, -0.08), largest
// deviations 0.92, 0.22, 0.2, 0.28, 0.38: p = 1/5. Pointwise at 0.4: k = 1,
// the simulated minimum and maximum, at level 2/5.
TEST_F(ReportTest, SummaryTableCurvesAndEnvelopeFile) {
  EXPECT_DOUBLE_EQ(report_.chosen().p, 0.2);
  EXPECT_EQ(SummaryText(report_),
            "kalvor-test: global envelope test of Delta MCI\n"
            "Point map    plot7.dat: 2 individuals, 2 species, rectangle 0..1 x 0..2\n"
            "Species      numbered 1 to 2 as in the point map\n"
            "Radii        3 stages from 0.05 to 0.15, sub mode\n"
            "Null model   torus: each species shifted as a whole around the rectangle: keeps every species' own "
            "pattern, tests only the association between species\n"
            "Simulations  4, seed 42\n"
            "Test         ERL (extreme rank length), two-sided, global envelope at level 0.4\n"
            "p-value      0.2 (1 of 5 curves at least as extreme, the observed one included)\n"
            "MC error     none at the floor: no simulated curve is as extreme as the observed one, and p = "
            "1/(N+1) = 0.2 is the smallest 4 simulations can give; the p of unlimited simulations is below 0.527 "
            "(upper 95% bound, 1 - 0.05^(1/N))\n"
            "Other tests  extreme rank: p = 0 to 1, se 0\n"
            "             MAD (maximum absolute deviation): p = 0.2, at the floor, below 0.527 at 95%\n"
            "             studentised MAD: p = 0.2, at the floor, below 0.527 at 95%\n"
            "             directional quantile MAD: p = 0.2, at the floor, below 0.527 at 95%\n"
            "             DCLF (integrated squared deviation): p = 0.2, at the floor, below 0.527 at 95%\n"
            "Exits        above the envelope at 0.05; below the envelope at 0.15\n"
            "Pointwise    outside the pointwise band (level 0.4) at 2 of 3 radii (no test over the whole curve)\n"
            // By hand: no whole index meets 0.4 (3 * 2 * 1 / 4 / 2 = 0.75), the widened rank-1 envelope at
            // 0.00375 + 70 * 0.0075 does; pi0 = 1 / (3 (1 - 2 * 0.52875 / 4)); then 1 + 3/17 at 0.4 / pi0.
            "FDR envelope IATSE at level 0.4: 2 of 3 radii outside, their expected share of false discoveries at "
            "most 0.4 (index 1.176 of the simulations' rank envelopes, pi0 0.4531); above at 0.05; below at 0.15\n"
            "Verdict      rejected at level 0.4: Delta MCI departs from the torus null model (p = 0.2) at 2 of 3 "
            "radii.\n");
  const std::string table = TableCsv(report_);
  EXPECT_TRUE(table.starts_with(
      "statistic,radius,observed,central,pointwise_low,pointwise_high,pointwise_exit,erl_low,erl_high,erl_exit,"
      "rank_low,rank_high,rank_exit,mad_low,mad_high,mad_exit,st_low,st_high,st_exit,qdir_low,qdir_high,qdir_exit,"
      "fdr_low,fdr_high,fdr_exit\n"
      "delta,0.05,0.5,0.22000000327825547,0,0.30000001192092896,1,0,0.30000001192092896,1,0,0.5,0,"))
      << table;
  // The FDR envelope's exits close every row: above, inside, below.
  EXPECT_NE(table.find(",1\ndelta,0.1,"), std::string::npos) << table;
  EXPECT_NE(table.find(",0\ndelta,0.15,"), std::string::npos) << table;
  EXPECT_TRUE(table.ends_with(",-1\n")) << table;
  EXPECT_EQ(CurvesCsv(report_, 4),
            "statistic,radius,in_test,observed,sim_1,sim_2,sim_3,sim_4\n"
            "delta,0.05,1,0.5,0,0.10000000149011612,0.20000000298023224,0.30000001192092896\n"
            "delta,0.1,1,0.20000000298023224,0.10000000149011612,0,0.4000000059604645,0.30000001192092896\n"
            "delta,0.15,1,-1,0,0.10000000149011612,0.20000000298023224,0.30000001192092896\n");
  EXPECT_EQ(EnvelopeFileText(report_),
            "# kalvor-test envelope 1\n"
            "# map: plot7.dat\n"
            "# statistic: Delta MCI\n"
            "# mode: sub\n"
            "# null: torus\n"
            "# test: erl\n"
            "# alternative: two.sided\n"
            "# simulations: 4\n"
            "# seed: 42\n"
            "# alpha: 0.4\n"
            "# p: 0.2\n"
            "# standard error: NA\n"
            "# upper 95% bound on p: 0.5271291954984121\n"
            "# pointwise level: 0.4\n"
            "# verdict: rejected\n"
            "radius observed central pointwise_low pointwise_high global_low global_high exit\n"
            "0.05 0.5 0.22000000327825547 0 0.30000001192092896 0 0.30000001192092896 1\n"
            "0.1 0.20000000298023224 0.20000000447034835 0 0.4000000059604645 0 0.4000000059604645 0\n"
            "0.15 -1 -0.07999999672174454 0 0.30000001192092896 0 0.30000001192092896 -1\n");
}

// A composite run's table: every test's plain and corrected p after the
// columns a plain run writes, on every row (the rank test's p the
// conservative end of its interval, as the summary gives it).
TEST_F(ReportTest, TheTableOfACompositeRunEndsWithThePlainAndCorrectedP) {
  report_.composite = {0.25, 0.5, 0.75, 1, 0.125, 0.375};
  const std::string table = TableCsv(report_);
  const std::string plain_columns =
      "rank_low,rank_high,rank_exit,mad_low,mad_high,mad_exit,st_low,st_high,st_exit,qdir_low,qdir_high,qdir_exit,"
      "fdr_low,fdr_high,fdr_exit";
  EXPECT_TRUE(table.starts_with(
      "statistic,radius,observed,central,pointwise_low,pointwise_high,pointwise_exit,erl_low,erl_high,erl_exit," +
      plain_columns + ",erl_p,erl_p_corrected,rank_p,rank_p_corrected,mad_p,mad_p_corrected,st_p,st_p_corrected,"
      "qdir_p,qdir_p_corrected,dclf_p,dclf_p_corrected\n"))
      << table;
  for (const char* row : {"delta,0.05,", "delta,0.1,", "delta,0.15,"}) {
    const std::size_t at = table.find(row);
    ASSERT_NE(at, std::string::npos) << row;
    const std::string line = table.substr(at, table.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with(",0.2,0.25,1,0.5,0.2,0.75,0.2,1,0.2,0.125,0.2,0.375")) << line;
  }
}

TEST_F(ReportTest, RejectedOnTheEnvelopesEdgeThroughTies) {
  // The tied curves of the ERL hand-worked case: p = 0.2 at level 0.2, the
  // observed curve (0, 3) on the envelope's edge at both radii.
  config_.alpha = 0.2;
  SetCurves({{0, 3}, {3, 0}, {3, 3}, {0, 2}, {3, 0}}, {{Statistic::Kind::kDelta, 0}});
  const std::string summary = SummaryText(report_);
  EXPECT_NE(summary.find("Exits        none strictly; on the envelope's edge (tied values) at 0.05 0.1\n"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("Verdict      rejected at level 0.2: Delta MCI departs from the torus null model (p = 0.2).\n"),
            std::string::npos)
      << summary;
}

TEST_F(ReportTest, NotRejectedTheMadEnvelopeAndOneSidedEdges) {
  config_.alpha = 0.1;
  config_.test = TestKind::kMad;
  config_.statistic = {Statistic::Kind::kSpecies, 2};
  config_.ifsub = 0;
  Retest();
  const std::string summary = SummaryText(report_);
  EXPECT_NE(summary.find("kalvor-test: global envelope test of contribution of species 2 to Delta MCI\n"),
            std::string::npos);
  EXPECT_NE(summary.find("3 stages from 0.05 to 0.15, full mode\n"), std::string::npos);
  EXPECT_NE(summary.find("Test         MAD (maximum absolute deviation), two-sided, global envelope"), std::string::npos);
  EXPECT_NE(summary.find("MC error     none at the floor: "), std::string::npos) << summary;
  EXPECT_NE(summary.find("Other tests  ERL (extreme rank length): p = 0.2, at the floor, below 0.527 at 95%\n"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("Exits        none\n"), std::string::npos);
  EXPECT_NE(summary.find("Verdict      not rejected at level 0.1: contribution of species 2 to Delta MCI is "
                         "consistent with the torus null model (p = 0.2).\n"),
            std::string::npos)
      << summary;
  // At level 0.1 no curve may exceed u: u is the largest deviation (the
  // observed one, 0.92).
  EXPECT_NEAR(report_.chosen().high[2] - report_.results.central()[2], 0.92, 1e-6);
  EXPECT_NE(EnvelopeFileText(report_).find("# test: mad\n"), std::string::npos);

  // Greater: the envelope is open below. The table says so; the envelope
  // file draws the open edge at the lowest curve.
  config_.alternative = Alternative::kGreater;
  config_.test = TestKind::kErl;
  config_.alpha = 0.4;
  Retest();
  EXPECT_NE(SummaryText(report_).find("one-sided, greater (the observed curve above the simulated ones)"),
            std::string::npos);
  const std::string table = TableCsv(report_);
  EXPECT_NE(table.find("\ndelta,0.05,0.5,0.22000000327825547,-Inf,0.20000000298023224,1,-Inf,0.5,0,"),
            std::string::npos)
      << table;
  const std::string file = EnvelopeFileText(report_);
  EXPECT_NE(file.find("# alternative: greater\n"), std::string::npos);
  EXPECT_NE(file.find("\n0.15 -1 -0.07999999672174454 -1 0.20000000298023224 -1 0.10000000149011612 0\n"),
            std::string::npos)
      << file;
}

TEST_F(ReportTest, CombinedCurvesNameTheirPartsAndHowTheyAreTested) {
  config_.statistic = {Statistic::Kind::kCombined, 0};
  config_.alpha = 0.4;
  struct Case {
    Combination combination;
    const char* curves;
    const char* parts;  // the line of the parts' own p-values, "" for none
  };
  const Case cases[] = {
      {Combination::kTwoStep,
       "Curves       Delta MCI and the contributions of species 1 to 1, two-step: each tested alone, the curves then "
       "ordered by the extreme rank length of their p-values (--combined one-step: one curve)\n",
       "Parts        p alone: Delta MCI 0.2, species 1 0.4\n"},
      {Combination::kOneStep,
       "Curves       Delta MCI and the contributions of species 1 to 1, one-step: one after the other, tested as one "
       "curve\n",
       ""},
  };
  for (const Case& c : cases) {
    config_.combination = c.combination;
    // Delta MCI and species 1 at two radii: the observed curve leaves at the
    // first radius of Delta MCI and the second of species 1.
    SetCurves({{9, 0, 0, -9}, {0, 1, 2, 0}, {1, 0, 0, 1}, {2, 2, 1, 2}, {3, 3, 3, 3}},
              {{Statistic::Kind::kDelta, 0}, {Statistic::Kind::kSpecies, 1}});
    const std::string summary = SummaryText(report_);
    EXPECT_NE(summary.find(c.curves), std::string::npos) << summary;
    EXPECT_EQ(summary.find("Parts  ") != std::string::npos, *c.parts != 0) << summary;
    if (*c.parts) {
      EXPECT_NE(summary.find(c.parts), std::string::npos) << summary;
    }
    EXPECT_NE(summary.find("Exits        above the envelope at Delta MCI 0.05; below the envelope at species 1 0.1\n"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find(" at 2 of 4 points.\n"), std::string::npos) << summary;
    const std::string curves = CurvesCsv(report_, 4);
    EXPECT_NE(curves.find("\ndelta,0.1,1,0,1,0,2,3\nspecies:1,0.05,1,0,2,0,1,3\n"), std::string::npos) << curves;
  }
}

TEST_F(ReportTest, TheRankTestIsUndecidedWhereItsPIntervalSpansTheLevel) {
  // Smallest folded ranks of (0.5, 0.2, -1) against the four simulated
  // curves: every curve holds rank 1 somewhere, none lies below the
  // observed one: the interval 0 to 1 spans the level.
  config_.test = TestKind::kRank;
  Retest();
  const std::string summary = SummaryText(report_);
  EXPECT_NE(summary.find("p-value      0 to 1 (the p-interval: 0 of 5 curves more extreme, 5 at least as extreme, "
                         "the observed one included)\n"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("Verdict      undecided at level 0.4: the p-interval 0 to 1 spans the level, as the extreme "
                         "ranks of many curves tie; run at least 2500 simulations, or use --test erl, which breaks "
                         "these ties.\n"),
            std::string::npos)
      << summary;
  EXPECT_NE(EnvelopeFileText(report_).find("# verdict: undecided\n"), std::string::npos);
}

TEST_F(ReportTest, NoInformationTiesAndUndefinedSimulations) {
  // Every curve the same: nothing to test.
  SetCurves({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, {{Statistic::Kind::kDelta, 0}});
  ASSERT_TRUE(report_.results.no_information());
  const std::string none = SummaryText(report_);
  EXPECT_NE(none.find("Ties         every curve takes one value at 0.05 0.1 0.15\n"
                      "Verdict      no information: at every radius of the test all 5 curves take one value, so "
                      "the null model cannot tell the observed map from the simulated ones.\n"),
            std::string::npos)
      << none;
  EXPECT_EQ(none.find("p-value"), std::string::npos);

  // A tie at one radius, an undefined simulation at another, and a test
  // made on the first two radii only.
  config_.test_from = 0.0f;
  config_.test_to = 0.1f;
  report_.undefined_simulations = 1;
  SetCurves({{5, 7, 1}, {1, 7, 2}, {2, 7, kNaN}, {3, 7, 3}, {4, 7, 4}}, {{Statistic::Kind::kDelta, 0}});
  report_.undefined_simulations = 1;
  EXPECT_EQ(report_.results.used, (std::vector<int>{0, 1}));
  const std::string summary = SummaryText(report_);
  EXPECT_NE(summary.find("Radii        3 stages from 0.05 to 0.15, sub mode; tested from 0 to 0.1\n"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("Ties         every curve takes one value at 0.1: no information there\n"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("Undefined    1 of 4 simulated maps have a radius without a plot of nonzero probability (no "
                         "plant far enough from the edges to be a plot centre, or only plots of probability 0), none "
                         "of the test\n"),
            std::string::npos)
      << summary;
  EXPECT_EQ(CurvesCsv(report_, 4),
            "statistic,radius,in_test,observed,sim_1,sim_2,sim_3,sim_4\n"
            "delta,0.05,1,5,1,2,3,4\n"
            "delta,0.1,1,7,7,7,7,7\n"
            "delta,0.15,0,1,2,NA,3,4\n");
  EXPECT_EQ(TableCsv(report_).find("delta,0.15"), std::string::npos);

  config_.test_to = 0.2f;
  Retest();
  EXPECT_NE(SummaryText(report_).find("only plots of probability 0); the test is made where every curve is defined, "
                                      "without 0.15\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kalvor::ktest
