#include "inference/global_envelope.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace kalvor::ktest {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

CurveSet::CurveSet(int points, int simulations)
    : points_(points), simulations_(simulations),
      values_(static_cast<std::size_t>(points) * (static_cast<std::size_t>(simulations) + 1), 0.0) {}

CurveSet CurveSet::AtPoints(std::span<const int> keep) const {
  CurveSet out(static_cast<int>(keep.size()), simulations_);
  for (int c = 0; c < curves(); ++c)
    for (std::size_t q = 0; q < keep.size(); ++q) out.curve(c)[q] = at(c, keep[q]);
  return out;
}

std::optional<Alternative> ParseAlternative(std::string_view text) {
  if (text == "two.sided") return Alternative::kTwoSided;
  if (text == "greater") return Alternative::kGreater;
  if (text == "less") return Alternative::kLess;
  return std::nullopt;
}

std::string_view AlternativeName(Alternative alternative) {
  switch (alternative) {
    case Alternative::kTwoSided: return "two.sided";
    case Alternative::kGreater: return "greater";
    case Alternative::kLess: return "less";
  }
  return "";
}

std::optional<TestKind> ParseTestKind(std::string_view key) {
  for (TestKind kind : kAllTests)
    if (TestKey(kind) == key) return kind;
  return std::nullopt;
}

std::string_view TestKey(TestKind kind) {
  switch (kind) {
    case TestKind::kErl: return "erl";
    case TestKind::kRank: return "rank";
    case TestKind::kMad: return "mad";
    case TestKind::kStudentised: return "st";
    case TestKind::kQdir: return "qdir";
    case TestKind::kDclf: return "dclf";
  }
  return "";
}

std::string_view TestTitle(TestKind kind) {
  switch (kind) {
    case TestKind::kErl: return "ERL (extreme rank length)";
    case TestKind::kRank: return "extreme rank";
    case TestKind::kMad: return "MAD (maximum absolute deviation)";
    case TestKind::kStudentised: return "studentised MAD";
    case TestKind::kQdir: return "directional quantile MAD";
    case TestKind::kDclf: return "DCLF (integrated squared deviation)";
  }
  return "";
}

int TailCount(double alpha, int curves) { return static_cast<int>(std::floor(alpha * curves + 1e-9)); }

double MinimumSimulations(double alpha, Alternative alternative) {
  const double tail = alternative == Alternative::kTwoSided ? alpha / 2.0 : alpha;
  // TailCount(tail, s) >= 1 exactly when tail * s + 1e-9 >= 1.
  const double curves = std::ceil((1.0 - 1e-9) / tail);
  if (!(curves < 2e9)) return std::max(curves - 1.0, 1.0);
  int s = std::max(2, static_cast<int>(curves));
  // The rounding of the division can be off by one either way.
  while (s > 2 && TailCount(tail, s - 1) >= 1) --s;
  while (TailCount(tail, s) < 1) ++s;
  return s - 1;
}

namespace {

// Ranks are half-integers up to s = 1,000,000: exact in single precision,
// which halves the memory of the largest tables.
std::vector<float> RanksOf(const CurveSet& set, Alternative alternative) {
  const int s = set.curves();
  const int d = set.points();
  std::vector<float> ranks(static_cast<std::size_t>(s) * d);
  std::vector<int> order(s);
  for (int p = 0; p < d; ++p) {
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return set.at(a, p) < set.at(b, p); });
    for (int first = 0; first < s;) {
      int last = first;
      while (last + 1 < s && set.at(order[last + 1], p) == set.at(order[first], p)) ++last;
      // Positions first..last (0-based) hold equal values: ranks first+1..last+1.
      const double bottom = (first + last + 2) / 2.0;
      const double top = s + 1 - bottom;
      const double rank = alternative == Alternative::kLess      ? bottom
                          : alternative == Alternative::kGreater ? top
                                                                 : std::min(bottom, top);
      for (int q = first; q <= last; ++q) ranks[static_cast<std::size_t>(order[q]) * d + p] = static_cast<float>(rank);
      first = last + 1;
    }
  }
  return ranks;
}

}  // namespace

