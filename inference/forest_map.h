// A map of any size: the window, the plants with double-precision
// positions, and named species numbered 0..S-1. No limit beyond memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inference/window.h"

namespace kalvor::forest {

struct ForestMap {
  Window window = Window::Rectangle(0, 1, 0, 1);
  std::vector<double> x, y;
  std::vector<std::int32_t> species;  // 0..names.size() - 1
  std::vector<std::string> names;
  std::vector<std::int64_t> counts;   // plants of each species
  // The measurement resolution 10^resolution: every coordinate, and every
  // edge of a rectangular window, is a whole multiple of it as written
  // (the doubles are the nearest ones to those decimals). Unset: the
  // positions are taken as the doubles they are.
  std::optional<int> resolution;

  std::size_t plants() const { return x.size(); }
  int species_count() const { return static_cast<int>(names.size()); }
  // Plants per unit area of the window, per species.
  std::vector<double> Densities() const;
};

// Runs body(t) for t in [0, count), perhaps on several threads at once,
// and returns when every call has returned. Empty: one after the other.
using ParallelFor = std::function<void(int count, const std::function<void(int)>& body)>;

}  // namespace kalvor::forest
