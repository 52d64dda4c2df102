#include "inference/lattice.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <vector>

#include "inference/exact.h"

namespace kalvor::forest {
namespace {

constexpr double kMostSteps = 0x1p50;   // coordinates, in steps
constexpr double kWidestReach = 0x1p26;  // radii, in steps: squared below 2^52

}  // namespace

std::optional<Lattice> Lattice::For(int exponent, const Box& bounds, double largest_radius) {
  if (exponent < kFinestStepExponent || exponent > kCoarsestStepExponent) return std::nullopt;
  double power = 1.0;  // 10^|exponent|: exact up to 10^22
  for (int i = 0; i < std::abs(exponent); ++i) power *= 10.0;
  const double step = exponent < 0 ? 1.0 / power : power;
  const Lattice lattice(exponent, step, power);
  const double farthest = std::max({std::fabs(bounds.xmin), std::fabs(bounds.xmax), std::fabs(bounds.ymin),
                                    std::fabs(bounds.ymax)});
  if (!(farthest / step < kMostSteps) || !(largest_radius / step < kWidestReach)) return std::nullopt;
  return lattice;
}

double Lattice::Steps(double v) const { return std::nearbyint(exponent_ < 0 ? v * power_ : v / power_); }

double Lattice::At(double k) const { return exponent_ < 0 ? k / power_ : k * power_; }

double Lattice::FirstAtOrAbove(double low) const {
  double k = Steps(low);
  while (At(k) < low) ++k;
  while (At(k - 1) >= low) --k;
  return k;
}

double Lattice::LastAtOrBelow(double high) const {
  double k = Steps(high);
  while (At(k) > high) --k;
  while (At(k + 1) <= high) ++k;
  return k;
}

int Lattice::CompareSquared(double d, double radius) const {
  // Each product split into its rounded value and its exact error, so the
  // sum of the terms is the difference exactly.
  auto split = [](double a, double b, double& hi, double& lo) {
    hi = a * b;
    lo = std::fma(a, b, -hi);
  };
  if (exponent_ < 0) {
    // d steps^2 against r^2, both times 10^(2|e|): d against (r 10^|e|)^2,
    // with r 10^|e| = h + l exactly.
    double h = 0, l = 0;
    split(radius, power_, h, l);
    std::array<double, 7> terms{};
    split(h, h, terms[0], terms[1]);
    split(2.0 * h, l, terms[2], terms[3]);
    split(l, l, terms[4], terms[5]);
    terms[6] = -d;
    return -ExactSignOfSum(terms);
  }
  // d 10^(2e) against r^2; 10^(2e) is exact for e <= 7.
  std::array<double, 4> terms{};
  split(d, power_ * power_, terms[0], terms[1]);
  split(radius, radius, terms[2], terms[3]);
  terms[2] = -terms[2], terms[3] = -terms[3];
  return ExactSignOfSum(terms);
}

double Lattice::WithinSquared(double radius) const {
  const double r = Scaled(radius);
  double d = std::floor(r * r);
  while (d > 0 && CompareSquared(d, radius) > 0) --d;
  while (CompareSquared(d + 1, radius) <= 0) ++d;
  return d;
}

int ShortestTextResolution(std::span<const double> values) {
  int finest = kCoarsestStepExponent;
  for (const double v : values) {
    if (v == 0.0 || !std::isfinite(v)) continue;
    // "d.ddde+X": the last digit stands at 10^(X - digits after the point).
    char text[64];
    const char* begin = text;
    const char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific).ptr;
    const char* e = std::find(begin, end, 'e');
    const char* point = std::find(begin, e, '.');
    const int after = point == e ? 0 : static_cast<int>(e - point - 1);
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    finest = std::min(finest, exponent - after);
  }
  return finest;
}

RadiusTies TiesAtRadii(std::span<const Point> plants, const Lattice& lattice, std::span<const double> radii) {
  RadiusTies ties;
  // The squared distances, in whole squared steps, that lie at exactly a radius.
  std::map<double, int> exact;
  double reach = 0;
  for (std::size_t s = 0; s < radii.size(); ++s) {
    const double d = lattice.WithinSquared(radii[s]);
    if (lattice.CompareSquared(d, radii[s]) == 0) exact.emplace(d, static_cast<int>(s));
    reach = std::max(reach, std::ceil(lattice.Scaled(radii[s])));
  }
  if (exact.empty() || plants.empty() || !(reach > 0)) return ties;
  // Plants in cells of the largest radius, in whole steps: a pair at a
  // radius lies in one cell or in neighbouring ones.
  std::map<std::pair<double, double>, std::vector<std::size_t>> cells;
  std::vector<double> x(plants.size()), y(plants.size());
  for (std::size_t i = 0; i < plants.size(); ++i) {
    x[i] = lattice.Steps(plants[i].x), y[i] = lattice.Steps(plants[i].y);
    cells[{std::floor(x[i] / reach), std::floor(y[i] / reach)}].push_back(i);
  }
  std::vector<char> tied(plants.size(), 0), at_radius(radii.size(), 0);
  for (const auto& [cell, members] : cells) {
    for (double cx = cell.first - 1; cx <= cell.first + 1; ++cx) {
      for (double cy = cell.second - 1; cy <= cell.second + 1; ++cy) {
        const auto other = cells.find({cx, cy});
        if (other == cells.end()) continue;
        for (const std::size_t i : members) {
          for (const std::size_t j : other->second) {
            const double dx = x[j] - x[i], dy = y[j] - y[i];
            const auto hit = exact.find(dx * dx + dy * dy);
            if (hit == exact.end()) continue;
            tied[i] = 1;
            at_radius[static_cast<std::size_t>(hit->second)] = 1;
          }
        }
      }
    }
  }
  for (const char t : tied) ties.plants += t != 0 ? 1 : 0;
  for (const char t : at_radius) ties.radii += t != 0 ? 1 : 0;
  return ties;
}

}  // namespace kalvor::forest
