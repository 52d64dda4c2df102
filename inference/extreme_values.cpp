#include "inference/extreme_values.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace kalvor::ktest {

ExtremeValues::ExtremeValues(std::size_t cells, int k)
    : k_(static_cast<std::size_t>(std::max(k, 1))), low_(cells * k_), high_(cells * k_), low_size_(cells, 0),
      high_size_(cells, 0), count_(cells, 0) {}

// Into the max-heap of the smallest (`low`) or the min-heap of the largest.
void ExtremeValues::Keep(std::size_t cell, double value, bool low) {
  double* heap = (low ? low_ : high_).data() + cell * k_;
  std::uint32_t& size = (low ? low_size_ : high_size_)[cell];
  const auto keep = [&](auto order) {
    if (size < k_) {
      heap[size++] = value;
      std::push_heap(heap, heap + size, order);
    } else if (order(value, heap[0])) {
      std::pop_heap(heap, heap + k_, order);
      heap[k_ - 1] = value;
      std::push_heap(heap, heap + k_, order);
    }
  };
  if (low) keep(std::less<>());
  else keep(std::greater<>());
}

void ExtremeValues::Add(std::size_t cell, double value) {
  Keep(cell, value, true);
  Keep(cell, value, false);
  ++count_[cell];
}

void ExtremeValues::Merge(std::size_t cell, std::span<const double> smallest, std::span<const double> largest,
                          std::uint64_t count) {
  for (double v : smallest) Keep(cell, v, true);
  for (double v : largest) Keep(cell, v, false);
  count_[cell] += count;
}

double ExtremeValues::Low(std::size_t cell) const {
  return count_[cell] < k_ ? std::numeric_limits<double>::quiet_NaN() : low_[cell * k_];
}

double ExtremeValues::High(std::size_t cell) const {
  return count_[cell] < k_ ? std::numeric_limits<double>::quiet_NaN() : high_[cell * k_];
}

}  // namespace kalvor::ktest
