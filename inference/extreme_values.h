// The k-th smallest and the k-th largest of a stream of values, per cell,
// exactly: each cell keeps its k smallest values (a max-heap) and its k
// largest (a min-heap), so the order statistics of N values need 2k values
// a cell however large N is, and they do not depend on the order in which
// the values come. Memory: cells * (16 k + 4) bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalvor::ktest {

class ExtremeValues {
 public:
  // k >= 1.
  ExtremeValues(std::size_t cells, int k);
  static std::size_t BytesFor(std::size_t cells, int k) { return cells * (16 * static_cast<std::size_t>(k) + 4); }

  void Add(std::size_t cell, double value);
  std::size_t cells() const { return count_.size(); }
  std::uint32_t count(std::size_t cell) const { return count_[cell]; }
  // The k-th smallest and the k-th largest value added to the cell; NaN
  // while fewer than k have been.
  double Low(std::size_t cell) const;
  double High(std::size_t cell) const;

 private:
  std::size_t k_;
  std::vector<double> low_, high_;  // k values a cell
  std::vector<std::uint32_t> count_;
};

}  // namespace kalvor::ktest
