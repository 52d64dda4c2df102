#include "tools/plot/axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kalvor::plotter {
namespace {

double RoundStep(double rough) {
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double m : {1.0, 2.0, 2.5, 5.0}) {
    if (m * power >= rough * (1 - 1e-9)) return m * power;
  }
  return 10.0 * power;
}

// The next round step below: 5 -> 2.5 -> 2 -> 1 -> 0.5 ...
double SmallerStep(double step) {
  const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  const double m = step / power;
  if (m > 4.99) return 2.5 * power;
  if (m > 2.49) return 2.0 * power;
  if (m > 1.99) return 1.0 * power;
  return 0.5 * power;
}

int DecimalsFor(double step) {
  int decimals = 0;
  while (decimals < 12 && std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) >
                              1e-6 * step * std::pow(10.0, decimals)) {
    ++decimals;
  }
  return decimals;
}

}  // namespace

Axis MakeAxis(double low, double high, int target_ticks) {
  if (!std::isfinite(low) || !std::isfinite(high)) low = 0, high = 1;
  if (high < low) std::swap(low, high);
  if (high - low <= 1e-12 * std::fmax(1.0, std::fabs(high))) {
    const double half = low == 0 ? 1.0 : std::fabs(low) * 0.1;
    low -= half;
    high += half;
  }
  Axis axis;
  axis.low = low;
  axis.high = high;
  // The axis keeps the data's range; the ticks are the round multiples of
  // the step inside it, at least half the target of them.
  axis.step = RoundStep((high - low) / std::max(1, target_ticks - 1));
  const auto ticks_for = [&](double step) {
    std::vector<double> ticks;
    const double first = std::ceil(low / step - 1e-9);
    const double last = std::floor(high / step + 1e-9);
    for (double k = first; k <= last; ++k) ticks.push_back(k * step);
    return ticks;
  };
  axis.ticks = ticks_for(axis.step);
  while (static_cast<int>(axis.ticks.size()) < std::max(2, target_ticks / 2 + 1)) {
    axis.step = SmallerStep(axis.step);
    axis.ticks = ticks_for(axis.step);
  }
  return axis;
}

std::string TickLabel(double value, double step) {
  if (std::fabs(value) < step * 1e-6) value = 0.0;
  char text[64];
  // Very large values would crowd the axis: three significant digits and an exponent.
  if (std::fabs(value) >= 1e6) {
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
  }
  std::snprintf(text, sizeof text, "%.*f", DecimalsFor(step), value);
  std::string label = text;
  if (label.starts_with("-") && label.find_first_not_of("-0.") == std::string::npos) label.erase(0, 1);
  return label;
}

double NiceCeiling(double v) {
  if (!(v > 0) || !std::isfinite(v)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(v)));
  for (const double step : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (step * power >= v * (1 - 1e-12)) return step * power;
  }
  return 10 * power;
}

}  // namespace kalvor::plotter
