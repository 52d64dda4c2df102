// The global envelope tests written a second time, plainly and straight
// from their definitions, for the tests only: counts by brute force over
// all pairs of curves, no sorting tricks, no shared code with the library.
// The library must agree with it exactly, value for value, and the program's
// files must agree with it when it is run on the curves the program wrote.
//
// Curves are rows: curves[0] observed, curves[1..N] simulated, each with a
// value at every point.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kalvor::ktest::reference {

using Curves = std::vector<std::vector<double>>;

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// "two.sided", "greater", "less".
struct Outcome {
  double p = 0.0;
  double p_low = 0.0;
  double standard_error = 0.0;  // NaN at the floor: no simulated curve as extreme
  std::vector<double> low, high;  // empty for dclf
  std::vector<double> part_p;     // two steps: the observed curve's p in each part
  std::vector<int> exits;
};

inline int Allowed(double alpha, int s) { return static_cast<int>(std::floor(alpha * s + 1e-9)); }

// Mid-rank from the bottom of v among the values of point p.
inline double BottomRank(const Curves& c, int curve, int p) {
  int below = 0, equal = 0;
  for (const auto& row : c) {
    below += row[p] < c[curve][p] ? 1 : 0;
    equal += row[p] == c[curve][p] ? 1 : 0;
  }
  return below + (equal + 1) / 2.0;
}

inline double Rank(const Curves& c, int curve, int p, const std::string& alternative) {
  const double bottom = BottomRank(c, curve, p);
  const double top = static_cast<double>(c.size()) + 1 - bottom;
  if (alternative == "less") return bottom;
  if (alternative == "greater") return top;
  return std::min(bottom, top);
}

// Measures where larger is less extreme (erl, rank) or more extreme (the
// deviation tests).
inline std::vector<double> ErlMeasures(const Curves& c, const std::string& alternative) {
  const int s = static_cast<int>(c.size());
  const int d = static_cast<int>(c[0].size());
  std::vector<std::vector<double>> sorted(s);
  for (int i = 0; i < s; ++i) {
    for (int p = 0; p < d; ++p) sorted[i].push_back(Rank(c, i, p, alternative));
    std::sort(sorted[i].begin(), sorted[i].end());
  }
  std::vector<double> m(s);
  for (int i = 0; i < s; ++i)
    for (int j = 0; j < s; ++j) m[i] += sorted[j] <= sorted[i] ? 1 : 0;  // lexicographic
  return m;
}

inline std::vector<double> RankMeasures(const Curves& c, const std::string& alternative) {
  std::vector<double> m;
  for (int i = 0; i < static_cast<int>(c.size()); ++i) {
    double least = kInf;
    for (int p = 0; p < static_cast<int>(c[0].size()); ++p) least = std::min(least, Rank(c, i, p, alternative));
    m.push_back(least);
  }
  return m;
}

struct Scaling {
  std::vector<double> centre, up, down;
};

inline double Type7(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double h = (static_cast<double>(v.size()) - 1.0) * q;
  const std::size_t lo = static_cast<std::size_t>(std::floor(h));
  return lo + 1 < v.size() ? v[lo] + (h - static_cast<double>(lo)) * (v[lo + 1] - v[lo]) : v[lo];
}

inline Scaling ScalingOf(const Curves& c, const std::string& test) {
  const int s = static_cast<int>(c.size());
  const int d = static_cast<int>(c[0].size());
  Scaling sc;
  for (int p = 0; p < d; ++p) {
    double sum = 0.0;
    std::vector<double> column;
    for (int i = 0; i < s; ++i) sum += c[i][p], column.push_back(c[i][p]);
    const double mean = sum / s;
    sc.centre.push_back(mean);
    if (test == "st") {
      double squares = 0.0;
      for (int i = 0; i < s; ++i) squares += (c[i][p] - mean) * (c[i][p] - mean);
      sc.up.push_back(std::sqrt(squares / (s - 1)));
      sc.down.push_back(sc.up.back());
    } else if (test == "qdir") {
      sc.up.push_back(std::fabs(Type7(column, 0.975) - mean));
      sc.down.push_back(std::fabs(mean - Type7(column, 0.025)));
    } else {
      sc.up.push_back(1.0);
      sc.down.push_back(1.0);
    }
  }
  return sc;
}

// A point with a zero scale is ignored: it counts as no ratio at all.
inline double Over(double deviation, double scale) { return scale == 0.0 ? -kInf : deviation / scale; }

// The ratio of value v at point p and the side it counts on; two-sided
// ratios are distances, never below 0.
inline double PointRatio(const Scaling& sc, double v, int p, const std::string& alternative, int* side) {
  const double dev = v - sc.centre[p];
  if (alternative == "greater") return *side = 1, Over(dev, sc.up[p]);
  if (alternative == "less") return *side = -1, Over(-dev, sc.down[p]);
  if (dev >= 0.0) return *side = 1, std::max(0.0, Over(dev, sc.up[p]));
  return *side = -1, std::max(0.0, Over(-dev, sc.down[p]));
}

