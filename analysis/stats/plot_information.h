// The information of plots, -ln(rho) of each plot's probability rho, in
// single precision: for a run of plots at once, with exactly the value the
// plain logarithm gives, static_cast<float>(-std::log(rho)).
//
// A logarithm of the lanes, eight side by side, is accurate to far better
// than single precision; where its value lies so near the boundary between
// two single-precision values that the plain logarithm could round to the
// other (about once in a hundred thousand plots), and for every rho outside
// the normal doubles below 1, the plain logarithm decides.
#pragma once

#include <cstddef>

namespace kalvor::stats {

// info[i] = static_cast<float>(-std::log(rho[i])) for i < count, a multiple
// of eight; 0 where rho[i] is not above 0 (a plot of probability 0 carries
// no information value).
void PlotInformation(const double* rho, float* info, std::size_t count);

}  // namespace kalvor::stats