std::vector<double> PointwiseRanks(const CurveSet& set, Alternative alternative) {
  const std::vector<float> ranks = RanksOf(set, alternative);
  return std::vector<double>(ranks.begin(), ranks.end());
}

std::vector<int> TiedPoints(const CurveSet& set) {
  std::vector<int> tied;
  for (int p = 0; p < set.points(); ++p) {
    bool all = true;
    for (int c = 1; c < set.curves() && all; ++c) all = set.at(c, p) == set.at(0, p);
    if (all) tied.push_back(p);
  }
  return tied;
}

std::vector<std::vector<int>> JackknifeGroups(int simulations) {
  const int groups = std::min(10, simulations);
  std::vector<std::vector<int>> out(groups);
  for (int g = 0; g < groups; ++g) {
    const long long first = static_cast<long long>(g) * simulations / groups + 1;
    const long long last = static_cast<long long>(g + 1) * simulations / groups;
    for (long long sim = first; sim <= last; ++sim) out[g].push_back(static_cast<int>(sim));
  }
  return out;
}

double FloorBound(int simulations) { return 1.0 - std::pow(0.05, 1.0 / simulations); }

std::optional<Combination> ParseCombination(std::string_view text) {
  if (text == "two-step") return Combination::kTwoStep;
  if (text == "one-step") return Combination::kOneStep;
  return std::nullopt;
}

std::string_view CombinationName(Combination combination) {
  return combination == Combination::kTwoStep ? "two-step" : "one-step";
}

Decision Decide(const GlobalTest& t, double alpha) {
  if (t.p <= alpha) return Decision::kRejected;
  if (t.kind == TestKind::kRank && t.p_low <= alpha) return Decision::kUndecided;
  return Decision::kNotRejected;
}

namespace {

// Measures of the rank-based tests, larger meaning less extreme.
std::vector<double> RankMeasures(TestKind kind, const CurveSet& set, Alternative alternative) {
  const int s = set.curves();
  const int d = set.points();
  std::vector<float> ranks = RanksOf(set, alternative);
  std::vector<double> measure(s);
  auto vector_of = [&](int c) { return ranks.begin() + static_cast<std::ptrdiff_t>(c) * d; };
  if (kind == TestKind::kRank) {
    for (int c = 0; c < s; ++c) measure[c] = d == 0 ? kInf : *std::min_element(vector_of(c), vector_of(c) + d);
    return measure;
  }
  for (int c = 0; c < s; ++c) std::sort(vector_of(c), vector_of(c) + d);
  auto less = [&](int a, int b) {
    return std::lexicographical_compare(vector_of(a), vector_of(a) + d, vector_of(b), vector_of(b) + d);
  };
  auto equal = [&](int a, int b) { return std::equal(vector_of(a), vector_of(a) + d, vector_of(b)); };
  std::vector<int> order(s);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), less);
  // A curve's measure: the curves whose sorted rank vector is below or
  // equal to its own.
  for (int first = 0; first < s;) {
    int last = first;
    while (last + 1 < s && equal(order[last + 1], order[first])) ++last;
    for (int q = first; q <= last; ++q) measure[order[q]] = last + 1;
    first = last + 1;
  }
  return measure;
}

struct Scales {
  std::vector<double> central;
  std::vector<double> up;
  std::vector<double> down;
};

