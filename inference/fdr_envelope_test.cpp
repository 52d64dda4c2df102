#include "inference/fdr_envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace kalvor::ktest {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Ten points, 999 simulated curves taking the values 1..999 in a shuffled
// order at every point; the observed curve 0 at the first three points
// (below every simulated value) and 500 (the median) at the others.
CurveSet ThreeFarBelow() {
  CurveSet set(10, 999);
  std::mt19937_64 g(5);
  std::vector<double> values(999);
  std::iota(values.begin(), values.end(), 1.0);
  for (int p = 0; p < 10; ++p) {
    std::shuffle(values.begin(), values.end(), g);
    set.curve(0)[p] = p < 3 ? 0.0 : 500.0;
    for (int c = 1; c <= 999; ++c) set.curve(c)[p] = values[static_cast<std::size_t>(c) - 1];
  }
  return set;
}

// The steps worked by hand: three points flagged of ten, FDR(g) =
// pi0 * 10 * sides * g / 999 / 3. IATSE: g <= 7.49 at 0.05, so 7 + 8/17;
// pi0 = 7 / (10 (1 - 2 g / 999)); then g <= 10.54 at 0.05 / pi0, so
// 10 + 9/17. ATSE: g <= 7.14 at 0.05 / 1.05, pi0 = 7/10, then g <= 10.70,
// so 10 + 11/17. One-sided greater: nothing lies above.
TEST(FdrEnvelope, StepsWorkedByHand) {
  struct Case {
    FdrAlgorithm algorithm;
    Alternative alternative;
    double index, pi0;
    int flagged;
  };
  const double iatse_first = 7.0 + 8.0 / 17.0;
  const Case cases[] = {
      {FdrAlgorithm::kIatse, Alternative::kTwoSided, 10.0 + 9.0 / 17.0, 7.0 / (10.0 * (1.0 - 2.0 * iatse_first / 999)), 3},
      {FdrAlgorithm::kAtse, Alternative::kTwoSided, 10.0 + 11.0 / 17.0, 0.7, 3},
      // One-sided: FDR(g) = 10 g / 999 / 3, so g <= 14.985 then pi0 by one side.
      {FdrAlgorithm::kIatse, Alternative::kLess, 21.0 + 1.0 / 17.0, 7.0 / (10.0 * (1.0 - (14.0 + 16.0 / 17.0) / 999)), 3},
  };
  const CurveSet set = ThreeFarBelow();
  for (const Case& c : cases) {
    const FdrEnvelope e = FdrEnvelopeOf(set, 0.05, c.alternative, c.algorithm);
    const std::string name = std::string(FdrAlgorithmName(c.algorithm)) + " " + std::string(AlternativeName(c.alternative));
    EXPECT_NEAR(e.index, c.index, 1e-12) << name;
    EXPECT_NEAR(e.pi0, c.pi0, 1e-9) << name;
    EXPECT_EQ(e.flagged(), c.flagged) << name;
    EXPECT_FALSE(e.widest) << name;
    for (int p = 0; p < 10; ++p) EXPECT_EQ(e.exits[p], p < 3 ? -1 : 0) << name << " point " << p;
    // The edges between the order statistics: x(g) + f (x(g + 1) - x(g)) = index.
    EXPECT_NEAR(e.low[0], c.index, 1e-9) << name;
    if (c.alternative == Alternative::kLess) EXPECT_EQ(e.high[0], kInf) << name;
    else EXPECT_NEAR(e.high[0], 1000.0 - c.index, 1e-9) << name;
  }
  const FdrEnvelope greater = FdrEnvelopeOf(set, 0.05, Alternative::kGreater);
  EXPECT_EQ(greater.flagged(), 0);
  EXPECT_EQ(greater.low[0], -kInf);
  EXPECT_DOUBLE_EQ(greater.pi0, 1.0);
}

// A plain restatement: every envelope from fully sorted values, each point
// compared with its edges.
struct Plain {
  const CurveSet& set;
  Alternative alternative;
  int m = set.points(), n = set.simulations(), sides = alternative == Alternative::kTwoSided ? 2 : 1;
  std::vector<std::vector<double>> sorted;

