#include "analysis/stats/distance_stages.h"

#include <cmath>
#include <limits>

namespace kalvor::stats {

DistanceStages::DistanceStages(std::span<const double> radii) : stages_(static_cast<int>(radii.size())) {
  bound_.reserve(radii.size() + 1);
  inside_.reserve(radii.size() + 1);
  for (const double r : radii) {
    bound_.push_back(LargestWithin(r));
    // A plant nearer than the radius by a margin far above every rounding
    // lies inside the square of the stage, however its bounds are rounded.
    const double margin = r * (1 - 0x1p-40);
    inside_.push_back(r > 0 ? margin * margin : -1.0);
  }
  bound_.push_back(std::numeric_limits<double>::infinity());
  inside_.push_back(-1.0);

  // Keys of the finite bounds that some distance meets.
  std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
  for (int s = 0; s < stages_; ++s) {
    if (!(bound_[s] >= 0) || !std::isfinite(bound_[s])) continue;
    lo = std::min(lo, Bits(bound_[s]));
    hi = std::max(hi, Bits(bound_[s]));
  }
  if (lo > hi) lo = hi = 0;
  shift_ = 44;  // 256 keys an octave
  while (((hi >> shift_) - (lo >> shift_)) >= kMaxKeys) ++shift_;
  first_key_ = static_cast<std::int64_t>(lo >> shift_);
  top_ = static_cast<std::int64_t>(hi >> shift_) - first_key_;
  // start_[t]: the stages whose bound has a key before first_key_ + t
  // (a bound reaching no distance counts as before every key).
  start_.assign(static_cast<std::size_t>(top_) + 2, 0);
  for (int s = 0; s < stages_; ++s) {
    const std::int64_t t = bound_[s] >= 0 ? Key(bound_[s]) + 1 : 0;
    if (t <= top_) ++start_[static_cast<std::size_t>(t)];
  }
  for (std::size_t t = 1; t < start_.size(); ++t) start_[t] += start_[t - 1];

  // direct_[1 + t]: the stage of every squared distance with direct key
  // direct_first_ + t when they all reach the same first stage and lie
  // inside its square (or reach none); kCheck when the key holds a bound.
  // direct_[0] stands for the keys before, direct_[direct_top_ + 2] for
  // those after. Keys four times finer than those of start_, so few
  // distances need the comparisons, and shifted by half a key: the square
  // of a round radius (a short binary fraction) then lies inside a key,
  // not on its lower edge, where the key before would hold the distances
  // just short of the radius that the square may leave out. The stages
  // are walked once as the keys rise.
  direct_shift_ = shift_ - 2;
  direct_offset_ = std::uint64_t{1} << (direct_shift_ - 1);
  direct_first_ = static_cast<std::int64_t>((lo + direct_offset_) >> direct_shift_);
  direct_top_ = static_cast<std::int64_t>((hi + direct_offset_) >> direct_shift_) - direct_first_;
  direct_.assign(static_cast<std::size_t>(direct_top_) + 3, kCheck);
  const std::uint64_t infinity = Bits(std::numeric_limits<double>::infinity());
  // The bits of the first squared distance of an absolute key.
  auto key_start = [&](std::uint64_t key) {
    const std::uint64_t start = key << direct_shift_;
    return start > direct_offset_ ? start - direct_offset_ : 0;
  };
  int stage = 0;
  for (std::int64_t e = 0; e <= direct_top_ + 2; ++e) {
    const std::uint64_t lo = e == 0 ? 0 : key_start(static_cast<std::uint64_t>(direct_first_ + e - 1));
    const std::uint64_t next = key_start(static_cast<std::uint64_t>(direct_first_ + e));
    if (e < direct_top_ + 2 && next == 0) continue;  // no key before the first
    const std::uint64_t hi = e == direct_top_ + 2 ? infinity : std::min(infinity, next - 1);
    if (lo > hi) continue;
    const double low = std::bit_cast<double>(lo), high = std::bit_cast<double>(hi);
    // The first stage reaching `low`: the bounds do not decrease, nor do
    // the keys.
    while (stage < stages_ && !(low <= bound_[static_cast<std::size_t>(stage)])) ++stage;
    const bool same = stage == stages_ || high <= bound_[static_cast<std::size_t>(stage)];
    if (same && (stage == stages_ || high <= inside_[static_cast<std::size_t>(stage)]))
      direct_[static_cast<std::size_t>(e)] = stage;
  }
}

// The largest squared distance d2 >= 0 whose rounded root is within r;
// -1 when not even 0 is.
double DistanceStages::LargestWithin(double r) {
  auto within = [r](std::uint64_t bits) {
    return static_cast<float>(std::sqrt(std::bit_cast<double>(bits))) <= r;
  };
  const std::uint64_t infinity = Bits(std::numeric_limits<double>::infinity());
  if (!within(0)) return -1.0;
  if (within(infinity)) return std::numeric_limits<double>::infinity();
  std::uint64_t lo = 0, hi = infinity;  // within(lo), not within(hi)
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    (within(mid) ? lo : hi) = mid;
  }
  return std::bit_cast<double>(lo);
}

}  // namespace kalvor::stats
