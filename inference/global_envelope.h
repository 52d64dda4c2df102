// Global envelope tests over a whole curve, after Myllymaki, Mrkvicka,
// Grabarnik, Seijo and Hahn (2017), "Global envelope tests for spatial
// processes", JRSS B 79: 381-404, and Mrkvicka, Myllymaki and Hahn (2017),
// "Multiple Monte Carlo testing, with applications in spatial point
// processes", Statistics and Computing 27: 1239-1255:
//   erl   extreme rank length, with its global envelope;
//   rank  the plain extreme rank test, with its p-interval;
//   mad   maximum absolute deviation from the central curve;
//   st    the same, each radius scaled by the standard deviation;
//   qdir  the same, scaled by the directional 2.5% and 97.5% quantiles;
//   dclf  integrated squared deviation (Diggle, Cressie, Loosmore and Ford),
//         no envelope;
// and the pointwise band for comparison.
//
// The curves: curve 0 is the observed one, curves 1..N the simulated ones;
// s = N + 1 curves in all, each with a value at every one of d points (the
// radii of the test, or for a combined test the radii of every statistic one
// after the other). Every curve is treated alike: the central curve, the
// scales and the ranks come from all s curves, the observed one included, so
// the s curves are exchangeable under the null model. Every p-value counts
// the observed curve among the s curves, so it is at least 1 / s and never 0.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kalvor::ktest {

class CurveSet {
 public:
  CurveSet(int points, int simulations);
  int points() const { return points_; }
  int simulations() const { return simulations_; }
  int curves() const { return simulations_ + 1; }
  // Curve c (0 observed, 1..N simulated) at point p.
  double at(int c, int p) const { return values_[static_cast<std::size_t>(c) * points_ + p]; }
  std::span<double> curve(int c) {
    return {values_.data() + static_cast<std::size_t>(c) * points_, static_cast<std::size_t>(points_)};
  }
  std::span<const double> curve(int c) const {
    return {values_.data() + static_cast<std::size_t>(c) * points_, static_cast<std::size_t>(points_)};
  }
  // The same curves at the points `keep` only, in that order.
  CurveSet AtPoints(std::span<const int> keep) const;

 private:
  int points_;
  int simulations_;
  std::vector<double> values_;  // curve by curve
};

// What counts as a departure from the null model: a curve above the others
// (greater), below them (less), or either (two.sided).
enum class Alternative { kTwoSided, kGreater, kLess };
std::optional<Alternative> ParseAlternative(std::string_view text);  // "two.sided", "greater", "less"
std::string_view AlternativeName(Alternative alternative);

enum class TestKind { kErl, kRank, kMad, kStudentised, kQdir, kDclf };
inline constexpr TestKind kAllTests[] = {TestKind::kErl, TestKind::kRank, TestKind::kMad,
                                         TestKind::kStudentised, TestKind::kQdir, TestKind::kDclf};
std::optional<TestKind> ParseTestKind(std::string_view key);  // erl, rank, mad, st, qdir, dclf
std::string_view TestKey(TestKind kind);
// "ERL (extreme rank length)", ...
std::string_view TestTitle(TestKind kind);
// Every test but dclf gives a global envelope.
inline bool HasEnvelope(TestKind kind) { return kind != TestKind::kDclf; }
// erl and rank order the curves by their pointwise ranks; the others by a
// deviation from the central curve.
inline bool RankBased(TestKind kind) { return kind == TestKind::kErl || kind == TestKind::kRank; }

// The largest number of curves that a test at level `alpha` may count as
// more extreme than its critical value: floor(alpha * s), with a small
// allowance so that e.g. 0.05 * 100 counts as 5.
int TailCount(double alpha, int curves);

// The fewest simulations N for which the pointwise band exists at level
// alpha: TailCount(alpha / 2, N + 1) >= 1 for a two-sided test,
// TailCount(alpha, N + 1) >= 1 for a one-sided one. Computed without a cap,
// so it can be far above any number of simulations that can be run.
double MinimumSimulations(double alpha, Alternative alternative);

// The central curve: the mean of all s curves, summed in curve order.
std::vector<double> CentralCurve(const CurveSet& set);

