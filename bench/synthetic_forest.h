// A synthetic forest plot for the benchmarks: species abundances from
// Fisher's log-series (a few common species, many rare ones), every species
// clustered as a Thomas process (parents placed at random, each stem
// displaced from a parent by a normal offset, wrapped into the rectangle),
// positions to the centimetre as plots are mapped.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "inference/forest_map.h"

namespace kalvor::bench {

struct SyntheticForest {
  double width = 1000.0, height = 500.0;
  int stems = 250000;
  int species = 300;
  double stems_per_cluster = 20.0;
  double sigma_min = 3.0, sigma_max = 15.0;  // cluster spread, metres
  std::uint64_t seed = 1;
};

class BenchRandom {
 public:
  explicit BenchRandom(std::uint64_t seed) : engine_(seed) {}
  double Uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  double Normal() {  // Box-Muller, one of the pair
    const double u1 = 1.0 - Uniform(), u2 = Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
  }
  std::uint64_t Below(std::uint64_t bound) { return engine_() % bound; }

 private:
  std::mt19937_64 engine_;
};

// Abundances of `species` species summing to `stems`, drawn from the
// log-series whose expected species number and stem total are these.
inline std::vector<std::int64_t> LogSeriesAbundances(int species, int stems, BenchRandom& random) {
  const double ratio = static_cast<double>(stems) / species;  // N / S = -x / ((1 - x) ln(1 - x))
  double lo = 1e-12, hi = 1.0 - 1e-15;
  for (int it = 0; it < 200; ++it) {
    const double x = (lo + hi) / 2;
    (-x / ((1 - x) * std::log(1 - x)) < ratio ? lo : hi) = x;
  }
  const double x = (lo + hi) / 2, norm = -1.0 / std::log(1 - x);
  std::vector<double> drawn;
  double total = 0;
  for (int k = 0; k < species; ++k) {
    const double u = random.Uniform();
    double cumulative = 0, term = x;  // x^n
    int n = 1;
    for (; n < 10 * stems; ++n, term *= x) {
      cumulative += norm * term / n;
      if (cumulative >= u) break;
    }
    drawn.push_back(n);
    total += n;
  }
  std::vector<std::int64_t> counts;
  std::int64_t sum = 0;
  for (double d : drawn) {
    counts.push_back(std::max<std::int64_t>(1, std::llround(d * stems / total)));
    sum += counts.back();
  }
  auto largest = std::max_element(counts.begin(), counts.end());
  *largest += stems - sum;
  return counts;
}

inline forest::ForestMap MakeSyntheticForest(const SyntheticForest& layout) {
  BenchRandom random(layout.seed);
  forest::ForestMap map;
  map.window = forest::Window::Rectangle(0, layout.width, 0, layout.height);
  map.counts = LogSeriesAbundances(layout.species, layout.stems, random);
  for (int k = 0; k < layout.species; ++k) map.names.push_back("sp" + std::to_string(k + 1));
  auto wrap = [](double v, double extent) {
    v -= extent * std::floor(v / extent);
    v = std::round(v * 100) / 100;
    return v >= extent ? 0.0 : v;
  };
  for (int k = 0; k < layout.species; ++k) {
    const std::int64_t n = map.counts[static_cast<std::size_t>(k)];
    const std::int64_t parents =
        std::max<std::int64_t>(1, std::llround(static_cast<double>(n) / layout.stems_per_cluster));
    const double sigma = layout.sigma_min + (layout.sigma_max - layout.sigma_min) * random.Uniform();
    std::vector<std::pair<double, double>> at;
    for (std::int64_t p = 0; p < parents; ++p)
      at.push_back({layout.width * random.Uniform(), layout.height * random.Uniform()});
    for (std::int64_t i = 0; i < n; ++i) {
      const auto& parent = at[random.Below(static_cast<std::uint64_t>(parents))];
      map.x.push_back(wrap(parent.first + sigma * random.Normal(), layout.width));
      map.y.push_back(wrap(parent.second + sigma * random.Normal(), layout.height));
      map.species.push_back(k);
    }
  }
  return map;
}

}  // namespace kalvor::bench
