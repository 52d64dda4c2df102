#include "inference/null_model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "inference/forest_null.h"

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

// A point of kalvor's rectangle, edges included.
class RectangleCover final : public forest::WindowCover {
 public:
  explicit RectangleCover(const model::PointMap& m) : m_(m) {}
  bool Covers(forest::Point p) const override {
    const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    return x >= m_.xmin && x <= m_.xmax && y >= m_.ymin && y <= m_.ymax;
  }

 private:
  const model::PointMap& m_;
};

// The simulation's stream, as the Thomas sampler draws from it.
class StreamRandom final : public forest::RandomSource {
 public:
  explicit StreamRandom(SimulationStream& stream) : stream_(stream) {}
  double Uniform() override { return stream_.NextUniform(); }
  std::uint32_t Below(std::uint32_t bound) override { return stream_.NextBelow(bound); }

 private:
  SimulationStream& stream_;
};

void SimulateThomasMap(const NullModel& model, const model::PointMap& observed, SimulationStream& stream,
                       model::PointMap& map, std::span<const forest::SpeciesKernel> kernels) {
  if (!model.fits || static_cast<int>(model.fits->size()) < observed.nsp)
    throw std::logic_error("the thomas null model is simulated before its fits");
  const RectangleCover cover(observed);
  const forest::Box bounds = {observed.xmin, observed.xmax, observed.ymin, observed.ymax};
  StreamRandom random(stream);
  std::vector<forest::Point> placed;
  const bool focal = model.kind == NullModel::kFocal;
  if (focal) {  // every other plant kept
    std::copy_n(observed.x.begin(), observed.n, map.x.begin());
    std::copy_n(observed.y.begin(), observed.n, map.y.begin());
  }
  for (int k = 1; k <= observed.nsp; ++k) {
    if (observed.nf[k] == 0 || (focal && k != model.species)) continue;
    const forest::SpeciesKernel* kernel = model.kernel ? &kernels[static_cast<std::size_t>(k)] : nullptr;
    forest::SimulateThomas((*model.fits)[static_cast<std::size_t>(k - 1)], bounds, cover, observed.nf[k], random,
                           placed, kernel);
    std::size_t next = 0;
    for (int i = 0; i < observed.n; ++i) {
      if (observed.isp[i] != k) continue;
      map.isp[i] = k;
      map.x[i] = Within(placed[next].x, observed.xmax);
      map.y[i] = Within(placed[next].y, observed.ymax);
      ++next;
    }
  }
}

// A bandwidth: "auto" (0) or a positive number filling the text, whose
// square is a normal double (the kernel divides by it).
std::optional<double> Bandwidth(std::string_view text) {
  if (text == "auto") return 0.0;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(v > 0.0) ||
      !std::isnormal(v * v))
    return std::nullopt;
  return v;
}

std::string BandwidthText(double sigma) {
  if (sigma == 0.0) return "auto";
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, sigma);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

std::string KernelWords(const NullModel& model) {
  return model.sigma == 0.0 ? "a Gaussian kernel estimate of its intensity with a bandwidth by likelihood cross-validation"
                            : "a Gaussian kernel estimate of its intensity with bandwidth " + BandwidthText(model.sigma);
}

std::string FocalName(const NullModel& model) {
  if (EachFocal(model)) return "each tested species in turn";
  return model.species != 0 ? Species(model.species) : "species " + model.species_name;
}

// focal:K, focal:K,hpp:SIGMA or focal:K,thomas, the text after "focal:";
// with `each` the text after "focal" (empty or ",hpp:SIGMA"), each species
// in turn.
std::optional<NullModel> ParseFocal(std::string_view text, bool each) {
  NullModel model(NullModel::kFocal);
  if (text.ends_with(",thomas")) {
    model.clustered = true;
    text.remove_suffix(7);
  }
  const std::size_t kernel = model.clustered ? std::string_view::npos : text.rfind(",hpp:");
  if (kernel != std::string_view::npos) {
    const std::optional<double> sigma = Bandwidth(text.substr(kernel + 5));
    if (!sigma) return std::nullopt;
    model.kernel = true;
    model.sigma = *sigma;
    text = text.substr(0, kernel);
  }
  if (each) return text.empty() && !model.clustered ? std::optional<NullModel>(model) : std::nullopt;
  // One placement only: a kernel or a fit, not both.
  if (text.empty() || text.find(",hpp:") != std::string_view::npos || text.ends_with(",thomas")) return std::nullopt;
  if (const std::optional<int> k = SpeciesNumber(text)) {
    model.species = *k;
  } else {
    if (text.find_first_not_of("0123456789") == std::string_view::npos) return std::nullopt;  // 0
    model.species_name = std::string(text);
  }
  return model;
}

}  // namespace

