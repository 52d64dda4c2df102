#include "inference/forest_curves.h"

#include <algorithm>
#include <limits>

namespace kalvor::forest {

std::optional<Lattice> MapLattice(const ForestMap& map, std::span<const double> radii) {
  if (!map.resolution || radii.empty()) return std::nullopt;
  return Lattice::For(*map.resolution, map.window.bounds(), *std::max_element(radii.begin(), radii.end()));
}

ForestCurves::ForestCurves(const ForestMap& map, std::span<const double> radii, PlotMode mode,
                           std::vector<ForestStatistic> parts, ForestNullModel null_model,
                           std::span<const SpeciesKernel> kernels)
    : map_(map),
      radii_(radii.begin(), radii.end()),
      mode_(mode),
      parts_(std::move(parts)),
      null_model_(null_model),
      kernels_(kernels),
      lattice_(MapLattice(map, radii)),
      densities_(map.Densities()),
      eligibility_(map.window, radii_) {
  for (const ForestStatistic& part : parts_) {
    int slot = -1;
    if (part.kind == ForestStatistic::Kind::kSpecies) {
      const auto at = std::find(tracked_.begin(), tracked_.end(), part.species);
      slot = static_cast<int>(at - tracked_.begin());
      if (at == tracked_.end()) tracked_.push_back(part.species);
    }
    slot_.push_back(slot);
  }
  observed_stages_.resize(map.plants());
  for (std::size_t i = 0; i < map.plants(); ++i)
    observed_stages_[i] = static_cast<std::uint16_t>(eligibility_.Stages({map.x[i], map.y[i]}));
}

std::vector<ForestStage> ForestCurves::ObservedStages(const std::vector<int>& tracked,
                                                      const ParallelFor& parallel) const {
  ForestCounter counter(radii_, map_.species_count(), mode_, tracked, lattice_);
  StageCounts counts;
  if (lattice_) {
    // The counter takes the positions in whole steps of the grid.
    std::vector<double> x(map_.x.size()), y(map_.y.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = lattice_->Steps(map_.x[i]), y[i] = lattice_->Steps(map_.y[i]);
    counter.Count(x, y, map_.species, observed_stages_, counts, parallel);
  } else {
    counter.Count(map_.x, map_.y, map_.species, observed_stages_, counts, parallel);
  }
  return StageValues(counts, radii_, densities_, mode_);
}

int ForestCurves::CurveOf(const std::vector<ForestStage>& values, std::span<double> out) const {
  const std::size_t stages = values.size();
  int undefined = -1;
  for (std::size_t s = 0; s < stages; ++s) {
    const ForestStage& v = values[s];
    if (!v.defined() && undefined < 0) undefined = static_cast<int>(s);
    for (std::size_t p = 0; p < parts_.size(); ++p) {
      double value = std::numeric_limits<double>::quiet_NaN();
      if (v.defined()) {
        switch (parts_[p].kind) {
          case ForestStatistic::Kind::kDelta: value = v.delta; break;
          case ForestStatistic::Kind::kMci: value = v.mci; break;
          case ForestStatistic::Kind::kSpecies: value = v.contribution[static_cast<std::size_t>(slot_[p])]; break;
        }
      }
      out[p * stages + s] = value;
    }
  }
  return undefined;
}

int ForestCurves::Observed(std::span<double> out, const ParallelFor& parallel) const {
  return CurveOf(ObservedStages(tracked_, parallel), out);
}

ForestCurves::Workspace ForestCurves::NewWorkspace() const {
  return Workspace{{}, {}, {}, {}, ForestCounter(radii_, map_.species_count(), mode_, tracked_, lattice_), {}};
}

int ForestCurves::Simulated(RandomSource& random, Workspace& w, std::span<double> out) const {
  SimulateForest(null_model_, map_, eligibility_, lattice_ ? &*lattice_ : nullptr, random, w.x, w.y, w.species,
                 kernels_);
  if (null_model_.kind == ForestNull::kLabels) {
    w.stages = observed_stages_;  // the positions, hence the plot centres, are kept
  } else {
    w.stages.resize(w.x.size());
    for (std::size_t i = 0; i < w.x.size(); ++i)
      w.stages[i] = static_cast<std::uint16_t>(eligibility_.Stages({w.x[i], w.y[i]}));
  }
  if (lattice_)  // the counter takes the positions in whole steps of the grid
    for (std::size_t i = 0; i < w.x.size(); ++i) w.x[i] = lattice_->Steps(w.x[i]), w.y[i] = lattice_->Steps(w.y[i]);
  w.counter.CountInPlace(w.x, w.y, w.species, w.stages, w.counts);
  return CurveOf(StageValues(w.counts, radii_, densities_, mode_), out);
}

std::size_t ForestCurves::MemoryFor(std::size_t plants, int species, int stages, int threads) {
  const std::size_t map = plants * (2 * sizeof(double) + sizeof(std::int32_t) + sizeof(std::uint16_t));
  const std::size_t workspace = plants * (2 * sizeof(double) + sizeof(std::int32_t) + sizeof(std::uint16_t)) +
                                ForestCounter::MemoryFor(plants, species, stages, 1);
  return map + static_cast<std::size_t>(threads) * workspace;
}

}  // namespace kalvor::forest
