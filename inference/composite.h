// The two-stage Monte Carlo test of a fitted null model (Dao and Genton
// 2014): the null model is fitted to the map it tests, so each simulated
// map is refitted in turn and tested against maps simulated from its own
// fit; the observed p-value is then ranked among theirs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "inference/global_test.h"

namespace kalvor::ktest {

// The key of the second-stage streams of first-stage simulation
// `simulation`: SplitMix64 of the run's seed and the simulation's number.
std::uint64_t SecondStageSeed(std::uint64_t seed, std::uint64_t simulation);

// For each simulation c = o.first .. o.last of the outcome, its map drawn
// again from its stream, every species refitted, `q.composite` maps
// simulated from those fits (simulation numbers 1.. under SecondStageSeed),
// and the p-value of each test of kAllTests of curve c against theirs (1
// where no test can be made). Values: simulation after simulation, the
// tests in kAllTests order. On `q.threads` threads (the values do not
// depend on them); the simulations not started once `q.stop` is true are
// left at 1.
std::vector<double> SecondStagePValues(const TestRequest& q, const TestOutcome& o, std::span<const int> part_of);

// The same for one simulation of the run, whose curve is `curve`, into
// `out` (the tests in kAllTests order): the check of a part's second stage.
void SecondStageOf(const TestRequest& q, const TestOutcome& o, std::span<const int> part_of, int simulation,
                   std::span<const double> curve, std::span<double> out);

// The corrected p of every test of `results` (kAllTests order):
// (1 + the simulations whose second-stage p is at most the observed p) /
// (N + 1), from the second-stage p-values of all N simulations.
std::vector<double> CompositePValues(const TestResults& results, std::span<const double> second, int simulations);

}  // namespace kalvor::ktest
