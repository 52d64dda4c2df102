// The stages of one pass, computed fast and with exactly the values of the
// plain scan (every centre walking its neighbours in rank order).
//
// Whether plant j counts as present in the plot of centre i is a chain of
// comparisons that can only turn from false to true as the radius grows:
// the single-precision square bounds widen, the rounded distance stays the
// same, and a larger radius never lets the scan of the rank order stop
// earlier. The same holds for a centre's eligibility, the other way round.
// So for radii in non-decreasing order, one search per pass finds, for every
// centre and species, the first stage at which the species is present in
// the centre's plot, and the last stage at which the plant is a centre (the
// stage table). Every stage is then a walk over the centres and species that forms the
// plot probabilities and sums in exactly the order and precision of the
// plain scan.
#pragma once

#include <cstddef>
#include <span>

#include "analysis/stats/stage.h"
#include "analysis/stats/stage_table.h"

namespace kalvor::stats {

class Workers;

class PassEngine {
 public:
  // Prepares the stages at `radii` (kept by reference; they and the input
  // must outlive the engine). `in.idx` holds the rank order, plant numbers
  // 1..n: the plants are examined as the scan of that order would reach
  // them, whatever the order (numbers outside 1..n are passed over). Plants
  // of identifiers outside 1..nsp never count as present. Radii in
  // non-decreasing order share one search; any others are searched stage by
  // stage. With `workers` the search is spread over its threads.
  PassEngine(const PassInput& in, std::span<const double> radii, Workers* workers);

  int stages() const { return static_cast<int>(radii_.size()); }

  // Bytes an engine holds for a map (at most about 4 MiB).
  static std::size_t MemoryFor(const model::PointMap& map);

  // The values of stage `s` (0-based) at radius radii[s]. Several threads
  // may compute different stages at once.
  void ComputeStage(int s, StageResult& out) const;

 private:
  void Evaluate(const StageTable& table, int s, double radius, StageResult& out) const;

  PassInput in_;
  std::span<const double> radii_;
  bool ordered_ = false;  // radii non-decreasing: one table serves every stage
  ScanReach scan_;
  StageTable table_;
};

// All stages of one pass at once: out[s] for radii[s].
void ComputeStages(const PassInput& in, std::span<const double> radii, std::span<StageResult> out,
                   Workers* workers);

}  // namespace kalvor::stats