// Pointwise ranks: at every point the rank of each curve's value among the
// s values, tied values sharing the mean of the ranks they occupy
// (mid-ranks). Counted from the bottom for `less` (the smallest is 1), from
// the top for `greater` (the largest is 1), and for `two.sided` the smaller
// of the two, min(rank, s + 1 - rank), so that 1 is the most extreme at
// either end. Result: s * d ranks, curve by curve.
std::vector<double> PointwiseRanks(const CurveSet& set, Alternative alternative);

// The points at which all s curves take one value: there the test has no
// information.
std::vector<int> TiedPoints(const CurveSet& set);

// How a curve made of several statistics one after the other (its parts)
// is tested. Two-step: each part on its own, the curves then ordered by
// their p-values in the parts (after Mrkvicka, Myllymaki and Hahn 2017).
// One-step: the parts one after the other as one curve, the ranks or the
// deviations of every point compared alike.
enum class Combination { kTwoStep, kOneStep };
std::optional<Combination> ParseCombination(std::string_view text);  // "two-step", "one-step"
std::string_view CombinationName(Combination combination);

struct GlobalTest {
  TestKind kind = TestKind::kErl;
  double p = 1.0;          // extreme_count / s
  int extreme_count = 0;   // curves at least as extreme as the observed one, itself included
  // Curves tied with the observed one count as more extreme: p is
  // conservative. The p-interval runs from p_low up to p. For the extreme
  // rank test, whose measure takes few values and so has many ties, p_low
  // is the liberal p-value more_extreme_count / s (it may be 0), and a
  // level between the two leaves the test undecided (see Decide). For the
  // others p_low = (more_extreme_count + 1) / s, the ties broken in the
  // observed curve's favour; with the ties broken at random, p is uniform
  // on 1/s, 2/s, ..., 1 under the null model.
  double p_low = 1.0;
  int more_extreme_count = 0;  // curves strictly more extreme than the observed one
  // Monte Carlo standard error of p: the delete-a-group jackknife over the
  // simulations (see JackknifeGroups), every step of the test (centre,
  // scales, ranks) recomputed without the group. At the floor there is
  // none (NaN): see floor_bound.
  double standard_error = 0.0;
  // At the floor no simulated curve is as extreme as the observed one, and
  // p = 1 / s is the smallest p the simulations can give. Leaving a group
  // out cannot move it, so the jackknife says nothing; instead floor_bound
  // is the exact upper 95% bound on the p of unlimited simulations
  // (FloorBound), NaN elsewhere.
  double floor_bound = std::numeric_limits<double>::quiet_NaN();
  bool at_floor() const { return extreme_count == 1; }
  // The central curve, the mean of all s curves (CentralCurve).
  std::vector<double> central;
  // The global envelope at level alpha (empty for dclf). A one-sided test
  // leaves one side open: -inf below for greater, +inf above for less.
  std::vector<double> low;
  std::vector<double> high;
  // Where the observed curve leaves the envelope, point by point: +1 above,
  // -1 below, 0 inside (empty for dclf).
  std::vector<int> exits;
  // A two-step test of several parts: the observed curve's p-value in each
  // part, tested alone (empty otherwise).
  std::vector<double> part_p;
};

// The verdict at level alpha: rejected when p <= alpha; the extreme rank
// test is undecided when its p-interval spans alpha (p_low <= alpha < p);
// otherwise not rejected.
enum class Decision { kRejected, kNotRejected, kUndecided };
Decision Decide(const GlobalTest& t, double alpha);

// With no simulated curve as extreme as the observed one in N, the largest
// true p (the probability that one more simulated curve is as extreme) that
// gives that outcome with probability 0.05: (1 - p)^N = 0.05, so
// p = 1 - 0.05^(1/N), about 3 / N.
double FloorBound(int simulations);

