#include "inference/fdr_envelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kalvor::ktest {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The fractional indices tried between two whole ones: g + j / 17.
constexpr int kBetween = 16;

// One step's envelope.
struct Step {
  double index = 0.0;
  bool widest = false;
  std::vector<double> low, high;
  std::vector<int> exits;
  int flagged = 0;
};

class Search {
 public:
  Search(const CurveSet& set, Alternative alternative)
      : set_(set), alternative_(alternative), m_(set.points()), n_(set.simulations()),
        sides_(alternative == Alternative::kTwoSided ? 2 : 1),
        largest_(alternative == Alternative::kTwoSided ? n_ / 2 : 3 * n_ / 4), first_out_(static_cast<std::size_t>(m_)) {
    // The observed value at point p lies outside the envelope of whole
    // index g exactly when fewer than g simulated values lie at or beyond
    // it on an open side: first_out_[p] + 1 is the smallest such g.
    for (int p = 0; p < m_; ++p) {
      const double observed = set.at(0, p);
      int at_or_below = 0, at_or_above = 0;
      for (int c = 1; c <= n_; ++c) {
        const double v = set.at(c, p);
        at_or_below += v <= observed ? 1 : 0;
        at_or_above += v >= observed ? 1 : 0;
      }
      switch (alternative) {
        case Alternative::kGreater: first_out_[p] = at_or_above; break;
        case Alternative::kLess: first_out_[p] = at_or_below; break;
        case Alternative::kTwoSided: first_out_[p] = std::min(at_or_below, at_or_above); break;
      }
    }
  }

  Step Run(double limit) const {
    // Points outside the envelope of each whole index: R(g) for g = 1..largest_.
    std::vector<int> outside(static_cast<std::size_t>(largest_) + 1, 0);
    for (int t : first_out_)
      if (t < largest_) ++outside[static_cast<std::size_t>(t) + 1];
    int whole = 0;
    for (int g = 1; g <= largest_; ++g) {
      outside[static_cast<std::size_t>(g)] += outside[static_cast<std::size_t>(g) - 1];
      if (Meets(g, outside[static_cast<std::size_t>(g)], limit)) whole = g;
    }
    return whole > 0 ? Between(whole, limit) : BelowOne(limit);
  }

 private:
  bool Meets(double g, int flagged, double limit) const {
    const double expected = static_cast<double>(m_) * sides_ * g / n_;
    return expected / std::max(flagged, 1) <= limit;
  }

