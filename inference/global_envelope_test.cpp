#include "inference/global_envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/reference/envelope_reference.h"
#include "inference/stream.h"

namespace kalvor::ktest {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr Alternative kTwo = Alternative::kTwoSided;
constexpr Alternative kGreater = Alternative::kGreater;
constexpr Alternative kLess = Alternative::kLess;

// Curve 0 first, then the simulated curves, each a row of values by point.
CurveSet MakeSet(const std::vector<std::vector<double>>& rows) {
  CurveSet set(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()) - 1);
  for (std::size_t c = 0; c < rows.size(); ++c)
    for (std::size_t r = 0; r < rows[c].size(); ++r) set.curve(static_cast<int>(c))[r] = rows[c][r];
  return set;
}

std::vector<double> Ranks(const CurveSet& set, int c, Alternative alternative = kTwo) {
  const std::vector<double> all = PointwiseRanks(set, alternative);
  return std::vector<double>(all.begin() + c * set.points(), all.begin() + (c + 1) * set.points());
}

// Five curves at two radii, no ties. The observed curve is the largest at
// the first radius and the smallest at the second.
//   r1: 5 | 1 2 3 4     ranks from the bottom 5 1 2 3 4, from the top 1 5 4 3 2
//   r2: 1 | 2 3 4 5     ranks from the bottom 1 2 3 4 5, from the top 5 4 3 2 1
// Folded ranks: c0 (1,1) c1 (1,2) c2 (2,3) c3 (3,2) c4 (2,1); sorted:
// c0 (1,1) < c1 = c4 (1,2) < c2 = c3 (2,3). ERL measures 1, 3, 5, 5, 3.
const std::vector<std::vector<double>> kDistinct = {{5, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}};

// Four curves at two radii with tied values: mid-ranks.
//   r1: c0 = c1 = 1 share ranks 1, 2 -> 1.5; c2 = 2 rank 3 -> 2; c3 = 3 rank 4 -> 1
//   r2: c1 = c3 = 3 share 1, 2 -> 1.5; c2 = 4 rank 3 -> 2; c0 = 5 rank 4 -> 1
// Sorted: c0 (1, 1.5) = c3 (1, 1.5) < c1 (1.5, 1.5) < c2 (2, 2).
const std::vector<std::vector<double>> kTied = {{1, 5}, {1, 3}, {2, 4}, {3, 3}};

// Two radii of very different spread: the observed curve is extreme at
// the first (spread 1), ordinary at the second (spread 10).
//   r1: 4 | -1 -1 -1 -1   mean 0, sd sqrt(20 / 4)
//   r2: 0 | 10 -10 0 0    mean 0, sd sqrt(200 / 4)
const std::vector<std::vector<double>> kScales = {{4, 0}, {-1, 10}, {-1, -10}, {-1, 0}, {-1, 0}};

TEST(PointwiseRanks, FoldedOrOneSidedMidRanks) {
  const CurveSet distinct = MakeSet(kDistinct);
  const std::vector<std::vector<double>> folded = {{1, 1}, {1, 2}, {2, 3}, {3, 2}, {2, 1}};
  const std::vector<std::vector<double>> top = {{1, 5}, {5, 4}, {4, 3}, {3, 2}, {2, 1}};
  const std::vector<std::vector<double>> bottom = {{5, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}};
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(Ranks(distinct, c), folded[c]) << c;
    EXPECT_EQ(Ranks(distinct, c, kGreater), top[c]) << c;
    EXPECT_EQ(Ranks(distinct, c, kLess), bottom[c]) << c;
  }
  const CurveSet tied = MakeSet(kTied);
  EXPECT_EQ(Ranks(tied, 0), (std::vector<double>{1.5, 1}));
  EXPECT_EQ(Ranks(tied, 1), (std::vector<double>{1.5, 1.5}));
  EXPECT_EQ(Ranks(tied, 2), (std::vector<double>{2, 2}));
  EXPECT_EQ(Ranks(tied, 3), (std::vector<double>{1, 1.5}));
  EXPECT_EQ(Ranks(tied, 1, kLess), (std::vector<double>{1.5, 1.5}));
  EXPECT_EQ(Ranks(tied, 1, kGreater), (std::vector<double>{3.5, 3.5}));
  // All four values equal: every curve has the middle rank 2.5.
  const CurveSet flat = MakeSet({{7}, {7}, {7}, {7}});
  for (int c = 0; c < 4; ++c) EXPECT_EQ(Ranks(flat, c), (std::vector<double>{2.5}));
}

