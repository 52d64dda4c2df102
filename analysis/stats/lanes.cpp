#include "analysis/stats/lanes.h"

namespace kalvor::stats {

#if defined(__x86_64__) && !defined(KALVOR_LANE_ONE_COPY)
namespace {

// One version for each clone of the lane loops: the program's start picks
// among them by the same rule as among the clones. The call that picks is
// made here, where every version is seen. (clang takes the versions the
// dispatcher calls for unused functions.)
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#endif
__attribute__((target("avx512f"))) const char* Copy() { return "avx512f"; }
__attribute__((target("avx2"))) const char* Copy() { return "avx2"; }
__attribute__((target("default"))) const char* Copy() { return "default"; }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

}  // namespace

const char* LaneCopy() { return Copy(); }
#else
// One copy, compiled for the instruction set the build was made for.
const char* LaneCopy() {
#if defined(__AVX512F__)
  return "avx512f";
#elif defined(__AVX2__)
  return "avx2";
#else
  return "default";
#endif
}
#endif

}  // namespace kalvor::stats
