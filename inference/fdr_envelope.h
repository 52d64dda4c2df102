// The false discovery rate envelope of a set of curves, after Mrkvicka and
// Myllymaki (2023), "False discovery rate envelopes", Statistics and
// Computing 33: every point of the curves (a radius, or a species at a
// radius) is one hypothesis, and a point is flagged exactly where the
// observed curve lies outside the envelope; the envelope is chosen so that
// the expected share of false discoveries among the flagged points stays at
// most alpha.
//
// The envelopes tried are the pointwise rank envelopes of the N simulated
// curves alone (the observed one apart): at index g = 1, 2, ... the g-th
// smallest and the g-th largest simulated value at every point, between two
// whole indices g and g + 1 the straight line between their edges, and
// below g = 1 the rank-1 envelope widened by -ln(g) times its own width.
// With m points and R(g) of them outside the envelope of index g, a true
// null puts a point outside with probability g / N on each open side, so
// the false discovery rate at g is estimated as
//   FDR(g) = pi0 * m * sides * g / N / max(R(g), 1)
// (Storey and Tibshirani), sides 2 for a two-sided envelope, 1 for a
// one-sided one. A step at limit L takes the largest whole index g up to
// floor(N / 2) (one-sided: floor(3N / 4)) with m * sides * g / N /
// max(R(g), 1) <= L, then the largest of the 16 indices g + j / 17 (j =
// 1..16) that still meets L (none: g itself); with no whole index meeting
// L, the largest of the indices d / 2, 3d / 2, ... below 1 that does, d =
// max(1e-4, min(0.0075, N L / (m sides))) (none: the widest of them).
//
// Two algorithms of two steps each; r1 is the count of points flagged by
// the first step, g1 its index:
//   IATSE (iteratively adaptive two-stage envelope, the default): the first
//     step at L = alpha; when r1 > 0, pi0 is iterated from 1 as
//     pi0 <- min(1, (m - r1 + pi0 m sides g1 / N) / m) until it falls by at
//     most 1e-10, and the second step at L = alpha / pi0 gives the
//     envelope; r1 = 0 keeps the first step's.
//   ATSE (adaptive two-stage envelope): the first step at
//     L = alpha / (1 + alpha); when 0 < r1 < m, pi0 = (m - r1) / m and the
//     second step at L = alpha / pi0 gives the envelope; otherwise the
//     first step's.
// Ties: a value on an edge lies inside, so tied values flag nothing.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "inference/global_envelope.h"

namespace kalvor::ktest {

enum class FdrAlgorithm { kIatse, kAtse };
std::optional<FdrAlgorithm> ParseFdrAlgorithm(std::string_view text);  // "iatse", "atse"
std::string_view FdrAlgorithmName(FdrAlgorithm algorithm);              // "IATSE", "ATSE"
std::string_view FdrAlgorithmKey(FdrAlgorithm algorithm);               // "iatse", "atse"

struct FdrEnvelope {
  FdrAlgorithm algorithm = FdrAlgorithm::kIatse;
  double index = 0.0;  // g of the envelope given
  double pi0 = 1.0;    // the estimated share of true nulls (1 without a second step)
  // No index of the last step met its limit: the widest envelope tried is
  // given.
  bool widest = false;
  std::vector<double> low, high;  // per point; an open side is -inf or +inf
  std::vector<int> exits;         // per point: +1 above, -1 below, 0 inside
  int flagged() const;
};

// The FDR envelope of `set` at level alpha (0 < alpha < 1). No point (or no
// simulation) gives an empty envelope of index 0.
FdrEnvelope FdrEnvelopeOf(const CurveSet& set, double alpha, Alternative alternative,
                          FdrAlgorithm algorithm = FdrAlgorithm::kIatse);

}  // namespace kalvor::ktest
