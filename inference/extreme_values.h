// The k-th smallest and the k-th largest of a stream of values, per cell,
// exactly: each cell keeps its k smallest values (a max-heap) and its k
// largest (a min-heap), so the order statistics of N values need 2k values
// a cell however large N is, and they do not depend on the order in which
// the values come. Streams of the same cells kept apart (the slices of a
// split run) merge exactly: the k smallest of all lie among the k smallest
// of each. Memory: cells * (16 k + 16) bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kalvor::ktest {

class ExtremeValues {
 public:
  // k >= 1.
  ExtremeValues(std::size_t cells, int k);

  void Add(std::size_t cell, double value);
  // Another stream's values of the cell: the smallest and the largest it
  // kept, and how many values it saw.
  void Merge(std::size_t cell, std::span<const double> smallest, std::span<const double> largest, std::uint64_t count);

  std::size_t cells() const { return count_.size(); }
  int k() const { return static_cast<int>(k_); }
  std::uint64_t count(std::size_t cell) const { return count_[cell]; }
  // The values kept, in heap order: at most k each.
  std::span<const double> Smallest(std::size_t cell) const { return {low_.data() + cell * k_, low_size_[cell]}; }
  std::span<const double> Largest(std::size_t cell) const { return {high_.data() + cell * k_, high_size_[cell]}; }
  // The k-th smallest and the k-th largest value of the cell; NaN while
  // fewer than k have come.
  double Low(std::size_t cell) const;
  double High(std::size_t cell) const;

 private:
  void Keep(std::size_t cell, double value, bool low);

  std::size_t k_;
  std::vector<double> low_, high_;  // k values a cell
  std::vector<std::uint32_t> low_size_, high_size_;
  std::vector<std::uint64_t> count_;
};

}  // namespace kalvor::ktest