inline std::vector<double> DeviationMeasures(const Curves& c, const Scaling& sc, const std::string& test,
                                             const std::string& alternative) {
  std::vector<double> m;
  for (const auto& row : c) {
    double value = test == "dclf" ? 0.0 : -kInf;
    for (int p = 0; p < static_cast<int>(row.size()); ++p) {
      if (test == "dclf") {
        double dev = row[p] - sc.centre[p];
        if (alternative == "greater") dev = dev > 0 ? dev : 0.0;
        if (alternative == "less") dev = dev < 0 ? -dev : 0.0;
        value += dev * dev;
      } else {
        int side = 0;
        value = std::max(value, PointRatio(sc, row[p], p, alternative, &side));
      }
    }
    m.push_back(value);
  }
  return m;
}

inline bool RankBased(const std::string& test) { return test == "erl" || test == "rank"; }

inline std::vector<double> Measures(const Curves& c, const std::string& test, const std::string& alternative) {
  if (test == "erl") return ErlMeasures(c, alternative);
  if (test == "rank") return RankMeasures(c, alternative);
  return DeviationMeasures(c, ScalingOf(c, test), test, alternative);
}

// Whether measure a is at least as extreme as measure b.
inline bool AsExtreme(double a, double b, bool rank_based) { return rank_based ? a <= b : a >= b; }

// p, and the lower end of the p-interval: for the extreme rank test the
// share of curves strictly more extreme, for the others that plus 1 / s
// (the ties broken in the observed curve's favour).
inline void PValues(const std::vector<double>& m, bool rank_based, bool liberal, double* p, double* p_low) {
  const double s = static_cast<double>(m.size());
  int as_extreme = 0, more = 0;
  for (double v : m) {
    as_extreme += AsExtreme(v, m[0], rank_based) ? 1 : 0;
    more += AsExtreme(v, m[0], rank_based) && v != m[0] ? 1 : 0;
  }
  *p = as_extreme / s;
  *p_low = (liberal ? more : more + 1) / s;
}

// The columns of `c` whose part is k.
inline Curves PartCurves(const Curves& c, const std::vector<int>& parts, int k) {
  Curves out(c.size());
  for (std::size_t i = 0; i < c.size(); ++i)
    for (std::size_t p = 0; p < parts.size(); ++p)
      if (parts[p] == k) out[i].push_back(c[i][p]);
  return out;
}

// The part numbers in order of first appearance.
inline std::vector<int> PartNames(const std::vector<int>& parts) {
  std::vector<int> names;
  for (int k : parts)
    if (std::find(names.begin(), names.end(), k) == names.end()) names.push_back(k);
  return names;
}

// The measures of a whole test. Several parts (two steps): the p-value of
// every curve in every part, then the ERL measure of these p-value
// vectors, small being extreme; *rank_based says how to read the result.
struct Combined {
  std::vector<double> measure;
  bool rank_based = false;
  std::vector<std::vector<double>> part_measure;  // by part, by curve
  std::vector<std::vector<double>> part_p;        // by part, by curve
};

inline Combined CombinedMeasures(const Curves& c, const std::string& test, const std::string& alternative,
                                 const std::vector<int>& parts) {
  Combined out;
  const std::vector<int> names = PartNames(parts);
  if (names.size() <= 1) {
    out.measure = Measures(c, test, alternative);
    out.rank_based = RankBased(test);
    return out;
  }
  const int s = static_cast<int>(c.size());
  Curves pvalues(s);
  for (int k : names) {
    const std::vector<double> m = Measures(PartCurves(c, parts, k), test, alternative);
    std::vector<double> p(s);
    for (int j = 0; j < s; ++j) {
      int as_extreme = 0;
      for (int i = 0; i < s; ++i) as_extreme += AsExtreme(m[i], m[j], RankBased(test)) ? 1 : 0;
      p[j] = static_cast<double>(as_extreme) / s;
      pvalues[j].push_back(p[j]);
    }
    out.part_measure.push_back(m);
    out.part_p.push_back(p);
  }
  out.measure = ErlMeasures(pvalues, "less");
  out.rank_based = true;
  return out;
}

inline double Jackknife(const Curves& c, const std::string& test, const std::string& alternative,
                        const std::vector<int>& parts) {
  const int n = static_cast<int>(c.size()) - 1;
  const int g = std::min(10, n);
  if (g < 2) return 0.0;
  std::vector<double> p;
  for (int out = 0; out < g; ++out) {
    Curves kept = {c[0]};
    for (int sim = 1; sim <= n; ++sim) {
      // The group of `sim`: floor(g * N / G) + 1 <= sim <= floor((g + 1) * N / G).
      int group = 0;
      while (static_cast<long long>(group + 1) * n / g < sim) ++group;
      if (group != out) kept.push_back(c[sim]);
    }
    const Combined m = CombinedMeasures(kept, test, alternative, parts);
    double pg = 0, unused = 0;
    PValues(m.measure, m.rank_based, false, &pg, &unused);
    p.push_back(pg);
  }
  double mean = 0.0;
  for (double v : p) mean += v;
  mean /= g;
  double sum = 0.0;
  for (double v : p) sum += (v - mean) * (v - mean);
  return std::sqrt((g - 1.0) / g * sum);
}

