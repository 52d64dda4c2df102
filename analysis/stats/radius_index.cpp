#include "analysis/stats/radius_index.h"

#include <cmath>

namespace kalvor::stats {

RadiusIndex::RadiusIndex(std::span<const double> radii) : radii_(radii) {
  const int stages = static_cast<int>(radii.size());
  const double span = radii[stages - 1] - radii[0];
  origin_ = radii[0];
  if (!(span > 0) || !std::isfinite(span)) {
    start_.assign(1, 0);
    return;
  }
  const int buckets = 4 * stages;
  scale_ = buckets / span;
  start_.resize(static_cast<std::size_t>(buckets));
  int s = 0;
  for (int b = 0; b < buckets; ++b) {
    while (s < stages - 1 && radii[s] < origin_ + b / scale_) ++s;
    start_[b] = s;
  }
}

}  // namespace kalvor::stats
