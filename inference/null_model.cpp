#include "inference/null_model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

namespace kalvor::ktest {
namespace {

// A species identifier from 1 filling the whole text (a map beyond
// kalvor's limits may have more than 100 species).
std::optional<int> SpeciesNumber(std::string_view text) {
  int k = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), k);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || k < 1) return std::nullopt;
  return k;
}

std::string Species(int k) { return "species " + std::to_string(k); }

// A position rounded to single precision, no further than the rectangle's
// high edge: the width (the edges' difference rounded) can reach a little
// past it.
float Within(double position, float high) { return std::min(static_cast<float>(position), high); }

}  // namespace

std::optional<NullModel> ParseNullModel(std::string_view text) {
  if (text == "csr") return NullModel::kCsr;
  if (text == "labels") return NullModel::kLabels;
  if (text == "torus") return NullModel::kTorus;
  if (text.starts_with("torus:")) {
    const std::optional<int> k = SpeciesNumber(text.substr(6));
    if (!k) return std::nullopt;
    return NullModel(NullModel::kTorus, *k);
  }
  if (text.starts_with("labels:")) {
    const std::string_view pair = text.substr(7);
    const std::size_t comma = pair.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::optional<int> k = SpeciesNumber(pair.substr(0, comma));
    const std::optional<int> j = SpeciesNumber(pair.substr(comma + 1));
    if (!k || !j || *k == *j) return std::nullopt;
    return NullModel(NullModel::kLabels, *k, *j);
  }
  return std::nullopt;
}

std::string NullModelName(const NullModel& model) {
  switch (model.kind) {
    case NullModel::kCsr: return "csr";
    case NullModel::kLabels:
      return model.species == 0 ? "labels"
                                : "labels:" + std::to_string(model.species) + "," + std::to_string(model.partner);
    case NullModel::kTorus: return model.species == 0 ? "torus" : "torus:" + std::to_string(model.species);
  }
  return "";
}

std::string NullModelMeaning(const NullModel& model) {
  switch (model.kind) {
    case NullModel::kCsr:
      return "every plant placed at random: tests the whole pattern against complete spatial randomness";
    case NullModel::kLabels:
      if (model.species != 0)
        return "the labels of " + Species(model.species) + " and " + Species(model.partner) +
               " permuted over their plants, every other plant kept: tests how the two are spread over the "
               "places where either stands";
      return "positions kept, species labels permuted: tests how the species are spread over the plant positions";
    case NullModel::kTorus:
      if (model.species != 0)
        return Species(model.species) +
               " shifted as a whole around the rectangle, every other plant kept: keeps each pattern, tests the "
               "association of " + Species(model.species) + " with the others";
      return "each species shifted as a whole around the rectangle: keeps every species' own pattern, tests only "
             "the association between species";
  }
  return "";
}

std::string NullModelProblem(const NullModel& model, const model::PointMap& map) {
  const std::string name = NullModelName(model);
  auto absent = [&](int k) { return k > map.nsp || map.nf[k] == 0; };
  if (model.kind == NullModel::kCsr) return "";
  if (model.species == 0) {
    if (map.nsp < 2)
      return "--null " + name + " needs two species or more: the map holds one, and every " +
             (model.kind == NullModel::kLabels ? "permutation" : "shift") + " of it gives the same curve";
    return "";
  }
  if (absent(model.species)) return "--null " + name + ": the map holds no plant of " + Species(model.species);
  if (model.kind == NullModel::kLabels && absent(model.partner))
    return "--null " + name + ": the map holds no plant of " + Species(model.partner);
  if (model.kind == NullModel::kTorus && map.nf[model.species] == map.n)
    return "--null " + name + ": the map holds no plant of another species to shift " + Species(model.species) +
           " against";
  return "";
}

int PlantsMovedInside(const NullModel& model, const model::PointMap& map) {
  if (model.kind == NullModel::kLabels) return 0;
  int outside = 0;
  for (int i = 0; i < map.n; ++i) {
    if (model.species != 0 && map.isp[i] != model.species) continue;
    const bool inside = map.x[i] >= map.xmin && map.x[i] <= map.xmax && map.y[i] >= map.ymin && map.y[i] <= map.ymax;
    outside += inside ? 0 : 1;
  }
  return outside;
}

float WrapCoordinate(float value, double offset, float low, float extent) {
  const double width = extent;
  double t = (static_cast<double>(value) - low) + offset;
  t -= width * std::floor(t / width);
  // Rounding can bring the position up to the high edge itself: on the
  // torus that is the low edge.
  const float wrapped = static_cast<float>(static_cast<double>(low) + t);
  return static_cast<double>(wrapped) >= static_cast<double>(low) + width ? low : wrapped;
}

void SimulateMap(const NullModel& model, const model::PointMap& observed, SimulationStream& stream,
                 model::PointMap& map) {
  const int n = observed.n;
  switch (model.kind) {
    case NullModel::kCsr:
      for (int i = 0; i < n; ++i) {
        map.x[i] = Within(static_cast<double>(observed.width) * stream.NextUniform() + observed.xmin, observed.xmax);
        map.y[i] = Within(static_cast<double>(observed.height) * stream.NextUniform() + observed.ymin, observed.ymax);
      }
      break;
    case NullModel::kLabels: {
      // Fisher-Yates over the labels of the plants that take part: all of
      // them, or those of the two species.
      std::vector<int> plants;
      for (int i = 0; i < n; ++i) {
        map.isp[i] = observed.isp[i];
        if (model.species == 0 || observed.isp[i] == model.species || observed.isp[i] == model.partner)
          plants.push_back(i);
      }
      for (int i = static_cast<int>(plants.size()) - 1; i > 0; --i) {
        const int j = static_cast<int>(stream.NextBelow(static_cast<std::uint32_t>(i) + 1u));
        std::swap(map.isp[plants[i]], map.isp[plants[j]]);
      }
      break;
    }
    case NullModel::kTorus: {
      // One offset pair per identifier, drawn for every identifier so that a
      // species' offset does not depend on which other species occur. With
      // one species shifted, only its pair is drawn.
      std::array<double, model::kMaxSpecies + 1> dx{}, dy{};
      for (int k = 1; k <= model::kMaxSpecies; ++k) {
        if (model.species != 0 && k != model.species) continue;
        dx[k] = stream.NextUniform() * observed.width;
        dy[k] = stream.NextUniform() * observed.height;
      }
      for (int i = 0; i < n; ++i) {
        const int k = observed.isp[i];
        if (model.species != 0 && k != model.species) {
          map.x[i] = observed.x[i];
          map.y[i] = observed.y[i];
          continue;
        }
        map.x[i] = Within(WrapCoordinate(observed.x[i], dx[k], observed.xmin, observed.width), observed.xmax);
        map.y[i] = Within(WrapCoordinate(observed.y[i], dy[k], observed.ymin, observed.height), observed.ymax);
      }
      break;
    }
  }
}

}  // namespace kalvor::ktest
