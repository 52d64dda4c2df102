#include "inference/extreme_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace kalvor::ktest {
namespace {

// Against the order statistics of the whole sorted stream, for values with
// many ties, every k from 1 to the count, and the stream shorter than k.
TEST(ExtremeValues, TheOrderStatisticsOfTheWholeStreamExactly) {
  std::mt19937_64 g(11);
  for (int k = 1; k <= 9; ++k) {
    constexpr std::size_t kCells = 7;
    const int n = 3 + static_cast<int>(g() % 40);
    ExtremeValues e(kCells, k);
    std::vector<std::vector<double>> all(kCells);
    for (int i = 0; i < n; ++i)
      for (std::size_t c = 0; c < kCells; ++c) {
        const double v = static_cast<double>(static_cast<int>(g() % 13)) - 6.0 + (c == 3 ? 0.5 : 0.0);
        e.Add(c, v);
        all[c].push_back(v);
      }
    for (std::size_t c = 0; c < kCells; ++c) {
      std::sort(all[c].begin(), all[c].end());
      EXPECT_EQ(e.count(c), static_cast<std::uint32_t>(n));
      if (n < k) {
        EXPECT_TRUE(std::isnan(e.Low(c)) && std::isnan(e.High(c))) << "k " << k;
        continue;
      }
      EXPECT_EQ(e.Low(c), all[c][static_cast<std::size_t>(k) - 1]) << "k " << k << " cell " << c;
      EXPECT_EQ(e.High(c), all[c][all[c].size() - static_cast<std::size_t>(k)]) << "k " << k << " cell " << c;
    }
  }
}

// A stream cut in slices, each kept apart and then merged, gives the order
// statistics of the whole stream, also where a slice saw fewer than k.
TEST(ExtremeValues, SlicesMergedGiveTheWholeStream) {
  std::mt19937_64 g(23);
  for (int k = 1; k <= 6; ++k) {
    std::vector<double> all;
    ExtremeValues merged(1, k);
    for (int slice = 0; slice < 4; ++slice) {
      ExtremeValues part(1, k);
      const int n = static_cast<int>(g() % 9);  // 0 to 8 values, some slices fewer than k
      for (int i = 0; i < n; ++i) {
        const double v = static_cast<double>(static_cast<int>(g() % 7));
        part.Add(0, v);
        all.push_back(v);
      }
      merged.Merge(0, part.Smallest(0), part.Largest(0), part.count(0));
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(merged.count(0), all.size());
    if (all.size() < static_cast<std::size_t>(k)) {
      EXPECT_TRUE(std::isnan(merged.Low(0)));
      continue;
    }
    EXPECT_EQ(merged.Low(0), all[static_cast<std::size_t>(k) - 1]) << "k " << k;
    EXPECT_EQ(merged.High(0), all[all.size() - static_cast<std::size_t>(k)]) << "k " << k;
  }
}

}  // namespace
}  // namespace kalvor::ktest
