#include "analysis/stats/lanes.h"

#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace
}  // namespace kalvor::stats
