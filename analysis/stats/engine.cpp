#include "analysis/stats/engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "analysis/stats/lanes.h"
#include "analysis/stats/plot_information.h"
#include "analysis/stats/workers.h"

namespace kalvor::stats {
namespace {

// p ln p and q ln q of one species, with 0 ln 0 taken as 0.
void EntropyTerms(double p, double q, double& presence, double& absence) {
  presence = p > 0.0 ? p * std::log(p) : 0.0;
  absence = q > 0.0 ? q * std::log(q) : 0.0;
}

// h - p ln p - q ln q.
double EntropyTerm(double h, double p, double q) {
  double presence, absence;
  EntropyTerms(p, q, presence, absence);
  return h - presence - absence;
}

// The plants of one block of the table, side by side.
using BlockReal = double __attribute__((vector_size(StageTable::kBlock * sizeof(double))));
using BlockInt = std::int64_t __attribute__((vector_size(StageTable::kBlock * sizeof(std::int64_t))));
using BlockStage = std::uint16_t __attribute__((vector_size(StageTable::kBlock * sizeof(std::uint16_t))));
using BlockOwn = std::int32_t __attribute__((vector_size(StageTable::kBlock * sizeof(std::int32_t))));

// For the plants of blocks b0..b1-1 at stage s, in rho and count from the
// block's first plant on: the probability of the plot's combination (the
// factors of species 1..nsp multiplied in ascending order, a factor 1 for
// the centre's own species in SUB mode) and the number of species present
// (the own species included). Runs of blocks without a plot centre may be
// left out. Inlined into the clones of BlockProducts, once for each mode.
template <bool sub>
inline __attribute__((always_inline)) void BlockProductsIn(const StageTable& table, int b0, int b1, int s,
                                                             const double* absent, const double* present, double* rho,
                                                             std::int32_t* count) {
  constexpr int kBlock = StageTable::kBlock;
  // Blocks taken a few at a time: their products are independent chains.
  constexpr int kTogether = 4;
  const int nsp = table.nsp;
  const BlockStage stage = BlockStage{} + static_cast<std::uint16_t>(s);
  const BlockReal one = BlockReal{} + 1.0;
  for (int b = b0; b < b1; b += kTogether) {
    const int together = std::min(kTogether, b1 - b);
    bool any = false;
    for (int t = 0; t < together; ++t) any = any || table.block_stages[b + t] > s;
    if (!any) continue;
    BlockInt own[kTogether], n[kTogether];
    BlockReal r[kTogether];
    const std::uint16_t* first[kTogether];
    for (int t = 0; t < kTogether; ++t) {
      const int block = b + std::min(t, together - 1);
      BlockOwn own32;
      std::memcpy(&own32, table.own.data() + static_cast<std::size_t>(block) * kBlock, sizeof own32);
      own[t] = __builtin_convertvector(own32, BlockInt);
      first[t] = table.first.data() + static_cast<std::size_t>(block) * nsp * kBlock;
      r[t] = one;
      n[t] = BlockInt{};
    }
    for (int k = 1; k <= nsp; ++k) {
      const BlockInt p = __builtin_bit_cast(BlockInt, BlockReal{} + present[k]);
      const BlockInt q = __builtin_bit_cast(BlockInt, BlockReal{} + absent[k]);
      for (int t = 0; t < kTogether; ++t) {
        BlockStage f;
        std::memcpy(&f, first[t] + (k - 1) * kBlock, sizeof f);
        const BlockInt in = __builtin_convertvector(f <= stage, BlockInt);
        // Bitwise choices (GCC 12 fails on the conditional form for AVX-512).
        BlockInt factor = (p & in) | (q & ~in);
        if constexpr (sub) {
          // The centre's own species: present, with the factor 1.
          const BlockInt is_own = own[t] == k;
          n[t] -= in | is_own;
          factor = (factor & ~is_own) | (__builtin_bit_cast(BlockInt, one) & is_own);
        } else {
          n[t] -= in;
        }
        r[t] = __builtin_bit_cast(BlockReal, factor) * r[t];
      }
    }
    for (int t = 0; t < together; ++t) {
      const int at = (b + t - b0) * kBlock;
      for (int l = 0; l < kBlock; ++l) rho[at + l] = r[t][l], count[at + l] = static_cast<std::int32_t>(n[t][l]);
    }
  }
}

KALVOR_LANE_CLONES void BlockProducts(const StageTable& table, int b0, int b1, int s, bool sub, const double* absent,
                                      const double* present, double* rho, std::int32_t* count) {
  if (sub) {
    BlockProductsIn<true>(table, b0, b1, s, absent, present, rho, count);
  } else {
    BlockProductsIn<false>(table, b0, b1, s, absent, present, rho, count);
  }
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
    q[k] = std::exp(-(in_.dens[k] * a));
    total_presence = total_presence + (1.0 - q[k]);
  }
  // The factors of the plot probability, as the product takes them.
  std::array<double, kMaxSpecies + 1> present{}, absent{};
  for (int k = 1; k <= nsp; ++k) {
    out.presence[k] = 1.0 - q[k];
    out.around[k] = sub ? static_cast<float>(total_presence - (1.0 - q[k])) : 0.0f;
    present[k] = 1.0 - q[k];
    absent[k] = q[k];
  }