// The value at quantile level q of sorted values, interpolated as R's type 7.
double Quantile(const std::vector<double>& sorted, double q) {
  const double h = (static_cast<double>(sorted.size()) - 1.0) * q;
  const std::size_t lo = static_cast<std::size_t>(std::floor(h));
  if (lo + 1 >= sorted.size()) return sorted[lo];
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

std::vector<double> MeanOf(const CurveSet& set) {
  std::vector<double> central(set.points(), 0.0);
  for (int c = 0; c < set.curves(); ++c)
    for (int p = 0; p < set.points(); ++p) central[p] += set.at(c, p);
  for (double& v : central) v /= set.curves();
  return central;
}

Scales ScalesOf(TestKind kind, const CurveSet& set) {
  const int s = set.curves();
  const int d = set.points();
  Scales out;
  out.central = MeanOf(set);
  out.up.assign(d, 1.0);
  out.down.assign(d, 1.0);
  if (kind == TestKind::kStudentised) {
    for (int p = 0; p < d; ++p) {
      double sum = 0.0;
      for (int c = 0; c < s; ++c) {
        const double dev = set.at(c, p) - out.central[p];
        sum += dev * dev;
      }
      out.up[p] = out.down[p] = std::sqrt(sum / (s - 1));
    }
  } else if (kind == TestKind::kQdir) {
    // The distances of the quantiles from the centre: the mean can lie
    // beyond a quantile when a few curves are far out.
    std::vector<double> values(s);
    for (int p = 0; p < d; ++p) {
      for (int c = 0; c < s; ++c) values[c] = set.at(c, p);
      std::sort(values.begin(), values.end());
      out.up[p] = std::abs(Quantile(values, 0.975) - out.central[p]);
      out.down[p] = std::abs(out.central[p] - Quantile(values, 0.025));
    }
  }
  return out;
}

// A deviation over its scale; a zero scale says nothing of the point, which
// then counts for no curve (-inf, below any ratio).
double Ratio(double deviation, double scale) { return scale > 0.0 ? deviation / scale : -kInf; }

// A value's ratio at point p; *side is +1 when it counts above the centre,
// -1 below. Two-sided ratios are at least 0, the ratio of a value on the
// centre, also where the scale is zero.
double SidedRatio(const Scales& sc, double value, int p, Alternative alternative, int* side) {
  const double dev = value - sc.central[p];
  switch (alternative) {
    case Alternative::kGreater: *side = 1; return Ratio(dev, sc.up[p]);
    case Alternative::kLess: *side = -1; return Ratio(-dev, sc.down[p]);
    case Alternative::kTwoSided: break;
  }
  *side = dev >= 0.0 ? 1 : -1;
  return std::max(0.0, dev >= 0.0 ? Ratio(dev, sc.up[p]) : Ratio(-dev, sc.down[p]));
}

std::vector<double> DeviationMeasures(TestKind kind, const CurveSet& set, const Scales& sc, Alternative alternative) {
  const int s = set.curves();
  const int d = set.points();
  std::vector<double> measure(s);
  for (int c = 0; c < s; ++c) {
    if (kind == TestKind::kDclf) {
      double sum = 0.0;
      for (int p = 0; p < d; ++p) {
        double dev = set.at(c, p) - sc.central[p];
        if (alternative == Alternative::kGreater) dev = std::max(dev, 0.0);
        if (alternative == Alternative::kLess) dev = std::max(-dev, 0.0);
        sum += dev * dev;
      }
      measure[c] = sum;
      continue;
    }
    double largest = -kInf;
    int side = 0;
    for (int p = 0; p < d; ++p) largest = std::max(largest, SidedRatio(sc, set.at(c, p), p, alternative, &side));
    measure[c] = largest;
  }
  return measure;
}

// One statistic of a curve made of several: its points (indices of the
// whole set), its curves there, and for each curve how extreme it is
// (larger: more extreme).
struct Part {
  std::vector<int> points;
  const CurveSet* set = nullptr;  // the whole set when it is the only part, else `own`
  CurveSet own{0, 0};
  Scales scales;
  std::vector<double> extremeness;
};

// The test on one part alone: rank measures turned round so that, as for
// the deviation measures, larger is more extreme.
void Measure(TestKind kind, Alternative alternative, Part& part) {
  if (RankBased(kind)) {
    part.extremeness = RankMeasures(kind, *part.set, alternative);
    for (double& e : part.extremeness) e = -e;
    return;
  }
  part.scales = ScalesOf(kind, *part.set);
  part.extremeness = DeviationMeasures(kind, *part.set, part.scales, alternative);
}

// Each curve's p-value among all: the share of curves at least as extreme.
std::vector<double> PValuesOfAll(const std::vector<double>& extremeness) {
  std::vector<double> sorted = extremeness;
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> p;
  p.reserve(extremeness.size());
  for (double e : extremeness) {
    const auto at_least = sorted.end() - std::lower_bound(sorted.begin(), sorted.end(), e);
    p.push_back(static_cast<double>(at_least) / static_cast<double>(sorted.size()));
  }
  return p;
}

// The test of a whole set: one part, or several combined in two steps. The
// first step gives every curve its p-value among all in each part; the
// second orders the curves by the extreme rank length of these p-values,
// the smallest (most extreme) first: a curve is as extreme as its smallest
// p-value, its next smallest breaking ties.
struct Evaluation {
  std::vector<Part> parts;
  std::vector<double> extremeness;  // of the whole test
  CurveSet part_p{0, 0};            // two steps: the p-values of the first, part by part
};

Evaluation Evaluate(TestKind kind, const CurveSet& set, Alternative alternative,
                    const std::vector<std::vector<int>>& layout) {
  Evaluation ev;
  // Filled in place, so that a part's pointer to its own copy of its points
  // stays valid; a single part reads the set itself.
  ev.parts.resize(layout.size());
  for (std::size_t k = 0; k < layout.size(); ++k) {
    Part& part = ev.parts[k];
    part.points = layout[k];
    if (layout.size() == 1) {
      part.set = &set;
    } else {
      part.own = set.AtPoints(part.points);
      part.set = &part.own;
    }
    Measure(kind, alternative, part);
  }
  if (ev.parts.size() == 1) {
    ev.extremeness = ev.parts[0].extremeness;
    return ev;
  }
  ev.part_p = CurveSet(static_cast<int>(ev.parts.size()), set.simulations());
  for (std::size_t k = 0; k < ev.parts.size(); ++k) {
    const std::vector<double> p = PValuesOfAll(ev.parts[k].extremeness);
    for (int c = 0; c < set.curves(); ++c) ev.part_p.curve(c)[k] = p[c];
  }
  ev.extremeness = RankMeasures(TestKind::kErl, ev.part_p, Alternative::kLess);
  for (double& e : ev.extremeness) e = -e;
  return ev;
}

// p of the observed curve: the curves at least as extreme, and the lower
// end of its interval over ties.
void CountP(TestKind kind, const std::vector<double>& extremeness, GlobalTest& out) {
  const int s = static_cast<int>(extremeness.size());
  int at_least = 0, above = 0;
  for (double e : extremeness) {
    at_least += e >= extremeness[0] ? 1 : 0;
    above += e > extremeness[0] ? 1 : 0;
  }
  out.extreme_count = at_least;
  out.more_extreme_count = above;
  out.p = static_cast<double>(at_least) / s;
  out.p_low = static_cast<double>(kind == TestKind::kRank ? above : above + 1) / s;
}

// The set without the simulations of one group, the observed curve first.
CurveSet Without(const CurveSet& set, const std::vector<int>& group) {
  CurveSet out(set.points(), set.simulations() - static_cast<int>(group.size()));
  int to = 0;
  std::size_t next = 0;
  for (int c = 0; c < set.curves(); ++c) {
    if (next < group.size() && group[next] == c) {
      ++next;
      continue;
    }
    std::copy(set.curve(c).begin(), set.curve(c).end(), out.curve(to++).begin());
  }
  return out;
}

double JackknifeError(TestKind kind, const CurveSet& set, Alternative alternative,
                      const std::vector<std::vector<int>>& layout) {
  const std::vector<std::vector<int>> groups = JackknifeGroups(set.simulations());
  const int g = static_cast<int>(groups.size());
  if (g < 2) return 0.0;
  std::vector<double> p(g);
  for (int left_out = 0; left_out < g; ++left_out) {
    GlobalTest t;
    const CurveSet kept = Without(set, groups[left_out]);
    CountP(kind, Evaluate(kind, kept, alternative, layout).extremeness, t);
    p[left_out] = t.p;
  }
  double mean = 0.0;
  for (double v : p) mean += v;
  mean /= g;
  double sum = 0.0;
  for (double v : p) sum += (v - mean) * (v - mean);
  return std::sqrt((g - 1.0) / g * sum);
}

// The threshold of a test at level alpha: the curves at most this extreme
// make the envelope, and at most TailCount(alpha, s) curves are more
// extreme. In descending order the value at position k (0-based) has at
// most k values above it, exactly k when it is the first of its tie group.
double Critical(const std::vector<double>& extremeness, double alpha) {
  std::vector<double> descending = extremeness;
  std::sort(descending.begin(), descending.end(), std::greater<>());
  const int s = static_cast<int>(descending.size());
  return descending[std::min(TailCount(alpha, s), s - 1)];
}

// A part's envelope into the whole-set vectors of `out`. Rank-based tests:
// point by point the span of the curves at most `threshold` extreme.
void RankEnvelope(const Part& part, double threshold, Alternative alternative, GlobalTest& out) {
  const CurveSet& set = *part.set;
  for (int q = 0; q < set.points(); ++q) {
    double low = kInf, high = -kInf;
    for (int c = 0; c < set.curves(); ++c) {
      if (part.extremeness[c] > threshold) continue;
      low = std::min(low, set.at(c, q));
      high = std::max(high, set.at(c, q));
    }
    const int p = part.points[q];
    out.low[p] = alternative == Alternative::kGreater ? -kInf : low;
    out.high[p] = alternative == Alternative::kLess ? kInf : high;
    const double v = set.at(0, q);
    out.exits[p] = v > out.high[p] ? 1 : v < out.low[p] ? -1 : 0;
  }
}

// Deviation tests: the centre widened by u = `threshold` times the scales.
void DeviationEnvelope(const Part& part, double u, Alternative alternative, GlobalTest& out) {
  const Scales& sc = part.scales;
  auto edge = [&](double scale) { return scale > 0.0 ? u * scale : 0.0; };
  for (int q = 0; q < part.set->points(); ++q) {
    const int p = part.points[q];
    out.low[p] = alternative == Alternative::kGreater ? -kInf : sc.central[q] - edge(sc.down[q]);
    out.high[p] = alternative == Alternative::kLess ? kInf : sc.central[q] + edge(sc.up[q]);
    // Decided on the curve's own ratio, as the test is, not on the rounded
    // edges of the band.
    int side = 0;
    out.exits[p] = SidedRatio(sc, part.set->at(0, q), q, alternative, &side) > u ? side : 0;
  }
}

// The envelope of every part. One part: at the test's threshold. Two
// steps: the curves inside the envelope of the second step (at most its
// threshold extreme) give each part its threshold, the most extreme of
// them there.
void Envelopes(TestKind kind, const Evaluation& ev, int points, double alpha, Alternative alternative,
               GlobalTest& out) {
  out.low.assign(points, 0.0);
  out.high.assign(points, 0.0);
  out.exits.assign(points, 0);
  const double critical = Critical(ev.extremeness, alpha);
  for (const Part& part : ev.parts) {
    double threshold = critical;
    if (ev.parts.size() > 1) {
      threshold = -kInf;
      for (std::size_t c = 0; c < ev.extremeness.size(); ++c)
        if (ev.extremeness[c] <= critical) threshold = std::max(threshold, part.extremeness[c]);
    }
    if (RankBased(kind)) RankEnvelope(part, threshold, alternative, out);
    else DeviationEnvelope(part, threshold, alternative, out);
  }
}

// The points of each part: all in one unless the curve has several parts
// that are combined in two steps.
std::vector<std::vector<int>> Layout(int points, std::span<const int> part_of, Combination combination) {
  std::vector<std::vector<int>> layout;
  std::vector<int> all(points);
  std::iota(all.begin(), all.end(), 0);
  if (combination == Combination::kOneStep || part_of.empty()) return {all};
  std::vector<int> names;
  for (int p = 0; p < points; ++p) {
    const auto at = std::find(names.begin(), names.end(), part_of[p]);
    if (at == names.end()) {
      names.push_back(part_of[p]);
      layout.emplace_back();
    }
    layout[static_cast<std::size_t>(std::find(names.begin(), names.end(), part_of[p]) - names.begin())].push_back(p);
  }
  if (layout.size() <= 1) return {all};
  return layout;
}

}  // namespace

