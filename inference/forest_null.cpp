#include "inference/forest_null.h"

#include <cmath>
#include <utility>

namespace kalvor::forest {

std::optional<std::string> NullModelRefusal(const ForestNullModel& model, const ForestMap& map) {
  const int S = map.species_count();
  auto name = [&](int k) { return "species " + map.names[static_cast<std::size_t>(k)]; };
  auto absent = [&](int k) { return k < 0 || k >= S || map.counts[static_cast<std::size_t>(k)] == 0; };
  if (model.kind == ForestNull::kCsr || model.kind == ForestNull::kHpp) return std::nullopt;
  if (model.kind == ForestNull::kTorus && !map.window.is_rectangle())
    return "the torus null model needs a rectangular window (a polygon cannot be wrapped around); use csr or labels";
  if (model.species < 0) {
    if (S < 2)
      return std::string("needs two species or more: the map holds one, and every ") +
             (model.kind == ForestNull::kLabels ? "permutation" : "shift") + " of it gives the same curve";
    return std::nullopt;
  }
  if (absent(model.species)) return "the map has no species " + std::to_string(model.species + 1);
  if (model.kind == ForestNull::kLabels && absent(model.partner))
    return "the map has no species " + std::to_string(model.partner + 1);
  if (model.kind != ForestNull::kLabels &&
      map.counts[static_cast<std::size_t>(model.species)] == static_cast<std::int64_t>(map.plants()))
    return "the map holds no plant of another species to " +
           std::string(model.kind == ForestNull::kTorus ? "shift " : "place ") + name(model.species) + " against";
  return std::nullopt;
}

double WrapOnTorus(double v, double offset, double low, double extent) {
  double t = (v - low) + offset;
  t -= extent * std::floor(t / extent);
  const double wrapped = low + t;
  // Rounding can bring the position up to the high edge itself: on the torus
  // that is the low edge.
  return wrapped >= low + extent ? low : wrapped;
}

std::vector<SpeciesKernel> ForestKernels(const ForestNullModel& model, const ForestMap& map) {
  std::vector<std::vector<Point>> plants(map.names.size());
  if (model.kernel)
    for (std::size_t i = 0; i < map.plants(); ++i)
      if (model.kind == ForestNull::kHpp || map.species[i] == model.species)
        plants[static_cast<std::size_t>(map.species[i])].push_back({map.x[i], map.y[i]});
  return KernelsOf(map.window, plants, model.sigma);
}

void SimulateForest(const ForestNullModel& model, const ForestMap& observed, const PlotEligibility& eligibility,
                    RandomSource& random, std::vector<double>& x, std::vector<double>& y,
                    std::vector<std::int32_t>& species, std::span<const SpeciesKernel> kernels) {
  const std::size_t n = observed.plants();
  const Box& b = observed.window.bounds();
  const double width = b.xmax - b.xmin, height = b.ymax - b.ymin;
  x.resize(n), y.resize(n), species.resize(n);
  const auto covers = [&](Point p) { return eligibility.Covers(p); };
  // Plant i placed anew, uniformly or by its species' kernel.
  const auto place = [&](std::size_t i, bool by_kernel) {
    Point p;
    if (by_kernel) {
      p = DrawFromKernel(kernels[static_cast<std::size_t>(observed.species[i])], random, covers);
    } else {
      do {
        p.x = width * random.Uniform() + b.xmin;
        p.y = height * random.Uniform() + b.ymin;
      } while (!eligibility.Covers(p));
    }
    x[i] = p.x, y[i] = p.y;
  };
  switch (model.kind) {
    case ForestNull::kCsr:
    case ForestNull::kHpp:
      species = observed.species;
      for (std::size_t i = 0; i < n; ++i) place(i, model.kind == ForestNull::kHpp);
      break;
    case ForestNull::kFocal:
      species = observed.species;
      for (std::size_t i = 0; i < n; ++i) {
        if (observed.species[i] == model.species) {
          place(i, model.kernel);
        } else {
          x[i] = observed.x[i], y[i] = observed.y[i];
        }
      }
      break;
    case ForestNull::kLabels: {
      x = observed.x, y = observed.y, species = observed.species;
      std::vector<std::size_t> plants;  // those that take part
      for (std::size_t i = 0; i < n; ++i)
        if (model.species < 0 || observed.species[i] == model.species || observed.species[i] == model.partner)
          plants.push_back(i);
      for (std::size_t i = plants.size(); i-- > 1;) {
        const std::size_t j = random.Below(static_cast<std::uint32_t>(i + 1));
        std::swap(species[plants[i]], species[plants[j]]);
      }
      break;
    }
    case ForestNull::kTorus: {
      species = observed.species;
      const std::size_t S = observed.names.size();
      std::vector<double> dx(S, 0.0), dy(S, 0.0);
      for (std::size_t k = 0; k < S; ++k) {
        if (model.species >= 0 && k != static_cast<std::size_t>(model.species)) continue;
        dx[k] = random.Uniform() * width;
        dy[k] = random.Uniform() * height;
      }
      for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t k = observed.species[i];
        if (model.species >= 0 && k != model.species) {
          x[i] = observed.x[i], y[i] = observed.y[i];
          continue;
        }
        x[i] = WrapOnTorus(observed.x[i], dx[static_cast<std::size_t>(k)], b.xmin, width);
        y[i] = WrapOnTorus(observed.y[i], dy[static_cast<std::size_t>(k)], b.ymin, height);
      }
      break;
    }
  }
}

}  // namespace kalvor::forest
