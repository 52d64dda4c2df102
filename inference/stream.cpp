#include "inference/stream.h"

namespace kalvor::ktest {
namespace {

constexpr std::uint32_t kMultiplier0 = 0xD2511F53u;
constexpr std::uint32_t kMultiplier1 = 0xCD9E8D57u;
constexpr std::uint32_t kWeyl0 = 0x9E3779B9u;  // golden ratio
constexpr std::uint32_t kWeyl1 = 0xBB67AE85u;  // sqrt(3) - 1

inline void MultiplyWide(std::uint32_t a, std::uint32_t b, std::uint32_t& hi, std::uint32_t& lo) {
  const std::uint64_t product = static_cast<std::uint64_t>(a) * b;
  hi = static_cast<std::uint32_t>(product >> 32);
  lo = static_cast<std::uint32_t>(product);
}

}  // namespace

PhiloxCounter Philox4x32(PhiloxCounter c, PhiloxKey k) {
  for (int round = 0; round < 10; ++round) {
    std::uint32_t hi0, lo0, hi1, lo1;
    MultiplyWide(kMultiplier0, c[0], hi0, lo0);
    MultiplyWide(kMultiplier1, c[2], hi1, lo1);
    c = {hi1 ^ c[1] ^ k[0], lo1, hi0 ^ c[3] ^ k[1], lo0};
    k[0] += kWeyl0;
    k[1] += kWeyl1;
  }
  return c;
}

SimulationStream::SimulationStream(std::uint64_t seed, std::uint64_t simulation)
    : key_{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)},
      counter_{0u, 0u, static_cast<std::uint32_t>(simulation), static_cast<std::uint32_t>(simulation >> 32)} {}

void SimulationStream::Refill() {
  block_ = Philox4x32(counter_, key_);
  // 2^64 blocks per simulation: the block number never wraps in practice.
  if (++counter_[0] == 0) ++counter_[1];
  used_ = 0;
}

std::uint32_t SimulationStream::NextWord() {
  if (used_ == 4) Refill();
  return block_[used_++];
}

double SimulationStream::NextUniform() {
  const std::uint64_t high = NextWord() >> 5;  // 27 bits
  const std::uint64_t low = NextWord() >> 6;   // 26 bits
  return static_cast<double>((high << 26) | low) * 0x1.0p-53;
}

std::uint32_t SimulationStream::NextBelow(std::uint32_t bound) {
  // Lemire's multiply-and-reject: the product's high word is uniform once the
  // low words that would favour some values are rejected.
  std::uint64_t product = static_cast<std::uint64_t>(NextWord()) * bound;
  std::uint32_t low = static_cast<std::uint32_t>(product);
  if (low < bound) {
    const std::uint32_t threshold = (0u - bound) % bound;
    while (low < threshold) {
      product = static_cast<std::uint64_t>(NextWord()) * bound;
      low = static_cast<std::uint32_t>(product);
    }
  }
  return static_cast<std::uint32_t>(product >> 32);
}

}  // namespace kalvor::ktest