  // The j-th smallest (0-based) simulated value at each point, for each j
  // of `ranks`: out[p * ranks.size() + i].
  std::vector<double> OrderStatistics(std::initializer_list<int> ranks) const {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(m_) * ranks.size());
    std::vector<double> values(static_cast<std::size_t>(n_));
    for (int p = 0; p < m_; ++p) {
      for (int c = 1; c <= n_; ++c) values[static_cast<std::size_t>(c) - 1] = set_.at(c, p);
      for (int j : ranks) {
        std::nth_element(values.begin(), values.begin() + j, values.end());
        out.push_back(values[static_cast<std::size_t>(j)]);
      }
    }
    return out;
  }

  // The envelope low..high (per point), with its exits, an open side made
  // open.
  Step Made(double index, std::vector<double> low, std::vector<double> high) const {
    Step s;
    s.index = index;
    if (alternative_ == Alternative::kGreater) std::fill(low.begin(), low.end(), -kInf);
    if (alternative_ == Alternative::kLess) std::fill(high.begin(), high.end(), kInf);
    s.exits.assign(static_cast<std::size_t>(m_), 0);
    for (int p = 0; p < m_; ++p) {
      const double v = set_.at(0, p);
      const std::size_t q = static_cast<std::size_t>(p);
      s.exits[q] = v > high[q] ? 1 : v < low[q] ? -1 : 0;
      s.flagged += s.exits[q] != 0 ? 1 : 0;
    }
    s.low = std::move(low);
    s.high = std::move(high);
    return s;
  }

  // Between whole index g (which meets the limit) and g + 1: the largest
  // fractional index that meets it, else g.
  Step Between(int g, double limit) const {
    // x(g), x(g + 1) from below and x(N - g + 1), x(N - g) from above (1-based).
    const std::vector<double> x = OrderStatistics({g - 1, g, n_ - g, n_ - g - 1});
    auto at = [&](double f) {
      std::vector<double> low(static_cast<std::size_t>(m_)), high(static_cast<std::size_t>(m_));
      for (std::size_t p = 0; p < low.size(); ++p) {
        const double* o = &x[4 * p];
        low[p] = o[0] + f * (o[1] - o[0]);
        high[p] = o[2] - f * (o[2] - o[3]);
      }
      return Made(g + f, std::move(low), std::move(high));
    };
    for (int j = kBetween; j >= 1; --j) {
      const double f = j / (kBetween + 1.0);
      Step s = at(f);
      if (Meets(s.index, s.flagged, limit)) return s;
    }
    return at(0.0);
  }

  // No whole index meets the limit: the rank-1 envelope widened, at the
  // largest index below 1 that meets it, else the widest tried.
  Step BelowOne(double limit) const {
    const std::vector<double> x = OrderStatistics({0, n_ - 1});
    const double d = std::max(1e-4, std::min(0.0075, n_ * limit / (static_cast<double>(m_) * sides_)));
    const int steps = static_cast<int>(std::floor((1.0 - d) / d + 1e-10));
    auto at = [&](double g) {
      std::vector<double> low(static_cast<std::size_t>(m_)), high(static_cast<std::size_t>(m_));
      const double widen = std::log(g);
      for (std::size_t p = 0; p < low.size(); ++p) {
        const double width = x[2 * p + 1] - x[2 * p];
        low[p] = x[2 * p] + widen * width;
        high[p] = x[2 * p + 1] - widen * width;
      }
      return Made(g, std::move(low), std::move(high));
    };
    for (int i = steps; i >= 0; --i) {
      Step s = at(d / 2 + i * d);
      if (Meets(s.index, s.flagged, limit)) return s;
    }
    Step s = at(d / 2);
    s.widest = true;
    return s;
  }

  const CurveSet& set_;
  Alternative alternative_;
  int m_, n_, sides_, largest_;
  std::vector<int> first_out_;
};

}  // namespace

std::optional<FdrAlgorithm> ParseFdrAlgorithm(std::string_view text) {
  if (text == "iatse") return FdrAlgorithm::kIatse;
  if (text == "atse") return FdrAlgorithm::kAtse;
  return std::nullopt;
}

std::string_view FdrAlgorithmName(FdrAlgorithm algorithm) {
  return algorithm == FdrAlgorithm::kIatse ? "IATSE" : "ATSE";
}

std::string_view FdrAlgorithmKey(FdrAlgorithm algorithm) {
  return algorithm == FdrAlgorithm::kIatse ? "iatse" : "atse";
}

int FdrEnvelope::flagged() const {
  return static_cast<int>(std::count_if(exits.begin(), exits.end(), [](int e) { return e != 0; }));
}

FdrEnvelope FdrEnvelopeOf(const CurveSet& set, double alpha, Alternative alternative, FdrAlgorithm algorithm) {
  FdrEnvelope out;
  out.algorithm = algorithm;
  if (set.points() == 0 || set.simulations() == 0) return out;
  const Search search(set, alternative);
  const int m = set.points();
  const bool iterated = algorithm == FdrAlgorithm::kIatse;
  Step step = search.Run(iterated ? alpha : alpha / (1.0 + alpha));
  const int r1 = step.flagged;
  if (iterated ? r1 > 0 : r1 > 0 && r1 < m) {
    if (iterated) {
      const double sides = alternative == Alternative::kTwoSided ? 2.0 : 1.0;
      const double share = sides * step.index / set.simulations();
      auto next = [&](double pi0) { return std::min(1.0, (m - r1 + pi0 * m * share) / m); };
      double before = next(1.0), pi0 = next(before);
      while (before - pi0 > 1e-10) {
        before = pi0;
        pi0 = next(pi0);
      }
      out.pi0 = pi0;
    } else {
      out.pi0 = static_cast<double>(m - r1) / m;
    }
    step = search.Run(alpha / out.pi0);
  }
  out.index = step.index;
  out.widest = step.widest;
  out.low = std::move(step.low);
  out.high = std::move(step.high);
  out.exits = std::move(step.exits);
  return out;
}

}  // namespace kalvor::ktest