  explicit Plain(const CurveSet& s, Alternative a) : set(s), alternative(a) {
    for (int p = 0; p < m; ++p) {
      std::vector<double> v;
      for (int c = 1; c <= n; ++c) v.push_back(set.at(c, p));
      std::sort(v.begin(), v.end());
      sorted.push_back(v);
    }
  }
  int Outside(const std::vector<double>& low, const std::vector<double>& high) const {
    int k = 0;
    for (int p = 0; p < m; ++p) {
      const bool below = alternative != Alternative::kGreater && set.at(0, p) < low[p];
      const bool above = alternative != Alternative::kLess && set.at(0, p) > high[p];
      k += below || above ? 1 : 0;
    }
    return k;
  }
  bool Meets(double g, int k, double limit) const { return m * sides * g / n / std::max(k, 1) <= limit; }
  // The envelope at index g: linear between whole indices, widened below 1.
  std::pair<std::vector<double>, std::vector<double>> At(double g) const {
    std::vector<double> low(m), high(m);
    for (int p = 0; p < m; ++p) {
      const std::vector<double>& x = sorted[p];
      if (g < 1) {
        low[p] = x[0] + std::log(g) * (x[n - 1] - x[0]);
        high[p] = x[n - 1] - std::log(g) * (x[n - 1] - x[0]);
      } else {
        const int w = static_cast<int>(std::floor(g));
        const double f = g - w;
        low[p] = x[w - 1] + f * (x[w] - x[w - 1]);
        high[p] = x[n - w] - f * (x[n - w] - x[n - w - 1]);
      }
    }
    return {low, high};
  }
  std::pair<double, int> Step(double limit) const {
    const int largest = alternative == Alternative::kTwoSided ? n / 2 : 3 * n / 4;
    int whole = 0;
    for (int g = 1; g <= largest; ++g) {
      const auto [low, high] = At(g);
      if (Meets(g, Outside(low, high), limit)) whole = g;
    }
    std::vector<double> tried;
    if (whole > 0) {
      for (int j = 1; j <= 16; ++j) tried.push_back(whole + j / 17.0);
    } else {
      const double d = std::max(1e-4, std::min(0.0075, n * limit / (static_cast<double>(m) * sides)));
      for (double i = 0; d / 2 + i * d <= 1 - d / 2 + 1e-10 * d; ++i) tried.push_back(d / 2 + i * d);
    }
    for (auto g = tried.rbegin(); g != tried.rend(); ++g) {
      const auto [low, high] = At(*g);
      const int k = Outside(low, high);
      if (Meets(*g, k, limit)) return {*g, k};
    }
    const double g = whole > 0 ? whole : tried.front();
    const auto [low, high] = At(g);
    return {g, Outside(low, high)};
  }
};

// On random curve sets with many ties (values on a coarse grid) and a few
// shifted points, the envelope agrees with the plain restatement: its
// index, and the points it flags.
TEST(FdrEnvelope, AgreesWithAPlainRestatement) {
  std::mt19937_64 g(77);
  const Alternative alternatives[] = {Alternative::kTwoSided, Alternative::kGreater, Alternative::kLess};
  for (int round = 0; round < 60; ++round) {
    const int m = 1 + static_cast<int>(g() % 40), n = 19 + static_cast<int>(g() % 180);
    CurveSet set(m, n);
    std::normal_distribution<double> z(0.0, 1.0);
    for (int c = 0; c <= n; ++c)
      for (int p = 0; p < m; ++p) set.curve(c)[p] = std::round(z(g) * 4.0) / 4.0;
    for (int p = 0; p < m; ++p)
      if (g() % 3 == 0) set.curve(0)[p] += (g() % 2 ? 1.0 : -1.0) * (1.0 + static_cast<double>(g() % 4));
    const Alternative alternative = alternatives[round % 3];
    const FdrAlgorithm algorithm = round % 2 ? FdrAlgorithm::kAtse : FdrAlgorithm::kIatse;
    const double alpha = round % 4 ? 0.05 : 0.2;
    const FdrEnvelope e = FdrEnvelopeOf(set, alpha, alternative, algorithm);

    const Plain plain(set, alternative);
    auto [index, r1] = plain.Step(algorithm == FdrAlgorithm::kIatse ? alpha : alpha / (1 + alpha));
    double pi0 = 1.0;
    if (algorithm == FdrAlgorithm::kIatse ? r1 > 0 : r1 > 0 && r1 < m) {
      if (algorithm == FdrAlgorithm::kAtse) {
        pi0 = static_cast<double>(m - r1) / m;
      } else {
        const double share = plain.sides * index / n;
        std::vector<double> seq = {std::min(1.0, (m - r1 + m * share) / m)};
        do seq.push_back(std::min(1.0, (m - r1 + seq.back() * m * share) / m));
        while (seq[seq.size() - 2] - seq.back() > 1e-10);
        pi0 = seq.back();
      }
      std::tie(index, r1) = plain.Step(alpha / pi0);
    }
    const std::string name = "round " + std::to_string(round);
    EXPECT_DOUBLE_EQ(e.index, index) << name;
    EXPECT_DOUBLE_EQ(e.pi0, pi0) << name;
    EXPECT_EQ(e.flagged(), r1) << name;
    const auto [low, high] = plain.At(index);
    for (int p = 0; p < m; ++p) {
      const double v = set.at(0, p);
      const int want = alternative != Alternative::kLess && v > high[p]    ? 1
                       : alternative != Alternative::kGreater && v < low[p] ? -1
                                                                            : 0;
      EXPECT_EQ(e.exits[p], want) << name << " point " << p;
    }
  }
}

TEST(FdrEnvelope, NamesAndTheEmptySet) {
  EXPECT_EQ(ParseFdrAlgorithm("iatse"), FdrAlgorithm::kIatse);
  EXPECT_EQ(ParseFdrAlgorithm("atse"), FdrAlgorithm::kAtse);
  EXPECT_FALSE(ParseFdrAlgorithm("IATSE"));
  const FdrEnvelope e = FdrEnvelopeOf(CurveSet(0, 99), 0.05, Alternative::kTwoSided);
  EXPECT_TRUE(e.exits.empty());
  EXPECT_EQ(e.flagged(), 0);
}

}  // namespace
}  // namespace kalvor::ktest
