#include "analysis/stats/plot_information.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "analysis/stats/lanes.h"

namespace kalvor::stats {
namespace {

using LaneFloat = float __attribute__((vector_size(kLanes * sizeof(float))));

// ln 2 in two parts; the high one ends in 32 zero bits, so its product with
// any exponent of a double is exact.
constexpr double kLn2High = 6.93147180369123816490e-01;
constexpr double kLn2Low = 1.90821492927058770002e-10;

constexpr std::uint64_t kSmallestNormalBits = 0x0010000000000000u;
constexpr std::uint64_t kOneBits = 0x3FF0000000000000u;
// The bits of sqrt(1/2): x = 2^k m with m in [sqrt(1/2), sqrt(2)).
constexpr std::uint64_t kSqrtHalfBits = 0x3FE6A09E667F3BCDu;

// A value is settled when it and its neighbours out to this relative
// distance round to the same single-precision value. The logarithm of the
// lanes lies within a few units in the last place of a double of the true
// value, as does the plain one: far inside this margin (2^-40, about 2000
// units in the last place), and far below single precision's 2^-24.
constexpr double kMargin = 0x1p-40;

}  // namespace

KALVOR_LANE_CLONES void PlotInformation(const double* rho, float* info, std::size_t count) {
  const LaneReal half = LaneReal{} + 0.5;
  for (std::size_t at = 0; at < count; at += kLanes) {
    LaneReal x;
    std::memcpy(&x, rho + at, sizeof x);
    const LaneUnsigned bits = __builtin_bit_cast(LaneUnsigned, x);
    // Normal doubles in (0, 1) take the lanes' logarithm; the others are
    // replaced by 1/2 there (and decided below).
    const LaneInt normal = (bits - kSmallestNormalBits) < (kOneBits - kSmallestNormalBits);
    x = __builtin_bit_cast(LaneReal, (__builtin_bit_cast(LaneInt, x) & normal) |
                                         (__builtin_bit_cast(LaneInt, half) & ~normal));
    const LaneUnsigned xb = __builtin_bit_cast(LaneUnsigned, x);
    // x = 2^k m; m - 1 is exact, and ln m = 2 atanh(s) = 2s (1 + z/3 + z^2/5
    // + ...) with s = (m - 1) / (m + 1), z = s^2 < 0.0295: the terms to
    // z^8/17 leave out less than 2^-50 of it. The terms are summed in pairs
    // (short chains of dependent operations).
    const LaneInt k = __builtin_bit_cast(LaneInt, xb - kSqrtHalfBits) >> 52;
    const LaneReal m = __builtin_bit_cast(LaneReal, xb - (__builtin_bit_cast(LaneUnsigned, k) << 52));
    const LaneReal f = m - 1.0;
    const LaneReal s = f / (f + 2.0);
    const LaneReal z = s * s;
    const LaneReal z2 = z * z;
    const LaneReal low = (1.0 / 3 + z * (1.0 / 5)) + z2 * (1.0 / 7 + z * (1.0 / 9));
    const LaneReal high = (1.0 / 11 + z * (1.0 / 13)) + z2 * (1.0 / 15 + z * (1.0 / 17));
    const LaneReal series = low + (z2 * z2) * high;
    const LaneReal two_s = s + s;
    const LaneReal ln_m = two_s + two_s * z * series;
    const LaneReal kd = __builtin_convertvector(__builtin_convertvector(k, LaneInt32), LaneReal);
    const LaneReal v = -(kd * kLn2High + (kd * kLn2Low + ln_m));
    const LaneReal margin = v * kMargin;
    const LaneInt32 lo = __builtin_bit_cast(LaneInt32, __builtin_convertvector(v - margin, LaneFloat));
    const LaneInt32 hi = __builtin_bit_cast(LaneInt32, __builtin_convertvector(v + margin, LaneFloat));
    const LaneInt32 decided = (lo == hi) & __builtin_convertvector(normal, LaneInt32);
    const LaneInt32 value = __builtin_bit_cast(LaneInt32, __builtin_convertvector(v, LaneFloat));
    const LaneInt32 out = value & decided;
    std::memcpy(info + at, &out, sizeof out);
    bool open = false;
    for (int l = 0; l < kLanes; ++l) open |= decided[l] == 0;
    if (!open) continue;
    // Near a boundary, outside the normal doubles below 1, or no
    // probability: as the plain logarithm gives it.
    for (int l = 0; l < kLanes; ++l) {
      if (decided[l] != 0) continue;
      const double r = rho[at + l];
      info[at + l] = r > 0.0 ? static_cast<float>(-std::log(r)) : 0.0f;
    }
  }
}

}  // namespace kalvor::stats
