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

// Some of the curves of a set, by curve number; the observed curve first.
struct Members {
  const CurveSet& set;
  std::span<const int> curves;  // empty: every curve
  int size() const { return curves.empty() ? set.curves() : static_cast<int>(curves.size()); }
  double at(int i, int p) const { return set.at(curves.empty() ? i : curves[i], p); }
};

// Ranks are half-integers up to s = 1,000,000: exact in single precision,
// which halves the memory of the largest tables.
std::vector<float> RanksOf(const Members& m, Alternative alternative) {
  const int s = m.size();
  const int d = m.set.points();
  std::vector<float> ranks(static_cast<std::size_t>(s) * d);
  std::vector<int> order(s);
  for (int p = 0; p < d; ++p) {
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return m.at(a, p) < m.at(b, p); });
    for (int first = 0; first < s;) {
      int last = first;
      while (last + 1 < s && m.at(order[last + 1], p) == m.at(order[first], p)) ++last;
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
  const std::vector<float> ranks = RanksOf(Members{set, {}}, alternative);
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

namespace {

// Measures of the rank-based tests, larger meaning less extreme.
std::vector<double> RankMeasures(TestKind kind, const Members& m, Alternative alternative) {
  const int s = m.size();
  const int d = m.set.points();
  std::vector<float> ranks = RanksOf(m, alternative);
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

std::vector<double> MeanOf(const Members& m) {
  std::vector<double> central(m.set.points(), 0.0);
  for (int c = 0; c < m.size(); ++c)
    for (int p = 0; p < m.set.points(); ++p) central[p] += m.at(c, p);
  for (double& v : central) v /= m.size();
  return central;
}

Scales ScalesOf(TestKind kind, const Members& m) {
  const int s = m.size();
  const int d = m.set.points();
  Scales out;
  out.central = MeanOf(m);
  out.up.assign(d, 1.0);
  out.down.assign(d, 1.0);
  if (kind == TestKind::kStudentised) {
    for (int p = 0; p < d; ++p) {
      double sum = 0.0;
      for (int c = 0; c < s; ++c) {
        const double dev = m.at(c, p) - out.central[p];
        sum += dev * dev;
      }
      out.up[p] = out.down[p] = std::sqrt(sum / (s - 1));
    }
  } else if (kind == TestKind::kQdir) {
    std::vector<double> values(s);
    for (int p = 0; p < d; ++p) {
      for (int c = 0; c < s; ++c) values[c] = m.at(c, p);
      std::sort(values.begin(), values.end());
      out.up[p] = Quantile(values, 0.975) - out.central[p];
      out.down[p] = out.central[p] - Quantile(values, 0.025);
    }
  }
  return out;
}

double Ratio(double deviation, double scale) {
  if (scale > 0.0) return deviation / scale;
  return deviation > 0.0 ? kInf : deviation < 0.0 ? -kInf : 0.0;
}

// A value's ratio at point p; *side is +1 when it counts above the centre,
// -1 below.
double SidedRatio(const Scales& sc, double value, int p, Alternative alternative, int* side) {
  const double dev = value - sc.central[p];
  switch (alternative) {
    case Alternative::kGreater: *side = 1; return Ratio(dev, sc.up[p]);
    case Alternative::kLess: *side = -1; return Ratio(-dev, sc.down[p]);
    case Alternative::kTwoSided: break;
  }
  *side = dev >= 0.0 ? 1 : -1;
  return dev >= 0.0 ? Ratio(dev, sc.up[p]) : Ratio(-dev, sc.down[p]);
}

std::vector<double> DeviationMeasures(TestKind kind, const Members& m, const Scales& sc, Alternative alternative) {
  const int s = m.size();
  const int d = m.set.points();
  std::vector<double> measure(s);
  for (int c = 0; c < s; ++c) {
    if (kind == TestKind::kDclf) {
      double sum = 0.0;
      for (int p = 0; p < d; ++p) {
        double dev = m.at(c, p) - sc.central[p];
        if (alternative == Alternative::kGreater) dev = std::max(dev, 0.0);
        if (alternative == Alternative::kLess) dev = std::max(-dev, 0.0);
        sum += dev * dev;
      }
      measure[c] = sum;
      continue;
    }
    double largest = -kInf;
    int side = 0;
    for (int p = 0; p < d; ++p) largest = std::max(largest, SidedRatio(sc, m.at(c, p), p, alternative, &side));
    measure[c] = largest;
  }
  return measure;
}

// p of the rank-based tests: measures below or equal to the observed one.
void RankP(const std::vector<double>& measure, GlobalTest& out) {
  const int s = static_cast<int>(measure.size());
  int at_most = 0, below = 0;
  for (double m : measure) {
    at_most += m <= measure[0] ? 1 : 0;
    below += m < measure[0] ? 1 : 0;
  }
  out.extreme_count = at_most;
  out.more_extreme_count = below;
  out.p = static_cast<double>(at_most) / s;
  out.p_low = static_cast<double>(below + 1) / s;
}

// p of the deviation tests: measures above or equal to the observed one.
void DeviationP(const std::vector<double>& measure, GlobalTest& out) {
  const int s = static_cast<int>(measure.size());
  int at_least = 0, above = 0;
  for (double m : measure) {
    at_least += m >= measure[0] ? 1 : 0;
    above += m > measure[0] ? 1 : 0;
  }
  out.extreme_count = at_least;
  out.more_extreme_count = above;
  out.p = static_cast<double>(at_least) / s;
  out.p_low = static_cast<double>(above + 1) / s;
}

double JackknifeError(TestKind kind, const CurveSet& set, Alternative alternative) {
  const std::vector<std::vector<int>> groups = JackknifeGroups(set.simulations());
  const int g = static_cast<int>(groups.size());
  if (g < 2) return 0.0;
  std::vector<double> p(g);
  std::vector<int> kept;
  for (int left_out = 0; left_out < g; ++left_out) {
    kept.assign(1, 0);
    for (int other = 0; other < g; ++other)
      if (other != left_out) kept.insert(kept.end(), groups[other].begin(), groups[other].end());
    GlobalTest t;
    RankP(RankMeasures(kind, Members{set, kept}, alternative), t);
    p[left_out] = t.p;
  }
  double mean = 0.0;
  for (double v : p) mean += v;
  mean /= g;
  double sum = 0.0;
  for (double v : p) sum += (v - mean) * (v - mean);
  return std::sqrt((g - 1.0) / g * sum);
}

// The envelope of the rank-based tests: the span of the curves whose
// measure reaches the critical value.
void RankEnvelope(const CurveSet& set, const std::vector<double>& measure, double alpha, Alternative alternative,
                  GlobalTest& out) {
  const int s = set.curves();
  const int d = set.points();
  // In ascending order the measure at position k (0-based) has at most k
  // measures below it, and every larger measure more than k.
  std::vector<double> ascending = measure;
  std::sort(ascending.begin(), ascending.end());
  const double critical = ascending[std::min(TailCount(alpha, s), s - 1)];
  out.low.assign(d, kInf);
  out.high.assign(d, -kInf);
  for (int c = 0; c < s; ++c) {
    if (measure[c] < critical) continue;
    for (int p = 0; p < d; ++p) {
      out.low[p] = std::min(out.low[p], set.at(c, p));
      out.high[p] = std::max(out.high[p], set.at(c, p));
    }
  }
  if (alternative == Alternative::kGreater) out.low.assign(d, -kInf);
  if (alternative == Alternative::kLess) out.high.assign(d, kInf);
  out.exits = Exits(set.curve(0), out.low, out.high);
}

void DeviationEnvelope(const CurveSet& set, const Scales& sc, const std::vector<double>& measure, double alpha,
                       Alternative alternative, GlobalTest& out) {
  const int s = set.curves();
  const int d = set.points();
  // u: the smallest measure with at most TailCount curves above it. In
  // descending order the curve at position k (0-based) has at most k curves
  // above it, exactly k when it is the first of its tie group.
  std::vector<double> descending = measure;
  std::sort(descending.begin(), descending.end(), std::greater<>());
  const double u = descending[std::min(TailCount(alpha, s), s - 1)];
  auto edge = [&](double scale) { return scale > 0.0 ? u * scale : 0.0; };
  out.low.resize(d);
  out.high.resize(d);
  out.exits.assign(d, 0);
  for (int p = 0; p < d; ++p) {
    out.low[p] = alternative == Alternative::kGreater ? -kInf : sc.central[p] - edge(sc.down[p]);
    out.high[p] = alternative == Alternative::kLess ? kInf : sc.central[p] + edge(sc.up[p]);
    // Decided on the curve's own ratio, as the test is, not on the rounded
    // edges of the band.
    int side = 0;
    if (SidedRatio(sc, set.at(0, p), p, alternative, &side) > u) out.exits[p] = side;
  }
}

}  // namespace

std::vector<double> CentralCurve(const CurveSet& set) { return MeanOf(Members{set, {}}); }

GlobalTest RunTest(TestKind kind, const CurveSet& set, double alpha, Alternative alternative) {
  GlobalTest out;
  out.kind = kind;
  if (RankBased(kind)) {
    const std::vector<double> measure = RankMeasures(kind, Members{set, {}}, alternative);
    RankP(measure, out);
    out.central = CentralCurve(set);
    RankEnvelope(set, measure, alpha, alternative, out);
    out.standard_error = JackknifeError(kind, set, alternative);
    return out;
  }
  const Members all{set, {}};
  const Scales sc = ScalesOf(kind, all);
  const std::vector<double> measure = DeviationMeasures(kind, all, sc, alternative);
  DeviationP(measure, out);
  out.central = sc.central;
  if (HasEnvelope(kind)) DeviationEnvelope(set, sc, measure, alpha, alternative, out);
  const double n = set.simulations();
  out.standard_error = std::sqrt(n * out.p * (1.0 - out.p)) / (n + 1.0);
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
