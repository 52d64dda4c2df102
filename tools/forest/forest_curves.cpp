#include "tools/forest/forest_curves.h"

namespace kalvor::forest {

namespace {

std::vector<int> TrackedFor(const ForestStatistic& s) {
  return s.kind == ForestStatistic::Kind::kSpecies ? std::vector<int>{s.species} : std::vector<int>{};
}

}  // namespace

ForestCurves::ForestCurves(const ForestMap& map, std::span<const double> radii, PlotMode mode,
                           ForestStatistic statistic, ForestNull null_model)
    : map_(map),
      radii_(radii.begin(), radii.end()),
      mode_(mode),
      statistic_(statistic),
      null_model_(null_model),
      densities_(map.Densities()),
      eligibility_(map.window, radii_) {
  observed_stages_.resize(map.plants());
  for (std::size_t i = 0; i < map.plants(); ++i)
    observed_stages_[i] = static_cast<std::uint16_t>(eligibility_.Stages({map.x[i], map.y[i]}));
}

std::vector<ForestStage> ForestCurves::ObservedStages(const std::vector<int>& tracked,
                                                      const ParallelFor& parallel) const {
  ForestCounter counter(radii_, map_.species_count(), mode_, tracked);
  StageCounts counts;
  counter.Count(map_.x, map_.y, map_.species, observed_stages_, counts, parallel);
  return StageValues(counts, radii_, densities_, mode_);
}

int ForestCurves::CurveOf(const std::vector<ForestStage>& values, std::span<double> out) const {
  for (std::size_t s = 0; s < values.size(); ++s) {
    const ForestStage& v = values[s];
    if (!v.defined()) return static_cast<int>(s);
    switch (statistic_.kind) {
      case ForestStatistic::Kind::kDelta: out[s] = v.delta; break;
      case ForestStatistic::Kind::kMci: out[s] = v.mci; break;
      case ForestStatistic::Kind::kSpecies: out[s] = v.contribution[0]; break;
    }
  }
  return -1;
}

int ForestCurves::Observed(std::span<double> out, const ParallelFor& parallel) const {
  return CurveOf(ObservedStages(TrackedFor(statistic_), parallel), out);
}

ForestCurves::Workspace ForestCurves::NewWorkspace() const {
  return Workspace{{}, {}, {}, {}, ForestCounter(radii_, map_.species_count(), mode_, TrackedFor(statistic_)), {}};
}

int ForestCurves::Simulated(RandomSource& random, Workspace& w, std::span<double> out) const {
  SimulateForest(null_model_, map_, eligibility_, random, w.x, w.y, w.species);
  if (null_model_ == ForestNull::kLabels) {
    w.stages = observed_stages_;  // the positions, hence the plot centres, are kept
  } else {
    w.stages.resize(w.x.size());
    for (std::size_t i = 0; i < w.x.size(); ++i)
      w.stages[i] = static_cast<std::uint16_t>(eligibility_.Stages({w.x[i], w.y[i]}));
  }
  w.counter.Count(w.x, w.y, w.species, w.stages, w.counts);
  return CurveOf(StageValues(w.counts, radii_, densities_, mode_), out);
}

std::size_t ForestCurves::MemoryFor(std::size_t plants, int species, int stages, int threads) {
  const std::size_t map = plants * (2 * sizeof(double) + sizeof(std::int32_t) + sizeof(std::uint16_t));
  const std::size_t workspace = plants * (2 * sizeof(double) + sizeof(std::int32_t) + sizeof(std::uint16_t)) +
                                ForestCounter::MemoryFor(plants, species, stages, 1);
  return map + static_cast<std::size_t>(threads) * workspace;
}

}  // namespace kalvor::forest