TEST(ErlTest, HandWorkedCurvesWithoutTies) {
  const CurveSet set = MakeSet(kDistinct);
  // p = 1/5: only the observed curve is as extreme as itself.
  const GlobalTest at20 = RunTest(TestKind::kErl, set, 0.2, kTwo);
  EXPECT_EQ(at20.extreme_count, 1);
  EXPECT_DOUBLE_EQ(at20.p, 0.2);
  // alpha 0.2: floor(0.2 * 5) = 1 curve may lie below the critical measure
  // 3, so the envelope spans c1..c4 and the observed curve leaves it on
  // both sides.
  EXPECT_EQ(at20.low, (std::vector<double>{1, 2}));
  EXPECT_EQ(at20.high, (std::vector<double>{4, 5}));
  EXPECT_EQ(at20.exits, (std::vector<int>{1, -1}));
  // alpha 0.1: no curve may lie below the critical measure, which is then
  // the smallest one: the envelope spans every curve.
  const GlobalTest at10 = RunTest(TestKind::kErl, set, 0.1, kTwo);
  EXPECT_DOUBLE_EQ(at10.p, 0.2);
  EXPECT_EQ(at10.low, (std::vector<double>{1, 1}));
  EXPECT_EQ(at10.high, (std::vector<double>{5, 5}));
  EXPECT_EQ(at10.exits, (std::vector<int>{0, 0}));
}

TEST(ErlTest, HandWorkedCurvesWithTies) {
  const CurveSet tied = MakeSet(kTied);
  // c0 and c3 share the most extreme sorted vector: measure 2 of 4.
  const GlobalTest t = RunTest(TestKind::kErl, tied, 0.25, kTwo);
  EXPECT_EQ(t.extreme_count, 2);
  EXPECT_DOUBLE_EQ(t.p, 0.5);
  // One curve may lie below the critical measure; the smallest measure (2)
  // already has none below it, measure 3 has two: critical 2, all curves.
  EXPECT_EQ(t.low, (std::vector<double>{1, 3}));
  EXPECT_EQ(t.high, (std::vector<double>{3, 5}));

  // Rejected, yet on the envelope's edge: c0 (0, 3) ties c3 at the bottom
  // of radius 1 and c2 at the top of radius 2. Folded mid-ranks sorted:
  // c0 (1.5, 1.5) < c1 = c2 = c4 (1.5, 2) < c3 (1.5, 3): p = 1/5; at level
  // 0.2 the envelope spans c1..c4, [0, 3] at both radii.
  const GlobalTest edge = RunTest(TestKind::kErl, MakeSet({{0, 3}, {3, 0}, {3, 3}, {0, 2}, {3, 0}}), 0.2, kTwo);
  EXPECT_DOUBLE_EQ(edge.p, 0.2);
  EXPECT_EQ(edge.low, (std::vector<double>{0, 0}));
  EXPECT_EQ(edge.high, (std::vector<double>{3, 3}));
  EXPECT_EQ(edge.exits, (std::vector<int>{0, 0}));

  // Every value tied at one radius: all curves equally extreme, p = 1.
  const GlobalTest flat = RunTest(TestKind::kErl, MakeSet({{3}, {0}, {0}, {3}}), 0.5, kTwo);
  EXPECT_EQ(flat.extreme_count, 4);
  EXPECT_DOUBLE_EQ(flat.p, 1.0);
}

TEST(ErlTest, OneSidedLooksAtOneEndOnly) {
  const CurveSet set = MakeSet(kDistinct);
  // Greater: ranks from the top sorted c0 (1,5) c1 (4,5) c2 (3,4) c3 (2,3)
  // c4 (1,2): c4 < c0 < c3 < c2 < c1, p = 2/5. Less: ranks from the
  // bottom sorted c0 (1,5) c1 (1,2) ...: c1 < c0 < ..., p = 2/5.
  const GlobalTest greater = RunTest(TestKind::kErl, set, 0.2, kGreater);
  EXPECT_DOUBLE_EQ(greater.p, 0.4);
  // One curve (c4) may lie below the critical measure 2: the span of c0
  // and c1..c3 above, nothing below.
  EXPECT_EQ(greater.high, (std::vector<double>{5, 4}));
  EXPECT_EQ(greater.low, (std::vector<double>{-kInf, -kInf}));
  EXPECT_EQ(greater.exits, (std::vector<int>{0, 0}));
  const GlobalTest less = RunTest(TestKind::kErl, set, 0.2, kLess);
  EXPECT_DOUBLE_EQ(less.p, 0.4);
  EXPECT_EQ(less.low, (std::vector<double>{2, 1}));
  EXPECT_EQ(less.high, (std::vector<double>{kInf, kInf}));
}

