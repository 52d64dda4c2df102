// Tables of stage radii for the tests of the lookups of stages, and
// distances near them.
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace kalvor::stats {

struct RadiusTable {
  std::string name;
  std::vector<double> radii;  // non-decreasing
};

// Radii as the passes form them (float steps added up), with repeats, a
// radius 0, one stage, round and odd values and a wide range.
inline std::vector<RadiusTable> RadiusTables() {
  std::vector<RadiusTable> tables = {
      {"one stage", {2.5}},
      {"whole metres", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"repeats", {1, 1, 1, 2, 2, 3.5, 3.5, 3.5}},
      {"from zero", {0, 0, 0.5, 1}},
      {"all equal", {4, 4, 4, 4}},
      {"wide", {1e-3, 0.01, 0.5, 7, 120, 3000, 1e5, 4e6}},
  };
  RadiusTable steps{"a tenth added up", {}};
  float r = 0.3f;
  for (int s = 0; s < 200; ++s, r = static_cast<float>(r + 0.1f)) steps.radii.push_back(r);
  tables.push_back(steps);
  return tables;
}

// Distances near every radius (the radius itself and its float neighbours),
// between the radii, beyond the last and random ones.
inline std::vector<float> DistancesAround(const std::vector<double>& radii, std::mt19937& rng) {
  std::vector<float> d = {0.0f, 1e-30f};
  for (const double r : radii) {
    const float f = static_cast<float>(r);
    d.insert(d.end(), {f, std::nextafter(f, 0.0f), std::nextafter(f, 1e30f), f * 0.5f, f * 1.0001f});
  }
  std::uniform_real_distribution<double> u(0.0, radii.back() * 1.1 + 1);
  for (int i = 0; i < 300; ++i) d.push_back(static_cast<float>(u(rng)));
  return d;
}

}  // namespace kalvor::stats
