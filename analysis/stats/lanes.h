// Loops over lanes of several values side by side. The functions that hold
// them (marked KALVOR_LANE_CLONES) are compiled for several instruction
// sets, the one for the machine picked when the program starts, or, in a
// build for one instruction set (SUITE_ISA), once for that set alone. The
// arithmetic is the same in each: every operation is the same IEEE
// operation, and none is fused into a multiply-add (the library is built
// with -ffp-contract=off).
#pragma once

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) && !defined(KALVOR_LANE_ONE_COPY)
#define KALVOR_LANE_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KALVOR_LANE_CLONES
#endif

// The helpers of the lane loops are always inlined into the clone that
// calls them: an unoptimised build would otherwise call one compiled for
// the default instruction set, which returns a vector of lanes in another
// place than an AVX-512 clone takes it from.
#define KALVOR_LANE_HELPER inline __attribute__((always_inline))

// A clone function marked so has everything it calls inlined into it, the
// lambdas of its loops too, which a clone would otherwise call compiled for
// the portable instruction set. GCC takes flatten beside target_clones;
// clang refuses the pair (and inlines the lane helpers anyway).
#if defined(__clang__)
#define KALVOR_LANE_FLATTEN
#else
#define KALVOR_LANE_FLATTEN __attribute__((flatten))
#endif

namespace kalvor::stats {

// Eight lanes to a vector.
inline constexpr int kLanes = 8;
using LaneReal = double __attribute__((vector_size(kLanes * sizeof(double))));
using LaneInt = std::int64_t __attribute__((vector_size(kLanes * sizeof(std::int64_t))));
using LaneUnsigned = std::uint64_t __attribute__((vector_size(kLanes * sizeof(std::uint64_t))));
using LaneInt32 = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
using LaneShort = std::uint16_t __attribute__((vector_size(kLanes * sizeof(std::uint16_t))));

// Some lane of a mask is set.
KALVOR_LANE_HELPER bool Any(const LaneInt& mask) {
  std::int64_t any = 0;
  for (int l = 0; l < kLanes; ++l) any |= mask[l];
  return any != 0;
}

// The largest value of the lanes.
KALVOR_LANE_HELPER std::int64_t Largest(const LaneInt& v) {
  std::int64_t most = v[0];
  for (int l = 1; l < kLanes; ++l) most = std::max(most, v[l]);
  return most;
}

// near = the smaller of near and d2, lane by lane, for squared distances
// from +0 to +infinity: their bits, read as signed integers, are in the
// order of their values. (GCC compares vectors of doubles this wide one
// value at a time without AVX-512; integers it compares side by side.)
// Vectors of any width.
template <typename Real>
KALVOR_LANE_HELPER void KeepNearer(Real& near, const Real& d2) {
  using Int = decltype(d2 < d2);
  const Int a = __builtin_bit_cast(Int, d2), b = __builtin_bit_cast(Int, near);
  near = __builtin_bit_cast(Real, a < b ? a : b);
}

// mask = every bit set in the lanes where a <= b, else none, for a from +0
// to +infinity (a NaN of positive sign is within nothing) and b any double
// but -0 and NaN: the sign of the difference of their bits read as signed
// integers, which order as their values; a negative b stands as the bits
// -1, below every a, so the difference cannot overflow. (GCC 12 compiles a
// comparison of AVX-512 lanes combined with another one lane at a time;
// integer arithmetic it keeps side by side.) Vectors of any width.
template <typename Real, typename Int>
KALVOR_LANE_HELPER void WithinByBits(const Real& a, const Real& b, Int& mask) {
  const Int ia = __builtin_bit_cast(Int, a);
  Int ib = __builtin_bit_cast(Int, b);
  ib = ib < -1 ? Int{} - 1 : ib;
  mask = ~((ib - ia) >> 63);
}

// wide = the lanes of `narrow`, through 32 bits: GCC 12 widens 16-bit lanes
// straight to 64 bits one lane at a time.
KALVOR_LANE_HELPER void Widen(const LaneShort& narrow, LaneInt& wide) {
  wide = __builtin_convertvector(__builtin_convertvector(narrow, LaneInt32), LaneInt);
}

// The instruction set of the copy of the lane loops this process runs:
// "avx512f", "avx2" or "default" (the portable one), picked as the clones
// are, or the set a build for one instruction set was made for.
const char* LaneCopy();

}  // namespace kalvor::stats
