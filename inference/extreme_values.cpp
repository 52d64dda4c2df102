#include "inference/extreme_values.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace kalvor::ktest {

ExtremeValues::ExtremeValues(std::size_t cells, int k)
    : k_(static_cast<std::size_t>(std::max(k, 1))), low_(cells * k_), high_(cells * k_), count_(cells, 0) {}

void ExtremeValues::Add(std::size_t cell, double value) {
  double* low = low_.data() + cell * k_;
  double* high = high_.data() + cell * k_;
  const std::size_t n = count_[cell];
  if (n < k_) {
    low[n] = value;
    high[n] = value;
    std::push_heap(low, low + n + 1);                      // the largest of the smallest on top
    std::push_heap(high, high + n + 1, std::greater<>());  // the smallest of the largest on top
  } else {
    if (value < low[0]) {
      std::pop_heap(low, low + k_);
      low[k_ - 1] = value;
      std::push_heap(low, low + k_);
    }
    if (value > high[0]) {
      std::pop_heap(high, high + k_, std::greater<>());
      high[k_ - 1] = value;
      std::push_heap(high, high + k_, std::greater<>());
    }
  }
  ++count_[cell];
}

double ExtremeValues::Low(std::size_t cell) const {
  return count_[cell] < k_ ? std::numeric_limits<double>::quiet_NaN() : low_[cell * k_];
}

double ExtremeValues::High(std::size_t cell) const {
  return count_[cell] < k_ ? std::numeric_limits<double>::quiet_NaN() : high_[cell * k_];
}

}  // namespace kalvor::ktest