TEST(RankTest, PIntervalFromTiedExtremeRanks) {
  // Smallest folded ranks: c0 1, c1 1, c2 2, c3 2, c4 1. Three curves share
  // the observed one's rank, none is below it: the p-interval runs from the
  // liberal 0 / 5 to the conservative 3 / 5, and spans any level between.
  const GlobalTest t = RunTest(TestKind::kRank, MakeSet(kDistinct), 0.2, kTwo);
  EXPECT_EQ(t.extreme_count, 3);
  EXPECT_EQ(t.more_extreme_count, 0);
  EXPECT_DOUBLE_EQ(t.p, 0.6);
  EXPECT_DOUBLE_EQ(t.p_low, 0.0);
  EXPECT_EQ(Decide(t, 0.2), Decision::kUndecided);
  EXPECT_EQ(Decide(t, 0.6), Decision::kRejected);
  // The critical rank is 1: every curve reaches it, the envelope spans all.
  EXPECT_EQ(t.low, (std::vector<double>{1, 1}));
  EXPECT_EQ(t.high, (std::vector<double>{5, 5}));
  // Greater: smallest ranks from the top c0 1, c1 4, c2 3, c3 2, c4 1.
  const GlobalTest greater = RunTest(TestKind::kRank, MakeSet(kDistinct), 0.2, kGreater);
  EXPECT_DOUBLE_EQ(greater.p, 0.4);
  EXPECT_DOUBLE_EQ(greater.p_low, 0.0);
  // Only the rank test is ever undecided: ERL's p 1 / 5 has no interval.
  const GlobalTest erl = RunTest(TestKind::kErl, MakeSet(kDistinct), 0.1, kTwo);
  EXPECT_EQ(Decide(erl, 0.1), Decision::kNotRejected);
  EXPECT_EQ(Decide(erl, 0.2), Decision::kRejected);
}

TEST(DeviationTests, HandWorkedMeasuresAndPValues) {
  const CurveSet set = MakeSet(kScales);
  struct Case {
    TestKind kind;
    Alternative alternative;
    double p;
  };
  // mad: largest |dev| c0 4, c1 10, c2 10, c3 1, c4 1: p = 3/5; the wide
  // second radius hides the departure at the first.
  // st: dev / sd, c0 4 / sqrt(5) = 1.79 against 10 / sqrt(50) = 1.41: p = 1/5.
  // qdir: at r1 the 97.5% quantile is -1 + 0.9 * 5 = 3.5 (type 7 over five
  // values), the 2.5% one -1; at r2 9 and -9. c0 4 / 3.5 = 1.14 above
  // c1, c2 10 / 9 and c3, c4 1 / 1: p = 1/5.
  // dclf: c0 16, c1 101, c2 101, c3 1, c4 1: p = 3/5; greater counts only
  // positive deviations (16, 100, 0, 0, 0): 2/5; less the negative ones
  // (0, 1, 101, 1, 1): 5/5.
  const Case cases[] = {
      {TestKind::kMad, kTwo, 0.6},         {TestKind::kStudentised, kTwo, 0.2}, {TestKind::kQdir, kTwo, 0.2},
      {TestKind::kDclf, kTwo, 0.6},        {TestKind::kDclf, kGreater, 0.4},    {TestKind::kDclf, kLess, 1.0},
      {TestKind::kMad, kGreater, 0.4},     {TestKind::kMad, kLess, 1.0},        {TestKind::kStudentised, kGreater, 0.2},
  };
  for (const Case& c : cases) {
    const GlobalTest t = RunTest(c.kind, set, 0.2, c.alternative);
    EXPECT_DOUBLE_EQ(t.p, c.p) << TestKey(c.kind) << " " << AlternativeName(c.alternative);
    EXPECT_EQ(t.low.empty(), c.kind == TestKind::kDclf);
  }
  // The studentised envelope at level 0.2: u is the second largest measure,
  // 10 / sqrt(50), so the band is 0 +- u * sd, and the observed curve
  // leaves it above at the first radius only.
  const GlobalTest st = RunTest(TestKind::kStudentised, set, 0.2, kTwo);
  const double u = 10 / std::sqrt(50.0);
  EXPECT_NEAR(st.high[0], u * std::sqrt(5.0), 1e-12);
  EXPECT_NEAR(st.low[1], -10.0, 1e-12);
  EXPECT_EQ(st.exits, (std::vector<int>{1, 0}));
  // At the floor, p = 1 / 5: no standard error, the bound 1 - 0.05^(1/4).
  EXPECT_TRUE(st.at_floor());
  EXPECT_TRUE(std::isnan(st.standard_error));
  EXPECT_DOUBLE_EQ(st.floor_bound, 1 - std::pow(0.05, 0.25));
  // Off the floor (mad, p = 3/5) the jackknife gives an error and no bound.
  const GlobalTest mad = RunTest(TestKind::kMad, set, 0.2, kTwo);
  EXPECT_GT(mad.standard_error, 0.0);
  EXPECT_TRUE(std::isnan(mad.floor_bound));
}

