// The first stage whose radius reaches a distance: a guess from buckets
// over the range of the radii, corrected by exact comparisons, so the guess
// only decides how many comparisons are needed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace kalvor::stats {

class RadiusIndex {
 public:
  // `radii`: at least one, in non-decreasing order; kept by reference.
  explicit RadiusIndex(std::span<const double> radii);

  // Smallest s <= top with d <= radii[s], given d <= radii[top].
  int FirstReaching(float d, int top) const {
    int s = std::min(Guess(d), top);
    while (s > 0 && d <= radii_[s - 1]) --s;
    // Mostly the guess or the stage after it: one step without a branch.
    s += !(d <= radii_[s]);
    while (!(d <= radii_[s])) ++s;
    return s;
  }

  // A stage near the first whose radius reaches d (any d, also NaN).
  int Guess(double d) const {
    const double t = (d - origin_) * scale_;
    if (!(t > 0.0)) return start_[0];
    const double last = static_cast<double>(start_.size() - 1);
    return start_[t >= last ? start_.size() - 1 : static_cast<std::size_t>(t)];
  }

 private:
  std::span<const double> radii_;
  double origin_ = 0, scale_ = 0;
  std::vector<int> start_;  // per bucket: the first stage not below its lower edge
};

}  // namespace kalvor::stats
