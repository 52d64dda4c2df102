/*
 * Fills coordinates and species of a simulated forest from an observed one under one of three null
 * models. All three keep the plant count and each species' number of plants: csr draws new
 * positions, labels shuffles the species over the observed positions, and torus shifts each
 * species as a whole. The results go into the caller's vectors, which are resized here and so can
 * be reused from one call to the next. The torus branch wraps at the bounding box without looking
 * at the window's shape, so the refusal check belongs before it.
 */
#include "tools/forest/forest_null.h"

#include <cmath>
#include <utility>

namespace kalvor::forest {

std::optional<std::string> NullModelRefusal(ForestNull model, const Window& window) {
  if (model == ForestNull::kTorus && !window.is_rectangle())
    return "the torus null model needs a rectangular window (a polygon cannot be wrapped around); use csr or labels";
  return std::nullopt;
}

// Subtracting whole extents by floor also handles negative sums. With low 10, extent 100, v 95 and
// offset 30, t is 115, then 15, and the result 25. The extent must be above zero, since it
// divides.
double WrapOnTorus(double v, double offset, double low, double extent) {
  double t = (v - low) + offset;
  t -= extent * std::floor(t / extent);
  const double wrapped = low + t;
  // Rounding can bring the position up to the high edge itself: on the torus
  // that is the low edge.
  return wrapped >= low + extent ? low : wrapped;
}

void SimulateForest(ForestNull model, const ForestMap& observed, const PlotEligibility& eligibility,
                    RandomSource& random, std::vector<double>& x, std::vector<double>& y,
                    std::vector<std::int32_t>& species) {
  const std::size_t n = observed.plants();
  const Box& b = observed.window.bounds();
  const double width = b.xmax - b.xmin, height = b.ymax - b.ymin;
  x.resize(n), y.resize(n), species.resize(n);
  switch (model) {
    case ForestNull::kCsr:
      species = observed.species;
      for (std::size_t i = 0; i < n; ++i) {
        Point p;
        // Draws in the bounding box and rejects points that are not covered, which leaves the
        // accepted ones uniform over the covered area. The loop ends only if some of the box is
        // covered, and the number of random values used varies.
        do {
          p.x = width * random.Uniform() + b.xmin;
          p.y = height * random.Uniform() + b.ymin;
        } while (!eligibility.Covers(p));
        x[i] = p.x, y[i] = p.y;
      }
      break;
    case ForestNull::kLabels:
      x = observed.x, y = observed.y, species = observed.species;
      // A Fisher-Yates shuffle from the back: the test comes before the decrement, so three plants
      // swap at i = 2 and 1, and none or one plant needs no swap.
      for (std::size_t i = n; i-- > 1;) {
        const std::size_t j = random.Below(static_cast<std::uint32_t>(i + 1));
        std::swap(species[i], species[j]);
      }
      break;
    case ForestNull::kTorus: {
      species = observed.species;
      const std::size_t S = observed.names.size();
      std::vector<double> dx(S), dy(S);
      // One shift per species, drawn before the plants are visited, keeps the pattern within a
      // species intact up to wrapping and changes only how the species lie to one another.
      for (std::size_t k = 0; k < S; ++k) {
        dx[k] = random.Uniform() * width;
        dy[k] = random.Uniform() * height;
      }
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(observed.species[i]);
        x[i] = WrapOnTorus(observed.x[i], dx[k], b.xmin, width);
        y[i] = WrapOnTorus(observed.y[i], dy[k], b.ymin, height);
      }
      break;
    }
  }
}

}  // namespace kalvor::forest
