#include "analysis/stats/stage.h"

namespace kalvor::stats {
namespace {

constexpr float kPi = 3.1415927f;

}  // namespace

double PlotSize(double radius) {
  return radius * radius * static_cast<double>(kPi);
}

bool PlotsTooLarge(const model::PointMap& map, double radius) {
  const double diameter = 2.0 * radius;
  return diameter >= static_cast<double>(map.height) || diameter >= static_cast<double>(map.width);
}

int StageRadii(double start, float sm, float cr, const model::PointMap& map,
               std::array<double, kMaxStages + 1>& radii, bool* too_large) {
  return StageRadii(start, sm, cr, static_cast<double>(map.width), static_cast<double>(map.height), radii, too_large);
}

int StageRadii(double start, float sm, float cr, double width, double height,
               std::array<double, kMaxStages + 1>& radii, bool* too_large) {
  *too_large = false;
  const double limit = static_cast<double>(cr <= 0.0f ? 3.0e31f : sm);
  double radius = start;
  int count = 0;
  while (count < kMaxStages + 1 && !(limit < radius)) {
    radii[count++] = radius;
    const double diameter = 2.0 * radius;
    if (diameter >= height || diameter >= width) {
      *too_large = true;
      break;
    }
    if (cr <= 0.0f) break;
    radius = radius + static_cast<double>(cr);
  }
  return count;
}

}  // namespace kalvor::stats