// The envelope of the points of `points` from the curves whose measure
// `m` is at most as extreme as `threshold`.
inline void RankEnvelope(const Curves& c, const std::vector<int>& points, const std::vector<double>& m,
                         double threshold, const std::string& alternative, Outcome& o) {
  for (int p : points) {
    double low = kInf, high = -kInf;
    for (std::size_t i = 0; i < c.size(); ++i)
      if (m[i] >= threshold) low = std::min(low, c[i][p]), high = std::max(high, c[i][p]);
    o.low[p] = alternative == "greater" ? -kInf : low;
    o.high[p] = alternative == "less" ? kInf : high;
    o.exits[p] = c[0][p] > o.high[p] ? 1 : c[0][p] < o.low[p] ? -1 : 0;
  }
}

inline void DeviationEnvelope(const Curves& part, const std::vector<int>& points, const std::string& test, double u,
                              const std::string& alternative, Outcome& o) {
  const Scaling sc = ScalingOf(part, test);
  for (std::size_t q = 0; q < points.size(); ++q) {
    const double down = sc.down[q] > 0.0 ? u * sc.down[q] : 0.0;
    const double up = sc.up[q] > 0.0 ? u * sc.up[q] : 0.0;
    const int p = points[q];
    o.low[p] = alternative == "greater" ? -kInf : sc.centre[q] - down;
    o.high[p] = alternative == "less" ? kInf : sc.centre[q] + up;
    int side = 0;
    o.exits[p] = PointRatio(sc, part[0][q], static_cast<int>(q), alternative, &side) > u ? side : 0;
  }
}

// `parts`: the part of every point (empty: one part), tested in two steps.
inline Outcome Test(const Curves& c, const std::string& test, double alpha, const std::string& alternative,
                    std::vector<int> parts = {}) {
  const int s = static_cast<int>(c.size());
  const int d = static_cast<int>(c[0].size());
  if (parts.empty()) parts.assign(d, 0);
  const int allowed = Allowed(alpha, s);
  const Combined m = CombinedMeasures(c, test, alternative, parts);
  Outcome o;
  PValues(m.measure, m.rank_based, test == "rank", &o.p, &o.p_low);
  int as_extreme = 0;
  for (double v : m.measure) as_extreme += AsExtreme(v, m.measure[0], m.rank_based) ? 1 : 0;
  o.standard_error = as_extreme == 1 ? std::nan("") : Jackknife(c, test, alternative, parts);
  for (const std::vector<double>& p : m.part_p) o.part_p.push_back(p[0]);
  if (test == "dclf") return o;
  o.low.assign(d, 0.0);
  o.high.assign(d, 0.0);
  o.exits.assign(d, 0);
  // The least extreme measure that at most `allowed` measures pass.
  double critical = m.rank_based ? -kInf : kInf;
  for (double e : m.measure) {
    int passing = 0;
    for (double v : m.measure) passing += AsExtreme(v, e, m.rank_based) && v != e ? 1 : 0;
    if (passing <= allowed) critical = m.rank_based ? std::max(critical, e) : std::min(critical, e);
  }
  const std::vector<int> names = PartNames(parts);
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::vector<int> points;
    for (int p = 0; p < d; ++p)
      if (parts[p] == names[k]) points.push_back(p);
    // One part: the critical measure. Two steps: the most extreme measure
    // in the part of the curves the second step keeps.
    std::vector<double> part_m = m.measure;
    double threshold = critical;
    if (names.size() > 1) {
      part_m = m.part_measure[k];
      threshold = RankBased(test) ? kInf : -kInf;
      for (int j = 0; j < s; ++j)
        if (!(AsExtreme(m.measure[j], critical, true) && m.measure[j] != critical))
          threshold = RankBased(test) ? std::min(threshold, part_m[j]) : std::max(threshold, part_m[j]);
    }
    if (RankBased(test)) RankEnvelope(c, points, part_m, threshold, alternative, o);
    else DeviationEnvelope(PartCurves(c, parts, names[k]), points, test, threshold, alternative, o);
  }
  return o;
}

// The pointwise band: the k-th smallest and largest simulated values.
inline void Pointwise(const Curves& c, double alpha, const std::string& alternative, std::vector<double>* low,
                      std::vector<double>* high) {
  const int s = static_cast<int>(c.size());
  const int k = std::min(Allowed(alternative == "two.sided" ? alpha / 2 : alpha, s), s - 1);
  low->clear();
  high->clear();
  for (int p = 0; p < static_cast<int>(c[0].size()); ++p) {
    std::vector<double> v;
    for (int i = 1; i < s; ++i) v.push_back(c[i][p]);
    std::sort(v.begin(), v.end());
    low->push_back(alternative == "greater" || k < 1 ? -kInf : v[k - 1]);
    high->push_back(alternative == "less" || k < 1 ? kInf : v[v.size() - k]);
  }
}

}  // namespace kalvor::ktest::reference
