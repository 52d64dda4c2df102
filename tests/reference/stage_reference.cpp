#include "tests/reference/stage_reference.h"

#include <array>
#include <cmath>

namespace kalvor::reference {

using model::kMaxSpecies;
using stats::PassInput;
using stats::PlotSize;
using stats::StageResult;

// One stage as documented, step by step, in the names of the definitions:
// n plots, z of them of probability 0; per species k the centre count c_k,
// its zero-probability plots z_k and the sum of their information. Each
// value is stored in its documented precision; a computation that goes on
// over several operations is carried out in double precision and
// rounded once when stored.
void ComputeStageReference(const PassInput& in, double radius, StageResult& out) {
  const model::PointMap& m = *in.map;
  const int nsp = m.nsp;
  const bool sub = in.ifsub == 1;  // "SUB"; any other value is "FULL"

  out.radius = radius;
  out.plot_size = PlotSize(radius);
  const double a = out.plot_size;

  // Stage start, per species k with density lambda_k:
  //   q_k = exp(-(lambda_k a)), the probability that a plot holds no plant
  //   of species k, and p_k = 1 - q_k (double);
  //   P = p_1 + ... + p_NSP, added up in species order (double);
  //   e_k = P - p_k, the other species expected in a plot (single, SUB only).
  std::array<double, kMaxSpecies + 1> q{};
  for (int k = 1; k <= nsp; ++k) {
    const double lambda = in.dens[k];
    q[k] = static_cast<double>(std::exp(-(lambda * a)));
  }
  double P = 0.0;
  for (int k = 1; k <= nsp; ++k) P = static_cast<double>(P + (1.0 - q[k]));
  for (int k = 1; k <= nsp; ++k) {
    out.presence[k] = 1.0 - q[k];
    out.around[k] = sub ? static_cast<float>(P - (1.0 - q[k])) : 0.0f;
  }

  struct Species {
    std::int32_t centres = 0;  // c_k
    std::int32_t zero = 0;     // z_k
    double information = 0.0;  // of the plots centred on species k
  };
  std::array<Species, kMaxSpecies + 1> species{};
  std::int32_t n = 0, z = 0;
  double information = 0.0;  // of all plots
  float s1 = 0.0f, s2 = 0.0f;  // sums of m and m * m over the plots

  std::array<bool, kMaxSpecies + 1> present{};
  const double r = radius;
  for (int i = 0; i < m.n; ++i) {
    // A plot centre: the circle lies inside the rectangle (touching it is inside).
    const float xi = m.x[i], yi = m.y[i];
    if (!(xi + r <= static_cast<double>(m.xmax) && xi - r >= static_cast<double>(m.xmin) &&
          yi + r <= static_cast<double>(m.ymax) && yi - r >= static_cast<double>(m.ymin)))
      continue;
    ++n;
    const float x1 = static_cast<float>(xi - r), x2 = static_cast<float>(xi + r);
    const float y1 = static_cast<float>(yi - r), y2 = static_cast<float>(yi + r);
    present.fill(false);
    const int s = m.isp[i];
    if (sub) present[s] = true;
    ++species[s].centres;
    // The neighbour scan in rank order from the leftmost plant.
    for (int p = 0; p < m.n; ++p) {
      const int j = in.idx[p] - 1;
      if (in.ifsub == 0 && j == i) continue;
      const float xj = m.x[j];
      if (xj < x1) continue;
      if (xj > x2) break;
      const float yj = m.y[j];
      if (yj > y2 || yj < y1) continue;
      const int sj = m.isp[j];
      if (present[sj]) continue;
      const double dy = static_cast<double>(yi) - yj, dx = static_cast<double>(xi) - xj;
      const float d = static_cast<float>(std::sqrt(dy * dy + dx * dx));
      if (d <= radius) present[sj] = true;
    }
    // m: the species present, less the centre's own in SUB mode.
    int count = 0;
    for (int k = 1; k <= nsp; ++k) count += present[k] ? 1 : 0;
    const std::int32_t species_number = sub ? count - 1 : count;

    // rho: the probability of the plot's combination (every species; SUB
    // leaves out the centre's), p_k for a present species and q_k for an
    // absent one, multiplied in species order.
    double rho = 1.0;
    for (int k = 1; k <= nsp; ++k) {
      if (sub && k == s) continue;
      const double factor = present[k] ? 1.0 - q[k] : static_cast<double>(q[k]);
      rho = static_cast<double>(factor * rho);
    }
    // The information -ln rho (single); a product that has underflowed to 0
    // makes a zero-probability plot, whose information counts as 0.
    float plot_information = 0.0f;
    if (rho > 0.0) {
      plot_information = static_cast<float>(-std::log(static_cast<double>(rho)));
    } else {
      ++species[s].zero;
      ++z;
    }
    species[s].information += plot_information;
    information += plot_information;

    s2 = static_cast<float>(s2 + static_cast<float>(species_number * species_number));
    s1 = static_cast<float>(s1 + static_cast<float>(species_number));
  }
  out.plots = n;
  out.zero_plots = z;

  // w_k = c_k - z_k, the plots centred on k of nonzero probability, and
  // their mean information (0 when there is none: the sum is 0 then).
  std::array<std::int32_t, kMaxSpecies + 1> w{};
  std::array<double, kMaxSpecies + 1> mean_information{};
  for (int k = 1; k <= nsp; ++k) {
    w[k] = species[k].centres - species[k].zero;
    if (w[k] > 0) mean_information[k] = species[k].information / w[k];
  }

  // MCI: the mean information of the n - z plots of nonzero probability. A
  // stage without any has none; it is shown as 0, and so are Exp(MCI) and
  // Delta MCI below.
  const bool defined = n - z > 0;
  out.mci = defined ? information / (n - z) : 0.0;

  // H_k: the information a plot centred on species k would carry on average
  // if the species were placed independently, the sum over the species j
  // of its combination of H(p_j) = -p_j ln p_j - q_j ln q_j. A species
  // certainly present (p_j = 1, q_j = 0) adds nothing; 0 ln 0 counts as 0.
  // Each step takes the presence term off first, then the absence term,
  // and stores the double. SUB: every j but k; FULL: every j, the same H
  // for all k.
  std::array<double, kMaxSpecies + 1> expected_information{};
  for (int k = 1; k <= nsp; ++k) {
    double h = 0.0;
    for (int j = 1; j <= nsp; ++j) {
      if (sub && j == k) continue;
      const double pj = 1.0 - q[j];
      if (!(pj < 1.0)) continue;
      const double presence_term = pj > 0.0 ? static_cast<double>(pj) * std::log(static_cast<double>(pj)) : 0.0;
      const double absence_term = static_cast<double>(q[j]) * std::log(static_cast<double>(q[j]));  // q_j > 0 as p_j < 1
      h = static_cast<double>(static_cast<double>(h) - presence_term - absence_term);
    }
    expected_information[k] = h;
    if (sub) out.entropy[k] = h;  // the per-species stage table shows it in SUB mode only
  }

  // Exp(MCI) = (w_1 H_1 + ... + w_NSP H_NSP) / (n - z): a single-precision
  // sum, each product formed from the integer w_k and the double H_k, the
  // quotient stored in single precision again. The contribution of species
  // k is d_k = mean information - H_k; Delta MCI = MCI - Exp(MCI).
  float weighted_sum = 0.0f;
  for (int k = 1; k <= nsp; ++k) {
    weighted_sum = static_cast<float>(static_cast<double>(weighted_sum) +
                                      static_cast<double>(w[k]) * static_cast<double>(expected_information[k]));
    out.contribution[k] = mean_information[k] - expected_information[k];
  }
  out.expected = defined ? static_cast<float>(static_cast<double>(weighted_sum) / (n - z)) : 0.0f;
  out.delta = defined ? out.mci - static_cast<double>(out.expected) : 0.0;

  // Var (sp. #) = (S2 - S1 S1 / n) / n, the population variance of m.
  const double S1 = s1, S2 = s2;
  out.variance = n > 0 ? static_cast<float>((S2 - S1 * S1 / n) / n) : 0.0f;
}

void ExchangeSortRankOrder(const model::PointMap& m, std::span<std::int16_t> idx) {
  for (int i = 0; i < m.n; ++i) idx[i] = static_cast<std::int16_t>(i + 1);
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (int k = 0; k + 1 < m.n; ++k) {
      const std::int16_t a = idx[k], b = idx[k + 1];
      if (m.x[a - 1] > m.x[b - 1]) {
        idx[k] = b;
        idx[k + 1] = a;
        exchanged = true;
      }
    }
  }
}

}  // namespace kalvor::reference
