#include "inference/forest_null.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace kalvor::forest {

std::optional<std::string> NullModelRefusal(const ForestNullModel& model, const ForestMap& map) {
  const int S = map.species_count();
  auto name = [&](int k) { return "species " + map.names[static_cast<std::size_t>(k)]; };
  auto absent = [&](int k) { return k < 0 || k >= S || map.counts[static_cast<std::size_t>(k)] == 0; };
  if (model.kind == ForestNull::kCsr || model.kind == ForestNull::kHpp || model.kind == ForestNull::kThomas)
    return std::nullopt;
  if (model.kind == ForestNull::kTorus && !map.window.is_rectangle())
    return "the torus null model needs a rectangular window (a polygon cannot be wrapped around); use csr or labels";
  if (model.species < 0) {
    if (S < 2 && model.kind == ForestNull::kFocal)
      return std::string("needs two species or more: the map holds one, and each species is placed against the others");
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

namespace {

// The plot's window, with draws taken to the nearest point of the grid when
// there is one.
class EligibilityCover final : public WindowCover {
 public:
  EligibilityCover(const PlotEligibility& e, const Lattice* lattice) : e_(e), lattice_(lattice) {}
  bool Covers(Point p) const override { return e_.Covers(p); }
  Point Placed(Point p) const override {
    if (!lattice_) return p;
    return {lattice_->At(std::round(lattice_->Scaled(p.x))), lattice_->At(std::round(lattice_->Scaled(p.y)))};
  }

 private:
  const PlotEligibility& e_;
  const Lattice* lattice_;
};

}  // namespace

double WrapOnTorus(double v, double offset, double low, double extent) {
  double t = (v - low) + offset;
  t -= extent * std::floor(t / extent);
  const double wrapped = low + t;
  // Rounding can bring the position up to the high edge itself: on the torus
  // that is the low edge.
  return wrapped >= low + extent ? low : wrapped;
}

std::vector<SpeciesKernel> ForestKernels(const ForestNullModel& model, const ForestMap& map,
                                         const ParallelFor& parallel) {
  std::vector<std::vector<Point>> plants(map.names.size());
  if (model.kernel)
    for (std::size_t i = 0; i < map.plants(); ++i)
      if (model.kind != ForestNull::kFocal || model.species < 0 || map.species[i] == model.species)
        plants[static_cast<std::size_t>(map.species[i])].push_back({map.x[i], map.y[i]});
  return KernelsOf(map.window, plants, model.sigma, parallel);
}


PlantPlacer::PlantPlacer(const ForestMap& observed, const PlotEligibility& eligibility, const Lattice* lattice,
                         std::span<const SpeciesKernel> kernels)
    : observed_(observed), eligibility_(eligibility), lattice_(lattice), kernels_(kernels) {
  if (lattice) {
    const Box& b = observed.window.bounds();
    across_ = {lattice->FirstAtOrAbove(b.xmin), lattice->LastAtOrBelow(b.xmax)};
    up_ = {lattice->FirstAtOrAbove(b.ymin), lattice->LastAtOrBelow(b.ymax)};
  }
}

Point PlantPlacer::Place(std::size_t i, bool by_kernel, RandomSource& random) const {
  // On a lattice a point drawn from a kernel is taken to the nearest grid
  // point, and it is that point the window must cover.
  const EligibilityCover cover(eligibility_, lattice_);
  const auto on_grid = [&](Point p) { return cover.Placed(p); };
  if (by_kernel) {
    const auto covers = [&](Point p) { return eligibility_.Covers(on_grid(p)); };
    return on_grid(DrawFromKernel(kernels_[static_cast<std::size_t>(observed_.species[i])], random, covers));
  }
  const Box& b = observed_.window.bounds();
  const double width = b.xmax - b.xmin, height = b.ymax - b.ymin;
  Point p;
  do {
    const double u = random.Uniform(), v = random.Uniform();
    if (lattice_) {
      p = {lattice_->At(across_.Pick(u)), lattice_->At(up_.Pick(v))};
    } else {
      p = {width * u + b.xmin, height * v + b.ymin};
    }
  } while (!eligibility_.Covers(p));
  return p;
}

void SimulateForest(const ForestNullModel& model, const ForestMap& observed, const PlotEligibility& eligibility,
                    const Lattice* lattice, RandomSource& random, std::vector<double>& x, std::vector<double>& y,
                    std::vector<std::int32_t>& species, std::span<const SpeciesKernel> kernels) {
  const std::size_t n = observed.plants();
  const Box& b = observed.window.bounds();
  const double width = b.xmax - b.xmin, height = b.ymax - b.ymin;
  x.resize(n), y.resize(n), species.resize(n);
  const PlantPlacer placer(observed, eligibility, lattice, kernels);
  // On a lattice a point drawn from a Thomas process is taken to the nearest
  // grid point, and it is that point the window must cover.
  const EligibilityCover cover(eligibility, lattice);
  const auto place = [&](std::size_t i, bool by_kernel) {
    const Point p = placer.Place(i, by_kernel, random);
    x[i] = p.x, y[i] = p.y;
  };
  // Thomas: the species fitted drawn by SimulateThomas, the others as csr
  // (or hpp) places them; every other plant kept for focal.
  const auto thomas = [&]() {
    const std::size_t S = observed.names.size();
    if (!model.fits || model.fits->size() < S)
      throw std::logic_error("the thomas null model is simulated before its fits");
    species = observed.species;
    if (model.kind == ForestNull::kFocal) x = observed.x, y = observed.y;
    std::vector<std::vector<std::size_t>> plants(S);  // the plants of each species, in their order
    for (std::size_t i = 0; i < n; ++i) plants[static_cast<std::size_t>(observed.species[i])].push_back(i);
    std::vector<Point> placed;
    for (std::size_t k = 0; k < S; ++k) {
      if (plants[k].empty() || (model.kind == ForestNull::kFocal && k != static_cast<std::size_t>(model.species)))
        continue;
      const ThomasFit& fit = (*model.fits)[k];
      if (!fit.fitted) {
        for (std::size_t i : plants[k]) place(i, model.kernel);
        continue;
      }
      SimulateThomas(fit, b, cover, static_cast<std::int64_t>(plants[k].size()), random, placed,
                     model.kernel ? &kernels[k] : nullptr);
      for (std::size_t m = 0; m < plants[k].size(); ++m) x[plants[k][m]] = placed[m].x, y[plants[k][m]] = placed[m].y;
    }
  };
  switch (model.kind) {
    case ForestNull::kCsr:
    case ForestNull::kHpp:
      species = observed.species;
      for (std::size_t i = 0; i < n; ++i) place(i, model.kind == ForestNull::kHpp);
      break;
    case ForestNull::kFocal:
      if (model.clustered) {
        thomas();
        break;
      }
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
      // On a lattice the rectangle's edges lie on it: the shifts and the
      // wrapping are in whole steps.
      const double x0 = lattice ? lattice->Steps(b.xmin) : b.xmin, y0 = lattice ? lattice->Steps(b.ymin) : b.ymin;
      const double wide = lattice ? lattice->Steps(b.xmax) - x0 : width;
      const double tall = lattice ? lattice->Steps(b.ymax) - y0 : height;
      std::vector<double> dx(S, 0.0), dy(S, 0.0);
      for (std::size_t k = 0; k < S; ++k) {
        if (model.species >= 0 && k != static_cast<std::size_t>(model.species)) continue;
        dx[k] = random.Uniform() * wide;
        dy[k] = random.Uniform() * tall;
        if (lattice) dx[k] = std::floor(dx[k]), dy[k] = std::floor(dy[k]);
      }
      for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t k = observed.species[i];
        if (model.species >= 0 && k != model.species) {
          x[i] = observed.x[i], y[i] = observed.y[i];
          continue;
        }
        const std::size_t kk = static_cast<std::size_t>(k);
        if (lattice) {
          x[i] = lattice->At(WrapOnTorus(lattice->Steps(observed.x[i]), dx[kk], x0, wide));
          y[i] = lattice->At(WrapOnTorus(lattice->Steps(observed.y[i]), dy[kk], y0, tall));
        } else {
          x[i] = WrapOnTorus(observed.x[i], dx[kk], b.xmin, width);
          y[i] = WrapOnTorus(observed.y[i], dy[kk], b.ymin, height);
        }
      }
      break;
    }
    case ForestNull::kThomas: thomas(); break;
  }
}

}  // namespace kalvor::forest