  std::array<double, kMaxSpecies + 1> info_sum{};  // per centre species
  std::array<std::int32_t, kMaxSpecies + 1> zero{};
  std::array<std::int32_t, kMaxSpecies + 1> centres{};
  double info_total = 0.0;
  std::int32_t plots = 0;
  std::int32_t zero_plots = 0;
  float s1 = 0.0f, s2 = 0.0f;

  // The products of a run of blocks are formed side by side, then the sums
  // take the plots in centre order (the sums depend on the order of their
  // terms).
  constexpr int kRun = 32;
  constexpr int kBlock = StageTable::kBlock;
  // The species numbers of a plot, -1 (SUB mode, a centre of an identifier
  // outside 1..nsp with no other species present) to kMaxSpecies, and their
  // squares in single precision (exact), at [number + 1]: looked up rather
  // than converted for every plot.
  std::array<float, kMaxSpecies + 2> numbers, squares;
  for (int n = -1; n <= kMaxSpecies; ++n)
    numbers[n + 1] = static_cast<float>(n), squares[n + 1] = static_cast<float>(n * n);
  // Runs of blocks without a plot centre leave their products as they were:
  // any probability, whose information is formed and never used.
  std::array<double, kRun * kBlock> rho;
  rho.fill(0.0);
  std::array<std::int32_t, kRun * kBlock> count;
  std::array<float, kRun * kBlock> information;
  for (int b0 = 0; b0 < table.blocks; b0 += kRun) {
    const int b1 = std::min(table.blocks, b0 + kRun);
    BlockProducts(table, b0, b1, s, sub, absent.data(), present.data(), rho.data(), count.data());
    PlotInformation(rho.data(), information.data(), static_cast<std::size_t>(b1 - b0) * kBlock);
    const int end = std::min(m.n, b1 * kBlock);
    for (int i = b0 * kBlock; i < end; ++i) {
      if (s >= table.centre_stages[i]) continue;
      const int at = i - b0 * kBlock;
      const int c = m.isp[i];
      ++plots;
      ++centres[c];
      const std::int32_t species_number = sub ? count[at] - 1 : count[at];
      float info = 0.0f;
      if (rho[at] > 0.0) {
        info = information[at];
      } else {
        ++zero[c];
        ++zero_plots;
      }
      info_sum[c] += info;
      info_total += info;

      s2 = static_cast<float>(s2 + squares[species_number + 1]);
      s1 = static_cast<float>(s1 + numbers[species_number + 1]);
    }
  }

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
    // The terms of every species once; each entropy then takes the terms of
    // the other species in ascending order, as the sum over them does.
    std::array<double, kMaxSpecies + 1> presence_term{}, absence_term{};
    std::array<bool, kMaxSpecies + 1> has_term{};
    for (int j = 1; j <= nsp; ++j) {
      const double pj = 1.0 - q[j];
      has_term[j] = pj < 1.0;
      if (has_term[j]) EntropyTerms(pj, q[j], presence_term[j], absence_term[j]);
    }
    for (int k = 1; k <= nsp; ++k) {
      double hk = 0.0;
      for (int j = 1; j <= nsp; ++j) {
        if (j == k || !has_term[j]) continue;
        hk = hk - presence_term[j] - absence_term[j];
      }
      out.entropy[k] = hk;
    }
  } else {
    for (int j = 1; j <= nsp; ++j) {
      const double pj = 1.0 - q[j];
      if (pj < 1.0) h_full = EntropyTerm(h_full, pj, q[j]);
    }
  }

  // Exp(MCI), the species contributions and Delta MCI.
  float expected = 0.0f;
  for (int k = 1; k <= nsp; ++k) {
    const double hk = sub ? out.entropy[k] : h_full;
    expected = static_cast<float>(expected + static_cast<double>(weight[k]) * hk);
    out.contribution[k] = mean[k] - hk;
  }
  if (informative > 0) {
    out.expected = static_cast<float>(static_cast<double>(expected) / informative);
    out.delta = out.mci - static_cast<double>(out.expected);
  } else {
    out.expected = 0.0f;
    out.delta = 0.0;
  }

  out.variance = plots > 0
                     ? static_cast<float>((static_cast<double>(s2) - static_cast<double>(s1) * s1 / plots) / plots)
                     : 0.0f;
}

void ComputeStages(const PassInput& in, std::span<const double> radii, std::span<StageResult> out,
                   Workers* workers) {
  const PassEngine engine(in, radii, workers);
  RunEach(workers, engine.stages(), [&](int s) { engine.ComputeStage(s, out[s]); });
}

}  // namespace kalvor::stats