std::vector<double> CentralCurve(const CurveSet& set) { return MeanOf(set); }

std::vector<double> RankTestMeasures(TestKind kind, const CurveSet& set, Alternative alternative) {
  return RankMeasures(kind, set, alternative);
}

GlobalTest RunTest(TestKind kind, const CurveSet& set, double alpha, Alternative alternative,
                   std::span<const int> part_of, Combination combination) {
  GlobalTest out;
  out.kind = kind;
  const std::vector<std::vector<int>> layout = Layout(set.points(), part_of, combination);
  const Evaluation ev = Evaluate(kind, set, alternative, layout);
  CountP(kind, ev.extremeness, out);
  out.central = CentralCurve(set);
  if (ev.parts.size() > 1)
    for (int k = 0; k < ev.part_p.points(); ++k) out.part_p.push_back(ev.part_p.at(0, k));
  if (HasEnvelope(kind)) Envelopes(kind, ev, set.points(), alpha, alternative, out);
  if (out.at_floor()) {
    out.standard_error = std::numeric_limits<double>::quiet_NaN();
    out.floor_bound = FloorBound(set.simulations());
  } else {
    out.standard_error = JackknifeError(kind, set, alternative, layout);
  }
  return out;
}

PointwiseBand PointwiseEnvelope(const CurveSet& set, double alpha, Alternative alternative) {
  const int n = set.simulations();
  const int d = set.points();
  const bool two_sided = alternative == Alternative::kTwoSided;
  PointwiseBand band;
  band.k = std::min(TailCount(two_sided ? alpha / 2.0 : alpha, set.curves()), n);
  band.level = (two_sided ? 2.0 * band.k : static_cast<double>(band.k)) / set.curves();
  band.low.assign(d, -kInf);
  band.high.assign(d, kInf);
  if (band.k < 1) return band;
  std::vector<double> values(n);
  for (int p = 0; p < d; ++p) {
    for (int c = 1; c <= n; ++c) values[c - 1] = set.at(c, p);
    std::sort(values.begin(), values.end());
    if (alternative != Alternative::kGreater) band.low[p] = values[band.k - 1];
    if (alternative != Alternative::kLess) band.high[p] = values[n - band.k];
  }
  return band;
}

GlobalTest ErlTest(const CurveSet& set, double alpha) {
  return RunTest(TestKind::kErl, set, alpha, Alternative::kTwoSided);
}

GlobalTest MadTest(const CurveSet& set, double alpha) {
  return RunTest(TestKind::kMad, set, alpha, Alternative::kTwoSided);
}

PointwiseBand PointwiseEnvelope(const CurveSet& set, double alpha) {
  PointwiseBand band = PointwiseEnvelope(set, alpha, Alternative::kTwoSided);
  if (band.k < 1) throw std::invalid_argument("too few simulations for the pointwise band at this level");
  return band;
}

std::vector<int> Exits(std::span<const double> curve, std::span<const double> low, std::span<const double> high) {
  std::vector<int> exits(curve.size(), 0);
  for (std::size_t r = 0; r < curve.size(); ++r) {
    if (curve[r] > high[r]) exits[r] = 1;
    else if (curve[r] < low[r]) exits[r] = -1;
  }
  return exits;
}

}  // namespace kalvor::ktest