TEST(MadTest, CentredOnAllCurvesSoTheyAreExchangeable) {
  // The central curve is the mean of all five values (16 / 5), not of the
  // four simulated ones: deviations 6.8, 3.2, 2.2, 1.2, 0.2.
  const CurveSet set = MakeSet({{10}, {0}, {1}, {2}, {3}});
  EXPECT_EQ(CentralCurve(set), (std::vector<double>{16.0 / 5}));
  const GlobalTest t = RunTest(TestKind::kMad, set, 0.2, kTwo);
  EXPECT_DOUBLE_EQ(t.p, 0.2);
  // One curve may exceed u: u = 3.2, the band 0 .. 6.4.
  EXPECT_DOUBLE_EQ(t.low[0], 0.0);
  EXPECT_DOUBLE_EQ(t.high[0], 6.4);
  EXPECT_EQ(t.exits, (std::vector<int>{1}));
  // Tied deviations count as extreme: (3, 0, 0, 3) about 1.5, all 1.5.
  const GlobalTest tied = RunTest(TestKind::kMad, MakeSet({{3}, {0}, {0}, {3}}), 0.25, kTwo);
  EXPECT_EQ(tied.extreme_count, 4);
  EXPECT_EQ(tied.exits, (std::vector<int>{0}));
}

TEST(DeviationTests, QuantileScalesAreDistancesAndZeroScalesAreIgnored) {
  // 41 curves at two points. At the second all curves tie: a zero scale,
  // left out. At the first, forty curves are 0 and the observed one is
  // 1000: the mean T0 = 1000 / 41 lies above the 97.5% quantile (0, the
  // 40th of 41 sorted values), so the upper scale is |0 - T0| = T0, as is
  // the lower one. The observed ratio is (1000 - T0) / T0 = 40, the others'
  // 1: p = 1 / 41, and u = 1 gives the band 0 .. 2 T0.
  std::vector<std::vector<double>> rows(41, std::vector<double>{0, 5});
  rows[0][0] = 1000;
  const GlobalTest q = RunTest(TestKind::kQdir, MakeSet(rows), 0.05, kTwo);
  EXPECT_DOUBLE_EQ(q.p, 1.0 / 41);
  EXPECT_EQ(q.exits, (std::vector<int>{1, 0}));
  EXPECT_DOUBLE_EQ(q.high[0], 2000.0 / 41);
  EXPECT_DOUBLE_EQ(q.low[0], 0.0);
  EXPECT_EQ(q.low[1], 5.0);
  EXPECT_EQ(q.high[1], 5.0);
  // The outlier among the simulations instead: the observed curve is as
  // ordinary as the other zeros.
  std::swap(rows[0], rows[7]);
  EXPECT_DOUBLE_EQ(RunTest(TestKind::kQdir, MakeSet(rows), 0.05, kTwo).p, 1.0);
  const GlobalTest st = RunTest(TestKind::kStudentised, MakeSet(rows), 0.05, kTwo);
  EXPECT_EQ(st.low[1], 5.0);
  EXPECT_EQ(st.high[1], 5.0);
  EXPECT_EQ(st.exits, (std::vector<int>{0, 0}));
  // One-sided, a tied point adds nothing to the largest ratio, not a 0:
  // greater over (-1 | 0 1 2 3) and a tied point, the observed ratio is
  // -2 / sd, below every simulated one.
  const GlobalTest greater =
      RunTest(TestKind::kStudentised, MakeSet({{-1, 5}, {0, 5}, {1, 5}, {2, 5}, {3, 5}}), 0.2, kGreater);
  EXPECT_DOUBLE_EQ(greater.p, 1.0);
  EXPECT_EQ(greater.extreme_count - greater.more_extreme_count, 1);
}

