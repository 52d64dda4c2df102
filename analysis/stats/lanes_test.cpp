#include "analysis/stats/lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace kalvor::stats {
namespace {

// Names the copy of the lane loops these tests ran, so a log shows which
// instruction set was tested; a build for one set runs that set's copy,
// and the machine can run it.
TEST(LaneCopy, NamesTheCopyThatRuns) {
  const std::string copy = LaneCopy();
  std::printf("lane copy: %s\n", copy.c_str());
  ::testing::Test::RecordProperty("lane_copy", copy);
#ifdef KALVOR_LANE_BUILT_FOR
  EXPECT_EQ(copy, KALVOR_LANE_BUILT_FOR);
#endif
#if defined(__x86_64__)
  if (copy == "avx512f") {
    EXPECT_TRUE(__builtin_cpu_supports("avx512f"));
  } else if (copy == "avx2") {
    EXPECT_TRUE(__builtin_cpu_supports("avx2"));
  }
#endif
#if defined(__x86_64__) && !defined(KALVOR_LANE_ONE_COPY)
  // The clones: the widest set the machine has.
  const char* widest = __builtin_cpu_supports("avx512f") ? "avx512f" : __builtin_cpu_supports("avx2") ? "avx2" : "default";
  EXPECT_EQ(copy, widest);
#endif
}

TEST(Lanes, AnyAndLargestLookAtEveryLane) {
  for (int l = 0; l < kLanes; ++l) {
    LaneInt mask{};
    EXPECT_FALSE(Any(mask));
    mask[l] = -1;
    EXPECT_TRUE(Any(mask)) << l;
    LaneInt v = LaneInt{} - 5;
    v[l] = 3;
    EXPECT_EQ(Largest(v), 3) << l;
  }
}

// The nearer of two squared distances by their bits, against the smaller
// value, over the awkward pairs: zero, the smallest and largest doubles,
// infinity, equal values, neighbours one bit apart; in whole vectors and in
// halves, each pair in every lane.
TEST(Lanes, KeepNearerTakesTheSmallerSquaredDistance) {
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double big = std::numeric_limits<double>::max();
  const double cases[][2] = {
      {0.0, tiny}, {tiny, 0.0}, {0.0, inf}, {inf, 0.0}, {big, inf}, {inf, inf}, {2.5, 2.5},
      {1.0, 1.0 + 0x1p-52}, {1.0 + 0x1p-52, 1.0}, {0x1p-1022, std::nextafter(0x1p-1022, 0.0)},
      {100.0, 25.0}, {25.0, 100.0}};
  using Half = double __attribute__((vector_size(kLanes / 2 * sizeof(double))));
  for (const auto& c : cases) {
    const double smaller = std::min(c[0], c[1]);
    for (int l = 0; l < kLanes; ++l) {
      LaneReal near = LaneReal{} + 7.0, d2 = LaneReal{} + 9.0;
      near[l] = c[0], d2[l] = c[1];
      KeepNearer(near, d2);
      EXPECT_EQ(near[l], smaller) << c[0] << " " << c[1] << " lane " << l;
      EXPECT_EQ(near[(l + 1) % kLanes], 7.0);
      Half half_near = Half{} + 7.0, half_d2 = Half{} + 9.0;
      half_near[l % (kLanes / 2)] = c[0], half_d2[l % (kLanes / 2)] = c[1];
      KeepNearer(half_near, half_d2);
      EXPECT_EQ(half_near[l % (kLanes / 2)], smaller) << c[0] << " " << c[1];
    }
  }
}

// a <= b by bits against the comparison of the values, for every pair of
// squared distances (zero, the extreme doubles, neighbours a bit apart,
// infinity, a NaN) and bounds, negative ones among them: the bits of a
// negative double near zero lie near the least integer, so with a bound of
// -1 or -tiny and a large distance a plain difference of the bits would
// overflow. Each pair in every lane, in whole vectors and halves.
TEST(Lanes, WithinByBitsComparesAsTheValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double big = std::numeric_limits<double>::max();
  const double normal = 0x1p-1022, below_normal = std::nextafter(0x1p-1022, 0.0);
  const double distances[] = {0.0, tiny, below_normal, normal, 1.0, 1.0 + 0x1p-52, 25.0, big, inf, nan};
  const double bounds[] = {-inf, -big, -1.0, -tiny, 0.0, tiny, below_normal, normal, 1.0, 1.0 + 0x1p-52, 25.0, big, inf};
  using Half = double __attribute__((vector_size(kLanes / 2 * sizeof(double))));
  using HalfInt = std::int64_t __attribute__((vector_size(kLanes / 2 * sizeof(std::int64_t))));
  for (const double a : distances) {
    for (const double b : bounds) {
      const std::int64_t want = a <= b ? -1 : 0;
      for (int l = 0; l < kLanes; ++l) {
        // The other lanes: within (0 against 1) and not (2 against 1).
        LaneReal va, vb = LaneReal{} + 1.0;
        for (int j = 0; j < kLanes; ++j) va[j] = j % 2 ? 0.0 : 2.0;
        va[l] = a, vb[l] = b;
        LaneInt mask;
        WithinByBits(va, vb, mask);
        EXPECT_EQ(mask[l], want) << a << " <= " << b << " lane " << l;
        EXPECT_EQ(mask[(l + 1) % kLanes], (l + 1) % 2 ? -1 : 0);
        Half ha = Half{} + 2.0, hb = Half{} + 1.0;
        ha[l % (kLanes / 2)] = a, hb[l % (kLanes / 2)] = b;
        HalfInt half_mask;
        WithinByBits(ha, hb, half_mask);
        EXPECT_EQ(half_mask[l % (kLanes / 2)], want) << a << " <= " << b;
        EXPECT_EQ(half_mask[(l + 1) % (kLanes / 2)], 0);
      }
    }
  }
}

TEST(Lanes, WidenKeepsEverySixteenBitValue) {
  const std::uint16_t values[] = {0, 1, 0x7fff, 0x8000, 0xfffe, 0xffff};
  for (const std::uint16_t value : values) {
    for (int l = 0; l < kLanes; ++l) {
      LaneShort narrow = LaneShort{} + 3;
      narrow[l] = value;
      LaneInt wide;
      Widen(narrow, wide);
      EXPECT_EQ(wide[l], value) << l;
      EXPECT_EQ(wide[(l + 1) % kLanes], 3);
    }
  }
}

}  // namespace
}  // namespace kalvor::stats