std::optional<NullModel> ParseNullModel(std::string_view text) {
  if (text == "csr") return NullModel::kCsr;
  // hpp:SIGMA and thomas,hpp:SIGMA, every species by its kernel.
  for (const auto& [prefix, kind] : {std::pair{std::string_view("hpp:"), NullModel::kHpp},
                                     std::pair{std::string_view("thomas,hpp:"), NullModel::kThomas}}) {
    if (!text.starts_with(prefix)) continue;
    const std::optional<double> sigma = Bandwidth(text.substr(prefix.size()));
    if (!sigma) return std::nullopt;
    NullModel model(kind);
    model.kernel = true;
    model.sigma = *sigma;
    return model;
  }
  if (text.starts_with("focal:")) return ParseFocal(text.substr(6), false);
  if (text == "focal" || text.starts_with("focal,")) return ParseFocal(text.substr(5), true);
  if (text == "labels") return NullModel::kLabels;
  if (text == "torus") return NullModel::kTorus;
  if (text == "thomas") return NullModel::kThomas;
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
    case NullModel::kThomas: return model.kernel ? "thomas,hpp:" + BandwidthText(model.sigma) : "thomas";
    case NullModel::kHpp: return "hpp:" + BandwidthText(model.sigma);
    case NullModel::kFocal:
      return (EachFocal(model) ? std::string("focal")
                               : "focal:" + (model.species_name.empty() ? std::to_string(model.species)
                                                                        : model.species_name)) +
             (model.kernel ? ",hpp:" + BandwidthText(model.sigma) : "") + (model.clustered ? ",thomas" : "");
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
    case NullModel::kThomas:
      if (model.kernel)
        return "each species placed anew as the inhomogeneous Thomas cluster process fitted to its own plants with " +
               KernelWords(model) + " (placed by that estimate alone where too sparse or unclustered): keeps every species' clustering and spread over the habitat, tests the association between "
               "species";
      return "each species placed anew as the Thomas cluster process fitted to its own plants (csr where too sparse "
             "to fit): keeps every species' clustering, tests the association between species";
    case NullModel::kHpp:
      return "every species' plants placed independently by " + KernelWords(model) +
             ", counts kept: tests the neighbourhoods beyond each species' spread over the habitat";
    case NullModel::kFocal:
      if (EachFocal(model))
        return "each tested species in turn placed anew " +
               (model.kernel ? "by " + KernelWords(model) : std::string("at random")) +
               ", every other plant kept, on simulated maps of its own: tests the association of each species with "
               "the others" + (model.kernel ? " beyond its own spread over the habitat" : "");
      if (model.clustered)
        return FocalName(model) + " placed anew as the Thomas cluster process fitted to its own plants (at random "
               "where too sparse to fit), every other plant kept: tests the association of " + FocalName(model) +
               " with the others beyond its own clustering";
      return FocalName(model) + " placed anew " +
             (model.kernel ? "by " + KernelWords(model) : std::string("at random")) +
             ", every other plant kept: tests the association of " + FocalName(model) + " with the others" +
             (model.kernel ? " beyond its own spread over the habitat" : "");
  }
  return "";
}

