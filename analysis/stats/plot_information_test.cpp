#include "analysis/stats/plot_information.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kalvor::stats {
namespace {

// The plain value: the single-precision information, 0 without probability.
float Plain(double rho) { return rho > 0.0 ? static_cast<float>(-std::log(rho)) : 0.0f; }

std::string Hex(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

// Every value in every lane: the run is shifted by one lane at a time.
void ExpectPlain(const std::vector<double>& values, const std::string& what) {
  constexpr std::size_t kLanes = 8;
  for (std::size_t shift = 0; shift < kLanes; ++shift) {
    std::vector<double> rho(shift, 0.5);
    rho.insert(rho.end(), values.begin(), values.end());
    rho.resize((rho.size() + kLanes - 1) / kLanes * kLanes, 0.25);
    std::vector<float> info(rho.size(), -1.0f);
    PlotInformation(rho.data(), info.data(), rho.size());
    int wrong = 0;
    for (std::size_t i = 0; i < rho.size() && wrong < 5; ++i) {
      if (std::bit_cast<std::uint32_t>(info[i]) == std::bit_cast<std::uint32_t>(Plain(rho[i]))) continue;
      ++wrong;
      ADD_FAILURE() << what << ": rho " << Hex(rho[i]) << " gives " << info[i] << ", the plain logarithm "
                    << Plain(rho[i]);
    }
    if (wrong > 0) return;
  }
}

TEST(PlotInformation, AwkwardProbabilities) {
  const double below_one = std::nextafter(1.0, 0.0);
  const double sqrt_half = std::sqrt(0.5);
  const double smallest_normal = std::numeric_limits<double>::min();
  ExpectPlain({1.0, below_one, std::nextafter(below_one, 0.0), 0.5, std::nextafter(0.5, 1.0),
               std::nextafter(0.5, 0.0), sqrt_half, std::nextafter(sqrt_half, 0.0), std::nextafter(sqrt_half, 1.0),
               0.25, 0.75, 0.1, 1e-10, 1e-300, smallest_normal, std::nextafter(smallest_normal, 1.0),
               std::nextafter(smallest_normal, 0.0), std::numeric_limits<double>::denorm_min(), 0.0, -0.0, -0.5,
               std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 2.0,
               std::exp(-1.0), std::exp(-100.0)},
              "awkward");
}

// Information values right at the boundary between two single-precision
// values, and a few doubles either side: there the plain logarithm decides.
TEST(PlotInformation, InformationAtTheBoundaryOfTwoFloats) {
  std::vector<double> rho;
  for (const float f : {0.001f, 0.37f, 1.0f, 1.5f, 2.0f, 7.25f, 40.0f, 300.0f, 700.0f}) {
    const double midpoint = (static_cast<double>(f) + std::nextafter(f, 1000.0f)) / 2;
    double x = std::exp(-midpoint);
    for (int step = 0; step < 8; ++step) x = std::nextafter(x, 0.0);
    for (int step = 0; step < 16; ++step, x = std::nextafter(x, 1.0)) rho.push_back(x);
  }
  ExpectPlain(rho, "near a boundary");
}

TEST(PlotInformation, RandomProbabilities) {
  std::mt19937_64 rng(20270104);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::uniform_real_distribution<double> exponent(-708.0, 0.0);
  std::vector<double> rho;
  for (int i = 0; i < 200000; ++i) {
    rho.push_back(uniform(rng));
    rho.push_back(std::exp(exponent(rng)));
    rho.push_back(1.0 - std::ldexp(uniform(rng), -20));  // plots of little information
  }
  ExpectPlain(rho, "random");
}

}  // namespace
}  // namespace kalvor::stats
