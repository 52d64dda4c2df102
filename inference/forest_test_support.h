// What the tests of the large-map engine share: a random source of their
// own (std::mt19937_64, no code of the simulator's streams) and the bits of
// a curve, for comparing curves exactly.
#pragma once

#include <bit>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "inference/forest_map.h"
#include "inference/forest_null.h"

namespace kalvor::forest::testing_support {

class TestRandom final : public RandomSource {
 public:
  explicit TestRandom(std::uint64_t seed) : engine_(seed) {}
  double Uniform() override { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  std::uint32_t Below(std::uint32_t bound) override { return static_cast<std::uint32_t>(engine_() % bound); }

 private:
  std::mt19937_64 engine_;
};

// The ring of the rectangle [x0, x1] x [y0, y1], counter-clockwise.
inline Ring RectangleRing(double x0, double x1, double y0, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A map of `species` species named `prefix` 1, 2, ... in the window, no
// plant yet.
inline ForestMap EmptyForest(Window window, int species, const std::string& prefix) {
  ForestMap m;
  m.window = std::move(window);
  m.counts.assign(static_cast<std::size_t>(species), 0);
  for (int k = 0; k < species; ++k) m.names.push_back(prefix + std::to_string(k + 1));
  return m;
}

// Plant p of species k (from 0) added to the map.
inline void AddPlant(ForestMap& m, Point p, int k) {
  m.x.push_back(p.x);
  m.y.push_back(p.y);
  m.species.push_back(k);
  ++m.counts[static_cast<std::size_t>(k)];
}

inline std::vector<std::uint64_t> Bits(std::span<const double> v) {
  std::vector<std::uint64_t> bits;
  for (double d : v) bits.push_back(std::bit_cast<std::uint64_t>(d));
  return bits;
}

}  // namespace kalvor::forest::testing_support
