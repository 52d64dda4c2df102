#include "inference/lattice.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>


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

namespace {

// The radius as shown: the shortest decimal text of its single-precision
// value, digits x 10^exponent with no trailing zero (at most 9 digits).
struct ShownRadius {
  std::uint64_t digits = 0;
  int exponent = 0;
};

ShownRadius Shown(double radius) {
  char text[32];
  const char* begin = text;
  const char* end =
      std::to_chars(text, text + sizeof text, static_cast<float>(radius), std::chars_format::scientific).ptr;
  const char* e = std::find(begin, end, 'e');
  ShownRadius r;
  int after = 0;  // digits after the point
  bool point = false;
  for (const char* c = begin; c < e; ++c) {
    if (*c == '.') {
      point = true;
      continue;
    }
    r.digits = r.digits * 10 + static_cast<std::uint64_t>(*c - '0');
    after += point ? 1 : 0;
  }
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, r.exponent);
  r.exponent -= after;
  while (r.digits != 0 && r.digits % 10 == 0) r.digits /= 10, ++r.exponent;
  return r;
}

}  // namespace

double Lattice::WithinSquared(double radius) const {
  const ShownRadius r = Shown(radius);
  const int places = r.exponent - exponent_;  // r = digits 10^places steps
  if (places >= 0) {
    double steps = static_cast<double>(r.digits);
    for (int i = 0; i < places; ++i) steps *= 10.0;
    return steps * steps;  // below 2^52 where the lattice fits
  }
  // r^2 / step^2 = digits^2 / 10^(2 |places|), digits^2 below 10^18.
  if (-2 * places > 19) return 0.0;
  std::uint64_t divisor = 1;
  for (int i = 0; i < -2 * places; ++i) divisor *= 10;
  return static_cast<double>(r.digits * r.digits / divisor);
}

bool Lattice::Tie(double radius) const { return Shown(radius).exponent >= exponent_; }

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
  // The squared distances, in whole squared steps, that lie at exactly a
  // radius, ascending (the radii ascend).
  std::vector<double> exact;
  std::vector<std::size_t> stage_of;
  double reach = 0;
  for (std::size_t s = 0; s < radii.size(); ++s) {
    const double d = lattice.WithinSquared(radii[s]);
    if (lattice.Tie(radii[s]) && (exact.empty() || d > exact.back()))
      exact.push_back(d), stage_of.push_back(s);
    reach = std::max(reach, std::ceil(lattice.Scaled(radii[s])));
  }
  if (exact.empty() || plants.empty() || !(reach > 0)) return ties;
  const double farthest = exact.back();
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
            const double d = dx * dx + dy * dy;
            if (d > farthest) continue;
            const auto hit = std::lower_bound(exact.begin(), exact.end(), d);
            if (hit == exact.end() || *hit != d) continue;
            tied[i] = 1;
            at_radius[stage_of[static_cast<std::size_t>(hit - exact.begin())]] = 1;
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