std::string NullModelProblem(const NullModel& model, const model::PointMap& map) {
  const std::string name = NullModelName(model);
  auto absent = [&](int k) { return k > map.nsp || map.nf[k] == 0; };
  if (model.kind == NullModel::kCsr || model.kind == NullModel::kHpp || model.kind == NullModel::kThomas) return "";
  if (model.species == 0) {
    if (map.nsp < 2 && model.kind == NullModel::kFocal)
      return "--null " + name + " needs two species or more: the map holds one, and each species is placed against "
             "the others";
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
  if (model.kind == NullModel::kFocal && map.nf[model.species] == map.n)
    return "--null " + name + ": the map holds no plant of another species to place " + Species(model.species) +
           " against";
  return "";
}

int PlantsMovedInside(const NullModel& model, const model::PointMap& map) {
  if (model.kind == NullModel::kLabels) return 0;
  const bool one_species = model.kind != NullModel::kHpp && model.species != 0;
  int outside = 0;
  for (int i = 0; i < map.n; ++i) {
    if (one_species && map.isp[i] != model.species) continue;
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

forest::Window WindowOf(const model::PointMap& map) {
  return forest::Window::Rectangle(map.xmin, map.xmax, map.ymin, map.ymax);
}

std::vector<forest::SpeciesKernel> MapKernels(const NullModel& model, const model::PointMap& map,
                                              const forest::ParallelFor& parallel) {
  int highest = 0;
  for (int i = 0; i < map.n; ++i) highest = std::max<int>(highest, map.isp[i]);
  std::vector<std::vector<forest::Point>> plants(static_cast<std::size_t>(highest) + 1);
  if (!UsesKernels(model)) return std::vector<forest::SpeciesKernel>(plants.size());
  for (int i = 0; i < map.n; ++i)
    if (map.isp[i] >= 1 && (model.kind != NullModel::kFocal || EachFocal(model) || map.isp[i] == model.species))
      plants[static_cast<std::size_t>(map.isp[i])].push_back({map.x[i], map.y[i]});
  return forest::KernelsOf(WindowOf(map), plants, model.sigma, parallel);
}

namespace {

// The draws of the kernel sampler from a simulation's stream.
struct StreamDraws {
  SimulationStream& stream;
  double Uniform() { return stream.NextUniform(); }
  std::uint32_t Below(std::uint32_t bound) { return stream.NextBelow(bound); }
};

// A plant of `observed` placed anew: uniformly in the rectangle, or by its
// species' kernel (in the closed rectangle, in double precision).
void PlaceAnew(const model::PointMap& observed, int i, std::span<const forest::SpeciesKernel> kernels,
               SimulationStream& stream, model::PointMap& map) {
  if (kernels.empty()) {
    map.x[i] = Within(static_cast<double>(observed.width) * stream.NextUniform() + observed.xmin, observed.xmax);
    map.y[i] = Within(static_cast<double>(observed.height) * stream.NextUniform() + observed.ymin, observed.ymax);
    return;
  }
  StreamDraws draws{stream};
  const forest::Point p = forest::DrawFromKernel(kernels[static_cast<std::size_t>(observed.isp[i])], draws,
                                                 [&](forest::Point q) {
                                                   return q.x >= observed.xmin && q.x <= observed.xmax &&
                                                          q.y >= observed.ymin && q.y <= observed.ymax;
                                                 });
  map.x[i] = Within(p.x, observed.xmax);
  map.y[i] = Within(p.y, observed.ymax);
}

}  // namespace

void SimulateMap(const NullModel& model, const model::PointMap& observed, SimulationStream& stream,
                 model::PointMap& map, std::span<const forest::SpeciesKernel> kernels) {
  const int n = observed.n;
  switch (model.kind) {
    case NullModel::kHpp:
      for (int i = 0; i < n; ++i) PlaceAnew(observed, i, kernels, stream, map);
      break;
    case NullModel::kFocal:
      if (model.clustered) {
        SimulateThomasMap(model, observed, stream, map, kernels);
        break;
      }
      for (int i = 0; i < n; ++i) {
        if (observed.isp[i] == model.species) {
          PlaceAnew(observed, i, model.kernel ? kernels : std::span<const forest::SpeciesKernel>{}, stream, map);
        } else {
          map.x[i] = observed.x[i];
          map.y[i] = observed.y[i];
        }
      }
      break;
    case NullModel::kCsr:
      for (int i = 0; i < n; ++i) PlaceAnew(observed, i, {}, stream, map);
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
    case NullModel::kThomas: SimulateThomasMap(model, observed, stream, map, kernels); break;
  }
}

}  // namespace kalvor::ktest
