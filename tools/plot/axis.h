// Axis ranges and tick marks at round numbers.
#pragma once

#include <string>
#include <vector>

namespace kalvor::plotter {

struct Axis {
  double low = 0;
  double high = 1;
  double step = 0.2;            // distance between ticks
  std::vector<double> ticks;    // the multiples of step from low to high
};

// An axis from low to high with ticks at round steps (1, 2, 2.5 or 5 times a
// power of ten), about target_ticks of them and never fewer than half that.
// An empty or single-valued range is widened around its value.
Axis MakeAxis(double low, double high, int target_ticks = 6);

// The smallest of 1, 2, 2.5, 5 times a power of ten at or above v (1 for a
// v that is not positive and finite): the end of a colour scale.
double NiceCeiling(double v);

// A tick label with as many decimals as the step needs: 0.25 with step 0.05
// is "0.25", 2 with step 0.5 is "2.0", and -0 shows as "0"; from a million
// up three significant digits and an exponent.
std::string TickLabel(double value, double step);

}  // namespace kalvor::plotter
