#include "analysis/stats/lanes.h"

namespace kalvor::stats {

#if defined(__x86_64__) && !defined(KALVOR_LANE_ONE_COPY)
// One version for each clone of the lane loops: the program's start picks
// among them by the same rule as among the clones.
__attribute__((target("avx512f"))) const char* LaneCopy() { return "avx512f"; }
__attribute__((target("avx2"))) const char* LaneCopy() { return "avx2"; }
__attribute__((target("default"))) const char* LaneCopy() { return "default"; }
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
