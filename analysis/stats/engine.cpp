#include "analysis/stats/engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "analysis/stats/precision.h"
#include "analysis/stats/workers.h"

namespace kalvor::stats {
namespace {

// -p ln p - q ln q of one species, with 0 ln 0 taken as 0.
Ext EntropyTerm(Ext h, double p, double q) {
  Ext presence = p > 0.0 ? static_cast<Ext>(p) * std::log(static_cast<Ext>(p)) : Ext(0);
  Ext absence = q > 0.0 ? static_cast<Ext>(q) * std::log(static_cast<Ext>(q)) : Ext(0);
  return h - presence - absence;
}

}  // namespace

PassEngine::PassEngine(const PassInput& in, std::span<const double> radii, Workers* workers)
    : in_(in), radii_(radii) {
  ordered_ = radii_.size() <= static_cast<std::size_t>(kMaxTableStages);
  for (std::size_t s = 1; ordered_ && s < radii_.size(); ++s) ordered_ = radii_[s - 1] <= radii_[s];
  scan_ = ReachOfScan(in_);
  if (ordered_) BuildStageTable(in_, scan_, radii_, workers, table_);
}

std::size_t PassEngine::MemoryFor(const model::PointMap& map) { return StageTableMemory(map); }

void PassEngine::ComputeStage(int s, StageResult& out) const {
  if (ordered_) {
    Evaluate(table_, s, radii_[s], out);
    return;
  }
  StageTable single;
  BuildStageTable(in_, scan_, radii_.subspan(static_cast<std::size_t>(s), 1), nullptr, single);
  Evaluate(single, 0, radii_[s], out);
}

// The values of one stage in exactly the order and precision of the plain
// scan; only the presence flags come from the table.
void PassEngine::Evaluate(const StageTable& table, int s, double radius, StageResult& out) const {
  const model::PointMap& m = *in_.map;
  const int nsp = m.nsp;
  const bool sub = in_.ifsub == 1;

  out = StageResult{};
  out.radius = radius;
  out.plot_size = PlotSize(radius);
  const double a = out.plot_size;

  // Stage start: probabilities of absence q and of presence 1 - q.
  std::array<double, kMaxSpecies + 1> q{};
  double total_presence = 0.0;
  for (int k = 1; k <= nsp; ++k) {
    q[k] = static_cast<double>(std::exp(-(static_cast<Ext>(in_.dens[k]) * a)));
    total_presence = static_cast<double>(static_cast<Ext>(total_presence) + (Ext(1) - q[k]));
  }
  // The factors of the plot probability, as the product takes them:
  // factor[k][1] when species k is present, factor[k][0] when absent.
  std::array<std::array<Ext, 2>, kMaxSpecies + 1> factor{};
  for (int k = 1; k <= nsp; ++k) {
    out.presence[k] = 1.0 - q[k];
    out.around[k] = sub ? static_cast<float>(static_cast<Ext>(total_presence) - (Ext(1) - q[k])) : 0.0f;
    factor[k][1] = Ext(1) - q[k];
    factor[k][0] = static_cast<Ext>(q[k]);
  }

  std::array<double, kMaxSpecies + 1> info_sum{};  // per centre species
  std::array<std::int32_t, kMaxSpecies + 1> zero{};
  std::array<std::int32_t, kMaxSpecies + 1> centres{};
  double info_total = 0.0;
  std::int32_t plots = 0;
  std::int32_t zero_plots = 0;
  float s1 = 0.0f, s2 = 0.0f;

  // Plots are evaluated a few at a time: their products are independent and
  // can be formed side by side, and the sums then take them in centre order
  // (the sums depend on the order of their terms).
  constexpr int kBatch = 8;
  std::array<int, kBatch> batch{};
  int batched = 0;
  // Stands in for the missing plots of the last batch; never summed.
  const std::vector<std::uint16_t> nowhere(static_cast<std::size_t>(nsp), kNeverPresent);
  auto evaluate_batch = [&] {
    std::array<const std::uint16_t*, kBatch> first{};
    std::array<int, kBatch> own{}, count{};
    std::array<double, kBatch> rho{};
    for (int b = 0; b < kBatch; ++b) {
      first[b] = b < batched ? table.first.data() + static_cast<std::size_t>(batch[b]) * nsp : nowhere.data();
      own[b] = sub && b < batched ? m.isp[batch[b]] : 0;  // SUB: present, not in the combination
      rho[b] = 1.0;
    }
    // Probability of each plot's combination, in ascending species order. A
    // factor 1 for the centre's own species leaves the product as it is.
    for (int k = 1; k <= nsp; ++k) {
#pragma GCC unroll 8
      for (int b = 0; b < kBatch; ++b) {
        const bool is_own = k == own[b];
        const int present = is_own || first[b][k - 1] <= s ? 1 : 0;
        count[b] += present;
        rho[b] = static_cast<double>((is_own ? Ext(1) : factor[k][present]) * rho[b]);
      }
    }
    for (int b = 0; b < batched; ++b) {
      const int c = m.isp[batch[b]];
      ++plots;
      ++centres[c];
      const std::int32_t species_number = sub ? count[b] - 1 : count[b];
      float info = 0.0f;
      if (rho[b] > 0.0) {
        info = static_cast<float>(-std::log(static_cast<Ext>(rho[b])));
      } else {
        ++zero[c];
        ++zero_plots;
      }
      info_sum[c] += info;
      info_total += info;

      s2 = static_cast<float>(s2 + static_cast<float>(species_number * species_number));
      s1 = static_cast<float>(s1 + static_cast<float>(species_number));
    }
    batched = 0;
  };
  for (int i = 0; i < m.n; ++i) {
    if (s >= table.centre_stages[i]) continue;
    batch[batched++] = i;
    if (batched == kBatch) evaluate_batch();
  }
  evaluate_batch();

  out.plots = plots;
  out.zero_plots = zero_plots;
  const std::int32_t informative = plots - zero_plots;

  // Mean information of the plots centred on each species.
  std::array<double, kMaxSpecies + 1> mean{};
  std::array<std::int32_t, kMaxSpecies + 1> weight{};
  for (int k = 1; k <= nsp; ++k) {
    weight[k] = centres[k] - zero[k];
    mean[k] = weight[k] > 0 ? info_sum[k] / weight[k] : 0.0;
  }
  out.mci = informative > 0 ? info_total / informative : 0.0;

  // Entropies: the information expected under independent placement.
  double h_full = 0.0;
  if (sub) {
    for (int k = 1; k <= nsp; ++k) {
      double hk = 0.0;
      for (int j = 1; j <= nsp; ++j) {
        if (j == k) continue;
        const double pj = 1.0 - q[j];
        if (pj < 1.0) hk = static_cast<double>(EntropyTerm(hk, pj, q[j]));
      }
      out.entropy[k] = hk;
    }
  } else {
    for (int j = 1; j <= nsp; ++j) {
      const double pj = 1.0 - q[j];
      if (pj < 1.0) h_full = static_cast<double>(EntropyTerm(h_full, pj, q[j]));
    }
  }

  // Exp(MCI), the species contributions and Delta MCI.
  float expected = 0.0f;
  for (int k = 1; k <= nsp; ++k) {
    const double hk = sub ? out.entropy[k] : h_full;
    expected = static_cast<float>(expected + static_cast<Ext>(weight[k]) * hk);
    out.contribution[k] = mean[k] - hk;
  }
  if (informative > 0) {
    out.expected = static_cast<float>(static_cast<Ext>(expected) / informative);
    out.delta = out.mci - static_cast<double>(out.expected);
  } else {
    out.expected = 0.0f;
    out.delta = 0.0;
  }

  out.variance = plots > 0
                     ? static_cast<float>((static_cast<Ext>(s2) - static_cast<Ext>(s1) * s1 / plots) / plots)
                     : 0.0f;
}

void ComputeStages(const PassInput& in, std::span<const double> radii, std::span<StageResult> out,
                   Workers* workers) {
  const PassEngine engine(in, radii, workers);
  RunEach(workers, engine.stages(), [&](int s) { engine.ComputeStage(s, out[s]); });
}

}  // namespace kalvor::stats