// One test of the curves at level alpha against `alternative`.
//
// erl: the pointwise ranks of each curve sorted ascending; curves ordered
// by these vectors lexicographically (a smaller first differing rank is
// more extreme). A curve's measure is the number of curves whose vector is
// lexicographically below or equal to its own; p is the observed curve's
// measure / s.
// rank: a curve's measure is its smallest pointwise rank; p counts the
// curves whose measure is at most the observed one's.
// For both, the envelope spans, point by point, the curves whose measure
// reaches the critical value: the largest measure e such that at most
// TailCount(alpha, s) curves have a measure below e. The observed curve lies
// outside it somewhere exactly when p <= alpha, unless tied values put it on
// the envelope's edge.
//
// mad, st, qdir: with T0 the central curve and the deviation
// dev = T(r) - T0(r), a curve's measure is the largest over the points of
//   two.sided  dev / up(r) where dev >= 0, -dev / down(r) where dev < 0
//   greater    dev / up(r)
//   less       -dev / down(r)
// with the scales up = down = 1 (mad), up = down = the standard deviation
// of the s values (divisor s - 1; st), up = |q975 - T0| and
// down = |T0 - q025| with the quantiles of the s values interpolated as R's
// type 7 (qdir). A point whose scale is zero is left out of the largest (a
// two-sided measure is at least 0). p counts the curves whose measure is at
// least the observed one's (ties count as extreme). u, the smallest measure
// with at most TailCount(alpha, s) curves above it, gives the envelope
// T0 - u * down .. T0 + u * up (a zero scale adds nothing), and the observed
// curve leaves it at a point exactly where its own ratio there exceeds u; it
// leaves it somewhere exactly when p <= alpha.
//
// dclf: a curve's measure is the sum over the points of dev^2 (two.sided),
// of max(dev, 0)^2 (greater) or of max(-dev, 0)^2 (less); p as for mad.
//
// `part_of` gives each point its part (empty: one part). With several parts
// and kTwoStep, each part is tested alone and every curve gets its p-value
// there among all s curves (ties counted as extreme); the curves are then
// ordered by the ERL measure of these p-values, small p-values extreme
// (alternative less), and p counts the curves at most as low in that order
// as the observed one. The envelope of a part is its own test's envelope at
// the threshold of the curves inside the second step's envelope: it spans
// (rank-based) or reaches (deviation tests) every one of them, and the
// observed curve leaves it where its p-value in the part is below theirs.
GlobalTest RunTest(TestKind kind, const CurveSet& set, double alpha, Alternative alternative,
                   std::span<const int> part_of = {}, Combination combination = Combination::kTwoStep);

// The measure of every curve (0 observed, 1..N simulated) in a rank-based
// test (erl or rank), as RunTest orders the curves: smaller is more
// extreme; p of curve c is the share of curves whose measure is at most
// its own.
std::vector<double> RankTestMeasures(TestKind kind, const CurveSet& set, Alternative alternative);

// The groups of the delete-a-group jackknife: the N simulations in
// min(10, N) groups of consecutive simulation numbers, group g (0-based) of
// G holding simulations floor(g * N / G) + 1 .. floor((g + 1) * N / G).
// The standard error of p is sqrt((G - 1) / G * sum_g (p_g - mean)^2), p_g
// being the test's p with group g left out.
std::vector<std::vector<int>> JackknifeGroups(int simulations);

// The pointwise band at level alpha from the simulated curves alone (the
// observed one apart). Two-sided: at each point the k-th smallest and k-th
// largest simulated value with k = TailCount(alpha / 2, s), at level 2k / s.
// Greater: the k-th largest with k = TailCount(alpha, s) and no lower edge
// (-inf), at level k / s; less the other way round. A value strictly outside
// it has a pointwise rank test p-value of at most that level there; checked
// at many points at once it rejects a true null far more often.
struct PointwiseBand {
  std::vector<double> low;
  std::vector<double> high;
  int k = 0;
  double level = 0.0;
};
PointwiseBand PointwiseEnvelope(const CurveSet& set, double alpha, Alternative alternative);

// Two-sided erl and mad, and the two-sided pointwise band, which throws
// std::invalid_argument when there are too few simulations for the level.
GlobalTest ErlTest(const CurveSet& set, double alpha);
GlobalTest MadTest(const CurveSet& set, double alpha);
PointwiseBand PointwiseEnvelope(const CurveSet& set, double alpha);

// Where a curve lies against a band: +1 above, -1 below, 0 inside (the
// edges count as inside).
std::vector<int> Exits(std::span<const double> curve, std::span<const double> low, std::span<const double> high);

}  // namespace kalvor::ktest
