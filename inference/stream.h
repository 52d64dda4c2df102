// Random numbers of the simulated maps. Every simulation draws from its own
// stream, fixed by the seed and the simulation's number alone, so the maps
// come out the same whichever thread builds them and in whatever order.
//
// The streams are Philox4x32-10 (Salmon et al. 2011, "Parallel random
// numbers: as easy as 1, 2, 3"): a counter-based generator that turns a
// 128-bit counter and a 64-bit key into four 32-bit words. The key is the
// seed; the counter holds the simulation number and the block number within
// the simulation.
#pragma once

#include <array>
#include <cstdint>

namespace kalvor::ktest {

using PhiloxCounter = std::array<std::uint32_t, 4>;
using PhiloxKey = std::array<std::uint32_t, 2>;

// One block of the generator: ten rounds over `counter` with `key`.
PhiloxCounter Philox4x32(PhiloxCounter counter, PhiloxKey key);

class SimulationStream {
 public:
  // Simulation numbers start at 1; number 0 is free for callers that need a
  // stream of their own (the tests draw their null maps from it).
  SimulationStream(std::uint64_t seed, std::uint64_t simulation);

  std::uint32_t NextWord();
  // Uniform on [0, 1), 53 random bits.
  double NextUniform();
  // Uniform on 0 .. bound - 1 without bias (bound >= 1).
  std::uint32_t NextBelow(std::uint32_t bound);

 private:
  void Refill();

  PhiloxKey key_;
  PhiloxCounter counter_;  // words 0, 1: block number; 2, 3: simulation number
  PhiloxCounter block_{};
  int used_ = 4;           // words of block_ already handed out
};

}  // namespace kalvor::ktest
