#include "tools/ktest/report.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/ktest/progress.h"
#include "tools/ktest/test_support.h"

namespace kalvor::ktest {
namespace {

TEST(FormatNumber, ShortestTextOfTheStoredValue) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {static_cast<float>(0.032), "0.032"},     // a single-precision radius
      {static_cast<float>(-0.1671259), "-0.1671259"},
      {0.1, "0.1"},                              // a double
      {0.0004, "0.0004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {2.5, "2.5"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e-7, "1e-07"},
      {static_cast<float>(123456.7), "123456.7"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value), c.text) << c.value;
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
    const std::vector<std::vector<double>> rows = {
        {0.5f, 0.2f, -1.0f}, {0.0f, 0.1f, 0.0f}, {0.1f, 0.0f, 0.1f}, {0.2f, 0.4f, 0.2f}, {0.3f, 0.3f, 0.3f}};
    curves_ = std::make_unique<CurveSet>(3, 4);
    for (int c = 0; c < 5; ++c)
      for (int r = 0; r < 3; ++r) curves_->curve(c)[r] = rows[c][r];
    report_.config = &config_;
    report_.map = map_.get();
    report_.radii = {0.05, 0.1, 0.15000000000000002};
    report_.curves = curves_.get();
    report_.erl = ErlTest(*curves_, config_.alpha);
    report_.mad = MadTest(*curves_, config_.alpha);
    report_.pointwise = PointwiseEnvelope(*curves_, config_.alpha);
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
// central curve (0.15, 0.2, 0.15), deviations 1.15, 0.15, 0.2, 0.2, 0.15:
// p = 1/5. Pointwise at 0.4: k = 1, the simulated minimum and maximum.
TEST_F(ReportTest, SummaryTableAndEnvelopeFile) {
  EXPECT_DOUBLE_EQ(report_.erl.p, 0.2);
  EXPECT_EQ(SummaryText(report_),
            "kalvor-test: global envelope test of Delta MCI\n"
            "Point map    plot7.dat: 2 individuals, 2 species, rectangle 0..1 x 0..2\n"
            "Radii        3 stages from 0.05 to 0.15, sub mode\n"
            "Null model   torus: each species shifted as a whole around the rectangle: keeps every species' own "
            "pattern, tests only the association between species\n"
            "Simulations  4, seed 42\n"
            "Test         ERL (extreme rank length), two-sided, global envelope at level 0.4\n"
            "p-value      0.2 (1 of 5 curves at least as extreme, the observed one included)\n"
            "Other test   MAD (maximum absolute deviation): p = 0.2\n"
            "Exits        above the envelope at 0.05; below the envelope at 0.15\n"
            "Pointwise    outside the pointwise band at 2 of 3 radii (no test over the whole curve)\n"
            "Verdict      rejected at level 0.4: Delta MCI departs from the torus null model (p = 0.2) at 2 of 3 "
            "radii.\n");
  EXPECT_EQ(TableCsv(report_),
            "radius,observed,central,pointwise_low,pointwise_high,global_low,global_high\n"
            "0.05,0.5,0.22000000327825547,0,0.3,0,0.3\n"
            "0.1,0.2,0.20000000447034835,0,0.4,0,0.4\n"
            "0.15,-1,-0.07999999672174454,0,0.3,0,0.3\n");
  EXPECT_EQ(EnvelopeFileText(report_),
            "# kalvor-test envelope 1\n"
            "# map: plot7.dat\n"
            "# statistic: Delta MCI\n"
            "# mode: sub\n"
            "# null: torus\n"
            "# test: erl\n"
            "# simulations: 4\n"
            "# seed: 42\n"
            "# alpha: 0.4\n"
            "# p: 0.2\n"
            "# verdict: rejected\n"
            "radius observed central pointwise_low pointwise_high global_low global_high exit\n"
            "0.05 0.5 0.22000000327825547 0 0.3 0 0.3 1\n"
            "0.1 0.2 0.20000000447034835 0 0.4 0 0.4 0\n"
            "0.15 -1 -0.07999999672174454 0 0.3 0 0.3 -1\n");
}

TEST_F(ReportTest, RejectedOnTheEnvelopesEdgeThroughTies) {
  // The tied curves of the ERL hand-worked case: p = 0.2 at level 0.2, the
  // observed curve (0, 3) on the envelope's edge at both radii.
  curves_ = std::make_unique<CurveSet>(2, 4);
  const std::vector<std::vector<double>> rows = {{0, 3}, {3, 0}, {3, 3}, {0, 2}, {3, 0}};
  for (int c = 0; c < 5; ++c)
    for (int r = 0; r < 2; ++r) curves_->curve(c)[r] = rows[c][r];
  config_.alpha = 0.2;
  report_.curves = curves_.get();
  report_.radii = {0.05, 0.1};
  report_.erl = ErlTest(*curves_, 0.2);
  report_.mad = MadTest(*curves_, 0.2);
  report_.pointwise = PointwiseBand{{0, 0}, {3, 3}};
  const std::string summary = SummaryText(report_);
  EXPECT_NE(summary.find("Exits        none strictly; on the envelope's edge (tied values) at 0.05 0.1\n"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("Verdict      rejected at level 0.2: Delta MCI departs from the torus null model (p = 0.2).\n"),
            std::string::npos)
      << summary;
}

TEST_F(ReportTest, NotRejectedAndTheMadEnvelope) {
  config_.alpha = 0.1;
  config_.test = GlobalTestKind::kMad;
  config_.statistic = {Statistic::Kind::kSpecies, 2};
  config_.ifsub = 0;
  report_.erl = ErlTest(*curves_, 0.1);
  report_.mad = MadTest(*curves_, 0.1);
  const std::string summary = SummaryText(report_);
  EXPECT_NE(summary.find("kalvor-test: global envelope test of contribution of species 2 to Delta MCI\n"),
            std::string::npos);
  EXPECT_NE(summary.find("3 stages from 0.05 to 0.15, full mode\n"), std::string::npos);
  EXPECT_NE(summary.find("Test         MAD (maximum absolute deviation), two-sided"), std::string::npos);
  EXPECT_NE(summary.find("Other test   ERL (extreme rank length): p = 0.2\n"), std::string::npos);
  EXPECT_NE(summary.find("Exits        none\n"), std::string::npos);
  EXPECT_NE(summary.find("Verdict      not rejected at level 0.1: contribution of species 2 to Delta MCI is "
                         "consistent with the torus null model (p = 0.2).\n"),
            std::string::npos)
      << summary;
  // The MAD band at level 0.1: the central curve plus and minus the
  // largest deviation, 0.92 (the observed one, from the mean of all five).
  EXPECT_NEAR(report_.mad.high[2] - CentralCurve(*curves_)[2], 0.92, 1e-6);
  const std::string file = EnvelopeFileText(report_);
  EXPECT_NE(file.find("# test: mad\n"), std::string::npos);
  EXPECT_NE(file.find("# verdict: not rejected\n"), std::string::npos);
}

}  // namespace
}  // namespace kalvor::ktest
