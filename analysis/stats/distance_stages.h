// The stages that squared distances reach, exactly as the plain scan
// decides it, and the lookup of the stages of eight lanes at once.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "analysis/stats/lanes.h"

namespace kalvor::stats {

// The stages that squared distances reach, as the plain scan decides it:
// a plant at squared distance d2 (formed in double precision) is within the
// radius of stage s when the square root of d2, rounded to single
// precision, is not beyond the radius. That holds exactly for d2 up to a
// bound per stage, found once by bisection over the doubles; the first
// stage reaching d2 is then the first whose bound is not below it. A table
// over the leading bits of d2 gives the first stage that can, and exact
// comparisons step on from there.
class DistanceStages {
 public:
  explicit DistanceStages(std::span<const double> radii);

  // The settled stage of a squared distance d2 >= 0 is
  // direct()[clamp(((bits of d2 + offset()) >> shift()) - first_key() + 1,
  // 0, top() + 2)]: the first stage it reaches (the number of stages when
  // none does) when every squared distance of its key reaches the same one
  // and a plant at such a distance lies inside the square of that stage for
  // certain; kCheck when FirstReaching and Inside must decide.
  static constexpr int kCheck = -1;
  const std::int32_t* direct() const { return direct_.data(); }
  std::uint64_t offset() const { return direct_offset_; }
  int shift() const { return direct_shift_; }
  std::int64_t first_key() const { return direct_first_; }
  std::int64_t top() const { return direct_top_; }

  // Squared distances up to this reach stage s (-1: none; +infinity for s =
  // the number of stages).
  double Bound(std::int64_t s) const { return bound_[static_cast<std::size_t>(s)]; }
  // Squared distances up to this lie inside the square of stage s.
  double Inside(std::int64_t s) const { return inside_[static_cast<std::size_t>(s)]; }

  // The first stage that a squared distance (>= 0) reaches, or the number
  // of stages when none does.
  int FirstReaching(double d2) const {
    std::int64_t t = static_cast<std::int64_t>(Bits(d2) >> shift_) - first_key_;
    t = t < 0 ? 0 : t > top_ ? top_ : t;
    int s = start_[static_cast<std::size_t>(t)];
    // Mostly the bucket's first stage or the one after it: one step without
    // a branch.
    s += s < stages_ && !(d2 <= bound_[static_cast<std::size_t>(s)]);
    while (s < stages_ && !(d2 <= bound_[static_cast<std::size_t>(s)])) ++s;
    return s;
  }

 private:
  static constexpr std::int64_t kMaxKeys = 4096;

  static std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }
  std::int64_t Key(double v) const {
    const std::int64_t t = static_cast<std::int64_t>(Bits(v) >> shift_) - first_key_;
    return std::clamp<std::int64_t>(t, 0, top_);
  }

  // The largest squared distance d2 >= 0 whose rounded root is within r;
  // -1 when not even 0 is.
  static double LargestWithin(double r);

  int stages_;
  std::vector<double> bound_;   // per stage, and +infinity after the last
  std::vector<double> inside_;  // per stage, and -1 after the last
  int shift_ = 44;
  std::int64_t first_key_ = 0, top_ = 0;
  std::vector<std::int32_t> start_;
  int direct_shift_ = 42;
  std::uint64_t direct_offset_ = 0;
  std::int64_t direct_first_ = 0, direct_top_ = 0;
  std::vector<std::int32_t> direct_;
};

// The first stages of eight lanes, from the squared distance of each lane's
// nearest plant: looked up side by side, and the few near a radius decided
// by FirstReaching, Inside and, for a plant within a hair of a radius,
// exact(lane, cap). cap: the stages still open in the lane (a lane with
// none gets a stage not below 0, which it never takes).
template <typename Exact>
KALVOR_LANE_HELPER void LaneStages(const DistanceStages& distance, const LaneReal& near, const LaneInt& cap,
                                   Exact&& exact, LaneInt& stage) {
  const LaneUnsigned key_before = LaneUnsigned{} + static_cast<std::uint64_t>(distance.first_key() - 1);
  const LaneInt key_last = LaneInt{} + (distance.top() + 2);
  // Squared distances are not negative, so their bits are below 2^63.
  const LaneUnsigned bits = __builtin_bit_cast(LaneUnsigned, near);
  LaneInt e = __builtin_bit_cast(LaneInt, ((bits + distance.offset()) >> distance.shift()) - key_before);
  e = e < 0 ? LaneInt{} : e;
  e = e > key_last ? key_last : e;
  // The lookups one by one from plain arrays: the compiler keeps the rest
  // side by side.
  std::int64_t keys[kLanes];
  std::int32_t looked_up[kLanes];
  std::memcpy(keys, &e, sizeof keys);
  const std::int32_t* direct = distance.direct();
  for (int l = 0; l < kLanes; ++l) looked_up[l] = direct[keys[l]];
  bool check = false;
  for (int l = 0; l < kLanes; ++l) check |= looked_up[l] == DistanceStages::kCheck;
  if (check) {
    for (int l = 0; l < kLanes; ++l) {
      if (looked_up[l] != DistanceStages::kCheck) continue;
      const int cap_l = static_cast<int>(cap[l]);
      const double d2 = near[l];
      int s = cap_l == 0 ? 0 : distance.FirstReaching(d2);
      if (s < cap_l && !(d2 <= distance.Inside(s))) s = exact(l, cap_l);
      looked_up[l] = s;
    }
  }
  LaneInt32 stage32;
  std::memcpy(&stage32, looked_up, sizeof stage32);
  stage = __builtin_convertvector(stage32, LaneInt);
}

}  // namespace kalvor::stats