TEST(TiedPoints, AllCurvesEqual) {
  EXPECT_EQ(TiedPoints(MakeSet({{1, 2, 3}, {1, 5, 3}, {1, 2, 3}})), (std::vector<int>{0, 2}));
  EXPECT_EQ(TiedPoints(MakeSet({{1}, {2}})), (std::vector<int>{}));
}

TEST(PointwiseEnvelope, KthValuesOfTheSimulationsAtTheirTrueLevel) {
  // s = 10, alpha 0.4: k = floor(0.4 * 10 / 2) = 2: the second smallest and
  // second largest of the nine simulated values, the observed one apart.
  const CurveSet set = MakeSet({{100}, {9}, {1}, {8}, {2}, {7}, {3}, {6}, {4}, {5}});
  const PointwiseBand band = PointwiseEnvelope(set, 0.4, kTwo);
  EXPECT_EQ(band.low, (std::vector<double>{2}));
  EXPECT_EQ(band.high, (std::vector<double>{8}));
  EXPECT_EQ(band.k, 2);
  EXPECT_DOUBLE_EQ(band.level, 0.4);
  EXPECT_EQ(Exits(set.curve(0), band.low, band.high), (std::vector<int>{1}));
  // One-sided: the k-th largest with k = floor(0.4 * 10) = 4, open below.
  const PointwiseBand greater = PointwiseEnvelope(set, 0.4, kGreater);
  EXPECT_EQ(greater.high, (std::vector<double>{6}));
  EXPECT_EQ(greater.low, (std::vector<double>{-kInf}));
  // Too few simulations for the level: no band (k = 0).
  EXPECT_EQ(PointwiseEnvelope(set, 0.1, kTwo).k, 0);

  // 99 simulations at level 0.05: k = floor(2.5) = 2, so the band is at
  // level 4 / 100, not 0.05.
  CurveSet hundred(1, 99);
  const PointwiseBand at99 = PointwiseEnvelope(hundred, 0.05, kTwo);
  EXPECT_EQ(at99.k, 2);
  EXPECT_DOUBLE_EQ(at99.level, 0.04);
}

TEST(TailCount, CountsAreRobustToDecimalLevels) {
  EXPECT_EQ(TailCount(0.05, 100), 5);
  EXPECT_EQ(TailCount(0.05, 2500), 125);
  EXPECT_EQ(TailCount(0.05, 40), 2);
  EXPECT_EQ(TailCount(0.05, 39), 1);
  EXPECT_EQ(TailCount(0.025, 40), 1);
  EXPECT_EQ(TailCount(0.1, 30), 3);    // 0.1 * 30 is 3.0000000000000004 in binary
  EXPECT_EQ(TailCount(0.07, 100), 7);  // 0.07 * 100 is 7.000000000000001
}

TEST(MinimumSimulations, WithoutACap) {
  struct Case {
    double alpha;
    Alternative alternative;
    double needed;
  };
  const Case cases[] = {
      {0.05, kTwo, 39},      {0.1, kTwo, 19},         {0.01, kTwo, 199},      {0.5, kTwo, 3},
      {0.05, kGreater, 19},  {0.01, kLess, 99},       {1e-6, kTwo, 1999999},  {1e-6, kGreater, 999999},
      {0.3, kTwo, 6},        {0.9, kTwo, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MinimumSimulations(c.alpha, c.alternative), c.needed) << c.alpha;
    const double n = c.needed;
    if (n < 1e9) {  // the smallest N with a band, and one fewer has none
      const double tail = c.alternative == kTwo ? c.alpha / 2 : c.alpha;
      EXPECT_GE(TailCount(tail, static_cast<int>(n) + 1), 1) << c.alpha;
      EXPECT_EQ(TailCount(tail, static_cast<int>(n)), 0) << c.alpha;
    }
  }
}

TEST(MinimumSimulations, BeyondAnyCount) {
  // 2 / alpha curves, less the allowance of the tail count: far beyond any
  // whole number type, still a number to compare with.
  EXPECT_NEAR(MinimumSimulations(1e-300, kTwo) / 2e300, 1.0, 1e-8);
  EXPECT_GT(MinimumSimulations(1e-10, kTwo), 1.9e10);
}

