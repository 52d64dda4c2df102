// The null models of the test: each builds one simulated map from the
// observed one, keeping the rectangle and every species' number of plants.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/model/run_state.h"
#include "inference/intensity.h"
#include "inference/stream.h"
#include "inference/thomas.h"

namespace kalvor::ktest {

struct NullModel {
  enum Kind {
    kCsr,     // every plant placed independently and uniformly in the rectangle
    kLabels,  // positions kept, species labels permuted at random over them
    kTorus,   // each species shifted as a whole by its own random offset, wrapped
    kThomas,  // each species placed anew as the Thomas process fitted to its plants
    kHpp,     // every plant placed anew by its species' kernel estimate of intensity
    kFocal,   // the plants of one species placed anew (csr, or by its kernel), every other plant kept
  };
  // csr, labels, torus: the whole community. torus with `species` K: only
  // species K is shifted, every other plant stays (the bivariate torus test
  // of K against the rest). labels with `species` K and `partner` J: the
  // labels K and J are permuted over the plants of the two species, every
  // other plant keeps its label (random labelling of K against J). focal
  // with `species` K (or, until the map is read, `species_name`): only K is
  // placed anew, uniformly or (with `kernel`) by its kernel estimate, or
  // (`clustered`) as the Thomas process fitted to its plants. thomas with
  // `kernel`: the inhomogeneous Thomas process of each species, its
  // intensity the species' kernel estimate.
  Kind kind = kCsr;
  int species = 0;
  int partner = 0;
  // thomas: the fit of every species, by identifier from 1 at index 0; set
  // by the test once the map is read.
  std::shared_ptr<const std::vector<forest::ThomasFit>> fits;
  std::string species_name;
  bool kernel = false;  // the plants are placed by their species' kernel estimate (always for hpp)
  bool clustered = false;  // focal: the focal species drawn from its fitted Thomas process
  double sigma = 0.0;   // the kernel's bandwidth in map units; 0: each species' by cross-validation

  NullModel(Kind k = kCsr, int s = 0, int p = 0) : kind(k), species(s), partner(p) {}
  bool operator==(const NullModel&) const = default;
};

// "csr", "labels", "torus", "torus:K", "labels:K,J" with K and J distinct
// species identifiers from 1, "thomas", "hpp:SIGMA" or "hpp:auto" (SIGMA a positive
// number), "thomas,hpp:SIGMA", "focal:K", "focal:K,hpp:SIGMA" and
// "focal:K,thomas" (K an identifier or a name), "focal" and
// "focal,hpp:SIGMA" (each species in turn); nullopt otherwise.
std::optional<NullModel> ParseNullModel(std::string_view text);
// The option text: "torus:3".
std::string NullModelName(const NullModel& model);
// What the model keeps and what it tests, in one line for the summary.
std::string NullModelMeaning(const NullModel& model);

// Why the model cannot test `map`, or "" when it can: labels and torus
// need two species or more (a map of one species looks the same after any
// permutation or shift); torus:K needs plants of K and of another species;
// labels:K,J plants of both; focal:K plants of K and of another species.
std::string NullModelProblem(const NullModel& model, const model::PointMap& map);

// Plants outside the rectangle that the model moves: every one for csr,
// torus and hpp (their simulated plants all lie inside, so a map with plants
// outside differs from every simulated one by that alone), those of species
// K for torus:K and focal:K, none for the labels models (positions kept).
int PlantsMovedInside(const NullModel& model, const model::PointMap& map);

// focal without a species: each tested species in turn is the focal one,
// its contribution tested against maps where only it is placed anew.
inline bool EachFocal(const NullModel& model) {
  return model.kind == NullModel::kFocal && model.species == 0 && model.species_name.empty();
}

// The stream number of simulation `simulation` (from 1) of species
// `species` (identifier from 1) as the focal one: every species its own
// streams under the seed, apart from every other species' and from the
// simulations of the other null models (numbers below 2^32).
inline std::uint64_t FocalStream(int species, std::uint64_t simulation) {
  return (static_cast<std::uint64_t>(species) << 32) + simulation;
}

// The null model uses kernel estimates of intensity.
inline bool UsesKernels(const NullModel& model) { return model.kernel; }
// The null model is fitted to the map: Thomas processes.
inline bool Fitted(const NullModel& model) {
  return model.kind == NullModel::kThomas || (model.kind == NullModel::kFocal && model.clustered);
}

// The rectangle of kalvor's map as a window of the large-map path.
forest::Window WindowOf(const model::PointMap& map);

// The kernel estimates a model places plants by, per species identifier
// from 1 (index 0 and the species it keeps in place without plants).
std::vector<forest::SpeciesKernel> MapKernels(const NullModel& model, const model::PointMap& map,
                                              const forest::ParallelFor& parallel = {});

// Overwrites the positions (csr, torus, hpp, focal) or the species labels
// (labels) of `map`, which holds a copy of `observed`, with a draw from
// `stream`. Species counts and the rectangle stay as they are. The kernel
// models draw from `kernels` (MapKernels), plant after plant. thomas: each
// species in turn, from 1, its plants in their order placed by SimulateThomas
// (with its kernel for thomas,hpp); focal:K,thomas: species K alone so.
void SimulateMap(const NullModel& model, const model::PointMap& observed, SimulationStream& stream,
                 model::PointMap& map, std::span<const forest::SpeciesKernel> kernels = {});

// The models that move plants change the order by horizontal coordinate.
inline bool MovesPlants(const NullModel& model) { return model.kind != NullModel::kLabels; }

// A coordinate moved by `offset` and wrapped into [low, low + extent): the
// torus on which the shifts act. Plants outside the rectangle are wrapped in
// as well.
float WrapCoordinate(float value, double offset, float low, float extent);

}  // namespace kalvor::ktest
