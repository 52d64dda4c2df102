// The curve of one map: the chosen statistic at every stage radius, each
// value exactly as kalvor stores it for the summary of an actual-map run.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/stats/stage.h"

namespace kalvor::ktest {

struct Statistic {
  // kCombined: Delta MCI and the contribution of every species 1..nsp, one
  // curve after the other, tested as one.
  // kSpeciesSet: the contributions of several species (every species, or a
  // list), each tested on its own and all together from one set of
  // simulations.
  enum class Kind { kDelta, kMci, kSpecies, kCombined, kSpeciesSet };
  Kind kind = Kind::kDelta;
  int species = 0;   // identifier, for kSpecies (0 while only its name is known)
  std::string name = {};  // the species' name, for a map with named species (a table)
  // kSpeciesSet: every species of the map (`every`), or those listed, by
  // number or (0) by name. Once the map is read, `members` holds the
  // identifiers of the species whose curves are tested, in order, and
  // `member_names` their names (a table). A list with names keeps its
  // whole text in `name`: a table's species of that name is meant alone.
  bool every = false;
  std::vector<int> members = {};
  std::vector<std::string> member_names = {};

  // "Delta MCI", "MCI", "contribution of species 3 to Delta MCI" (or of
  // species Quercus rubra), "Delta MCI and the species contributions",
  // "contributions of every species to Delta MCI" (or of species 1,4).
  std::string Describe() const;
  // The option text: "delta", "mci", "species:3" (or "species:Quercus
  // rubra"), "combined", "species:all", "species:1,4" (as listed).
  std::string OptionText() const;
  // kSpeciesSet: the members as listed, "1,4" or "Acer,Quercus".
  std::string ListText() const;
};

// "delta", "mci", "combined", "species:K" with K a species number from 1,
// or "species:NAME" with the name of a table's species; "species:all", or
// "species:A,B,..." with two or more numbers or names; nullopt otherwise.
std::optional<Statistic> ParseStatistic(std::string_view text);

// The single statistics whose curves make one curve of the test: the
// statistic itself, or for kCombined Delta MCI and species 1..nsp (named
// after `names`, index 0 for species 1, when given), for kSpeciesSet its
// members.
std::vector<Statistic> CurveParts(const Statistic& statistic, int nsp, std::span<const std::string> names = {});

// The radii of kalvor's stage loop for R, SM and CR (r, r + cr, ... by
// repeated addition while not above sm; one stage when cr <= 0), without
// the check of the plot size against a rectangle: at most kMaxStages + 1
// radii, the last one only to show that there are too many.
std::vector<double> StageRadii(double r, float sm, float cr);

// The statistics of every stage of one map: out[s] at radii[s] (same
// size). Every computation of the program goes through here, so the engine
// behind it can be exchanged in one place.
void ComputeStages(const stats::PassInput& in, std::span<const double> radii, std::span<stats::StageResult> out);

// The value of `statistic` (not kCombined) from one stage's result, in the
// single precision of kalvor's summary row: Delta MCI as stored, MCI as
// Delta MCI + Exp(MCI) re-formed in single precision, a species'
// contribution as stored.
float StageValue(const stats::StageResult& result, const Statistic& statistic);

// The curve of one map at `radii`: out[part * radii + s] is part `part` at
// radius s (out holds parts * radii values). A stage that has no plot with
// a nonzero probability leaves every part undefined there: NaN. Returns the
// index of the first such stage, or -1 when every stage is defined.
// `stages` is working space of the size of `radii`.
int ComputeCurve(const stats::PassInput& in, std::span<const double> radii, std::span<const Statistic> parts,
                 std::span<stats::StageResult> stages, std::span<double> out);

}  // namespace kalvor::ktest