TEST(JackknifeGroups, ConsecutiveSimulationsInTenGroups) {
  const std::vector<std::vector<int>> groups = JackknifeGroups(39);
  ASSERT_EQ(groups.size(), 10u);
  EXPECT_EQ(groups[0], (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(groups[1], (std::vector<int>{4, 5, 6, 7}));
  EXPECT_EQ(groups[9], (std::vector<int>{36, 37, 38, 39}));
  int total = 0;
  for (const auto& g : groups) total += static_cast<int>(g.size());
  EXPECT_EQ(total, 39);
  EXPECT_EQ(JackknifeGroups(3), (std::vector<std::vector<int>>{{1}, {2}, {3}}));
}

// Random curve sets, continuous and on a coarse grid (ties everywhere),
// some with the observed curve shifted: every test, every alternative and
// level, recomputed by the plain reference from the definitions, value for
// value; and the rejection agrees with leaving the envelope.
TEST(GlobalTests, EqualThePlainReferenceAndRejectExactlyWhenLeavingTheEnvelope) {
  int rejected = 0, kept = 0;
  for (int trial = 0; trial < 120; ++trial) {
    SimulationStream stream(77, static_cast<std::uint64_t>(trial) + 1);
    const int points = 1 + static_cast<int>(stream.NextBelow(5));
    const int sims = 19 + static_cast<int>(stream.NextBelow(30));
    const bool coarse = trial % 2 == 1;
    const double shift = (trial % 3) * 0.8 * (trial % 4 == 0 ? -1 : 1);
    reference::Curves rows(sims + 1, std::vector<double>(points));
    for (int c = 0; c <= sims; ++c)
      for (int p = 0; p < points; ++p) {
        const double v = stream.NextUniform() * 2.0 - 1.0 + (c == 0 && p == 0 ? shift : 0.0);
        rows[c][p] = coarse ? std::round(v * 3.0) : v;
      }
    const CurveSet set = MakeSet(rows);
    // Every third trial a curve of two parts, tested in two steps.
    std::vector<int> parts;
    if (trial % 3 == 2 && points >= 2)
      for (int p = 0; p < points; ++p) parts.push_back(p < points / 2 ? 0 : 1);
    for (double alpha : {0.05, 0.1, 0.2}) {
      for (Alternative alternative : {kTwo, kGreater, kLess}) {
        const std::string alt(AlternativeName(alternative));
        std::vector<double> low, high;
        reference::Pointwise(rows, alpha, alt, &low, &high);
        const PointwiseBand band = PointwiseEnvelope(set, alpha, alternative);
        EXPECT_EQ(band.low, low);
        EXPECT_EQ(band.high, high);
        for (TestKind kind : kAllTests) {
          SCOPED_TRACE(testing::Message() << "trial " << trial << " alpha " << alpha << " " << TestKey(kind) << " "
                                          << alt);
          const GlobalTest t = RunTest(kind, set, alpha, alternative, parts);
          const reference::Outcome r = reference::Test(rows, std::string(TestKey(kind)), alpha, alt, parts);
          ASSERT_EQ(t.p, r.p);
          ASSERT_EQ(t.p_low, r.p_low);
          ASSERT_EQ(t.at_floor(), std::isnan(r.standard_error));
          if (!t.at_floor()) {
            ASSERT_EQ(t.standard_error, r.standard_error);
          }
          ASSERT_EQ(t.part_p, r.part_p);
          ASSERT_EQ(t.low, r.low);
          ASSERT_EQ(t.high, r.high);
          ASSERT_EQ(t.exits, r.exits);
          EXPECT_GE(t.p, 1.0 / set.curves());
          EXPECT_LE(t.p_low, t.p);
          if (!HasEnvelope(kind)) continue;
          bool exits = false;
          for (int e : t.exits) exits = exits || e != 0;
          // An exit always means rejection; the deviation tests decide on
          // the measure itself, so there rejection always shows as an exit;
          // rank ties can put a rejected curve on the envelope's edge.
          if (exits) {
            EXPECT_LE(t.p, alpha);
          }
          if ((!RankBased(kind) || !coarse) && parts.empty()) {
            EXPECT_EQ(exits, t.p <= alpha);
          }
          if (kind == TestKind::kErl) (t.p <= alpha ? rejected : kept) += 1;
        }
      }
    }
  }
  // Both outcomes occur often enough for the check to mean something.
  EXPECT_GT(rejected, 60);
  EXPECT_GT(kept, 60);
}

}  // namespace
}  // namespace kalvor::ktest
