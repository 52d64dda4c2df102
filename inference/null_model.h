// The null models of the test: each builds one simulated map from the
// observed one, keeping the rectangle and every species' number of plants.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analysis/model/run_state.h"
#include "inference/stream.h"

namespace kalvor::ktest {

struct NullModel {
  enum Kind {
    kCsr,     // every plant placed independently and uniformly in the rectangle
    kLabels,  // positions kept, species labels permuted at random over them
    kTorus,   // each species shifted as a whole by its own random offset, wrapped
  };
  // csr, labels, torus: the whole community. torus with `species` K: only
  // species K is shifted, every other plant stays (the bivariate torus test
  // of K against the rest). labels with `species` K and `partner` J: the
  // labels K and J are permuted over the plants of the two species, every
  // other plant keeps its label (random labelling of K against J).
  Kind kind = kCsr;
  int species = 0;
  int partner = 0;

  NullModel(Kind k = kCsr, int s = 0, int p = 0) : kind(k), species(s), partner(p) {}
  bool operator==(const NullModel&) const = default;
};

// "csr", "labels", "torus", "torus:K", "labels:K,J" with K and J distinct
// species identifiers from 1; nullopt otherwise.
std::optional<NullModel> ParseNullModel(std::string_view text);
// The option text: "torus:3".
std::string NullModelName(const NullModel& model);
// What the model keeps and what it tests, in one line for the summary.
std::string NullModelMeaning(const NullModel& model);

// Why the model cannot test `map`, or "" when it can: labels and torus
// need two species or more (a map of one species looks the same after any
// permutation or shift); torus:K needs plants of K and of another species;
// labels:K,J plants of both.
std::string NullModelProblem(const NullModel& model, const model::PointMap& map);

// Plants outside the rectangle that the model moves: every one for csr and
// torus (their simulated plants all lie inside, so a map with plants
// outside differs from every simulated one by that alone), those of species
// K for torus:K, none for the labels models (positions kept).
int PlantsMovedInside(const NullModel& model, const model::PointMap& map);

// Overwrites the positions (csr, torus) or the species labels (labels) of
// `map`, which holds a copy of `observed`, with a draw from `stream`.
// Species counts and the rectangle stay as they are.
void SimulateMap(const NullModel& model, const model::PointMap& observed, SimulationStream& stream,
                 model::PointMap& map);

// The models that move plants change the order by horizontal coordinate.
inline bool MovesPlants(const NullModel& model) { return model.kind != NullModel::kLabels; }

// A coordinate moved by `offset` and wrapped into [low, low + extent): the
// torus on which the shifts act. Plants outside the rectangle are wrapped in
// as well.
float WrapCoordinate(float value, double offset, float low, float extent);

}  // namespace kalvor::ktest
