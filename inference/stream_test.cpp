#include "inference/stream.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace kalvor::ktest {
namespace {

// Known answers of Philox4x32-10 published with the generator.
TEST(Philox4x32, KnownAnswers) {
  struct Case {
    PhiloxCounter counter;
    PhiloxKey key;
    PhiloxCounter expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0}, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
      {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
       {0xffffffff, 0xffffffff},
       {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
      {{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344},
       {0xa4093822, 0x299f31d0},
       {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
  };
  for (const Case& c : cases) EXPECT_EQ(Philox4x32(c.counter, c.key), c.expected);
}

TEST(SimulationStream, FixedBySeedAndSimulationNumber) {
  auto words = [](std::uint64_t seed, std::uint64_t sim) {
    SimulationStream s(seed, sim);
    std::vector<std::uint32_t> w(10);
    for (auto& x : w) x = s.NextWord();
    return w;
  };
  EXPECT_EQ(words(5, 3), words(5, 3));
  EXPECT_NE(words(5, 3), words(5, 4));
  EXPECT_NE(words(5, 3), words(6, 3));
  // High halves of seed and simulation number count too.
  EXPECT_NE(words(5, 3), words(5 + (1ull << 32), 3));
  EXPECT_NE(words(5, 3), words(5, 3 + (1ull << 32)));
  // The stream is the generator's blocks in counter order.
  const PhiloxCounter first = Philox4x32({0, 0, 3, 0}, {5, 0});
  const PhiloxCounter second = Philox4x32({1, 0, 3, 0}, {5, 0});
  const std::vector<std::uint32_t> w = words(5, 3);
  EXPECT_EQ(w[0], first[0]);
  EXPECT_EQ(w[3], first[3]);
  EXPECT_EQ(w[4], second[0]);
}

TEST(SimulationStream, UniformsLieInTheUnitInterval) {
  SimulationStream s(1, 1);
  double low = 1.0, high = 0.0, sum = 0.0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double u = s.NextUniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    low = std::min(low, u);
    high = std::max(high, u);
    sum += u;
  }
  EXPECT_LT(low, 0.001);
  EXPECT_GT(high, 0.999);
  EXPECT_NEAR(sum / n, 0.5, 0.01);
}

TEST(SimulationStream, BoundedDrawsCoverTheRangeEvenly) {
  SimulationStream s(9, 2);
  for (std::uint32_t i = 0; i < 100; ++i) EXPECT_EQ(s.NextBelow(1), 0u);
  // A bound that is not a power of two, where a plain modulus would be
  // biased by 1 part in 1000 only: check coverage and a loose balance.
  std::array<int, 7> counts{};
  for (int i = 0; i < 70000; ++i) {
    const std::uint32_t v = s.NextBelow(7);
    ASSERT_LT(v, 7u);
    ++counts[v];
  }
  for (int c : counts) EXPECT_NEAR(c, 10000, 400);
  // A bound near 2^32, where rejection matters: results stay below it.
  const std::uint32_t big = 3000000000u;
  for (int i = 0; i < 1000; ++i) EXPECT_LT(s.NextBelow(big), big);
}

}  // namespace
}  // namespace kalvor::ktest
