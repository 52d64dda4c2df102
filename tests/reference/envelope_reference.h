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
  double standard_error = 0.0;
  std::vector<double> low, high;  // empty for dclf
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
      sc.up.push_back(Type7(column, 0.975) - mean);
      sc.down.push_back(mean - Type7(column, 0.025));
    } else {
      sc.up.push_back(1.0);
      sc.down.push_back(1.0);
    }
  }
  return sc;
}

inline double Over(double deviation, double scale) {
  if (scale > 0.0) return deviation / scale;
  return deviation > 0.0 ? kInf : deviation < 0.0 ? -kInf : 0.0;
}

// The ratio of value v at point p and the side it counts on.
inline double PointRatio(const Scaling& sc, double v, int p, const std::string& alternative, int* side) {
  const double dev = v - sc.centre[p];
  if (alternative == "greater") return *side = 1, Over(dev, sc.up[p]);
  if (alternative == "less") return *side = -1, Over(-dev, sc.down[p]);
  if (dev >= 0.0) return *side = 1, Over(dev, sc.up[p]);
  return *side = -1, Over(-dev, sc.down[p]);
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

// p and the lower end of the p-interval.
inline void PValues(const std::vector<double>& m, bool rank_based, double* p, double* p_low) {
  const double s = static_cast<double>(m.size());
  int as_extreme = 0, more = 0;
  for (double v : m) {
    as_extreme += (rank_based ? v <= m[0] : v >= m[0]) ? 1 : 0;
    more += (rank_based ? v < m[0] : v > m[0]) ? 1 : 0;
  }
  *p = as_extreme / s;
  *p_low = (more + 1) / s;
}

inline double Jackknife(const Curves& c, const std::string& test, const std::string& alternative) {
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
    double pg = 0, unused = 0;
    PValues(Measures(kept, test, alternative), RankBased(test), &pg, &unused);
    p.push_back(pg);
  }
  double mean = 0.0;
  for (double v : p) mean += v;
  mean /= g;
  double sum = 0.0;
  for (double v : p) sum += (v - mean) * (v - mean);
  return std::sqrt((g - 1.0) / g * sum);
}

inline Outcome Test(const Curves& c, const std::string& test, double alpha, const std::string& alternative) {
  const int s = static_cast<int>(c.size());
  const int d = static_cast<int>(c[0].size());
  const int allowed = Allowed(alpha, s);
  const std::vector<double> m = Measures(c, test, alternative);
  Outcome o;
  PValues(m, RankBased(test), &o.p, &o.p_low);
  if (RankBased(test)) {
    o.standard_error = Jackknife(c, test, alternative);
    // The largest measure with at most `allowed` measures below it.
    double critical = -kInf;
    for (double e : m) {
      int below = 0;
      for (double v : m) below += v < e ? 1 : 0;
      if (below <= allowed) critical = std::max(critical, e);
    }
    for (int p = 0; p < d; ++p) {
      double low = kInf, high = -kInf;
      for (int i = 0; i < s; ++i)
        if (m[i] >= critical) low = std::min(low, c[i][p]), high = std::max(high, c[i][p]);
      o.low.push_back(alternative == "greater" ? -kInf : low);
      o.high.push_back(alternative == "less" ? kInf : high);
      o.exits.push_back(c[0][p] > o.high.back() ? 1 : c[0][p] < o.low.back() ? -1 : 0);
    }
    return o;
  }
  const double n = s - 1;
  o.standard_error = std::sqrt(n * o.p * (1.0 - o.p)) / (n + 1.0);
  if (test == "dclf") return o;
  // The smallest measure with at most `allowed` measures above it.
  double u = kInf;
  for (double e : m) {
    int above = 0;
    for (double v : m) above += v > e ? 1 : 0;
    if (above <= allowed) u = std::min(u, e);
  }
  const Scaling sc = ScalingOf(c, test);
  for (int p = 0; p < d; ++p) {
    const double down = sc.down[p] > 0.0 ? u * sc.down[p] : 0.0;
    const double up = sc.up[p] > 0.0 ? u * sc.up[p] : 0.0;
    o.low.push_back(alternative == "greater" ? -kInf : sc.centre[p] - down);
    o.high.push_back(alternative == "less" ? kInf : sc.centre[p] + up);
    int side = 0;
    o.exits.push_back(PointRatio(sc, c[0][p], p, alternative, &side) > u ? side : 0);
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
