#include "inference/curve.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>

#include "analysis/stats/engine.h"

namespace kalvor::ktest {

std::string Statistic::Describe() const {
  switch (kind) {
    case Kind::kDelta: return "Delta MCI";
    case Kind::kMci: return "MCI";
    case Kind::kSpecies:
      return "contribution of species " + (name.empty() ? std::to_string(species) : name) + " to Delta MCI";
    case Kind::kCombined: return "Delta MCI and the species contributions";
    case Kind::kSpeciesSet:
      return every ? "contributions of every species to Delta MCI" : "contributions of species " + ListText() + " to Delta MCI";
  }
  return "";
}

std::string Statistic::ListText() const {
  std::string out;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ',';
    out += i < member_names.size() && !member_names[i].empty() ? member_names[i] : std::to_string(members[i]);
  }
  return out;
}

std::string Statistic::OptionText() const {
  switch (kind) {
    case Kind::kDelta: return "delta";
    case Kind::kMci: return "mci";
    case Kind::kSpecies: return "species:" + (name.empty() ? std::to_string(species) : name);
    case Kind::kCombined: return "combined";
    case Kind::kSpeciesSet: return "species:" + (every ? std::string("all") : ListText());
  }
  return "";
}

namespace {

// A species by number (K >= 1) or by name; nullopt for text that is
// neither (empty, a negative or zero number, a number beyond int).
std::optional<Statistic> OneSpecies(std::string_view number) {
  if (number.empty()) return std::nullopt;
  const bool digits = number.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digits) {
    if (number.front() == '-') return std::nullopt;  // a negative number, no name
    // A name: a species of a table, looked up once the map is read.
    return Statistic{Statistic::Kind::kSpecies, 0, std::string(number)};
  }
  int k = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), k);
  if (ec != std::errc() || end != number.data() + number.size() || k < 1) return std::nullopt;
  return Statistic{Statistic::Kind::kSpecies, k, {}};
}

}  // namespace

std::optional<Statistic> ParseStatistic(std::string_view text) {
  if (text == "delta") return Statistic{Statistic::Kind::kDelta, 0};
  if (text == "mci") return Statistic{Statistic::Kind::kMci, 0};
  if (text == "combined") return Statistic{Statistic::Kind::kCombined, 0};
  constexpr std::string_view prefix = "species:";
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view rest = text.substr(prefix.size());
  Statistic set{Statistic::Kind::kSpeciesSet, 0};
  if (rest == "all") {
    set.every = true;
    return set;
  }
  if (rest.find(',') == std::string_view::npos) return OneSpecies(rest);
  // A table's species name may hold a comma: such text is looked up whole
  // first, once the map is read.
  if (rest.find_first_not_of("0123456789,") != std::string_view::npos) set.name = std::string(rest);
  for (std::size_t from = 0; from <= rest.size();) {
    const std::size_t comma = std::min(rest.find(',', from), rest.size());
    const std::optional<Statistic> one = OneSpecies(rest.substr(from, comma - from));
    if (!one) return std::nullopt;
    set.members.push_back(one->species);
    set.member_names.push_back(one->name);
    from = comma + 1;
  }
  return set;
}

std::vector<Statistic> CurveParts(const Statistic& statistic, int nsp, std::span<const std::string> names) {
  if (statistic.kind == Statistic::Kind::kSpeciesSet) {
    std::vector<Statistic> parts;
    for (std::size_t i = 0; i < statistic.members.size(); ++i)
      parts.push_back({Statistic::Kind::kSpecies, statistic.members[i],
                       i < statistic.member_names.size() ? statistic.member_names[i] : ""});
    return parts;
  }
  if (statistic.kind != Statistic::Kind::kCombined) return {statistic};
  std::vector<Statistic> parts = {{Statistic::Kind::kDelta, 0, {}}};
  for (int k = 1; k <= nsp; ++k)
    parts.push_back({Statistic::Kind::kSpecies, k,
                     static_cast<std::size_t>(k) <= names.size() ? names[static_cast<std::size_t>(k - 1)] : ""});
  return parts;
}

std::vector<double> StageRadii(double r, float sm, float cr) {
  // A rectangle no plot fills.
  auto unbounded = std::make_unique<model::PointMap>();
  unbounded->width = unbounded->height = std::numeric_limits<float>::infinity();
  std::array<double, model::kMaxStages + 1> radii{};
  bool too_large = false;
  const int count = stats::StageRadii(r, sm, cr, *unbounded, radii, &too_large);
  return std::vector<double>(radii.begin(), radii.begin() + count);
}

void ComputeStages(const stats::PassInput& in, std::span<const double> radii, std::span<stats::StageResult> out) {
  stats::ComputeStages(in, radii, out, nullptr);
}

float StageValue(const stats::StageResult& result, const Statistic& statistic) {
  const float delta = static_cast<float>(result.delta);
  switch (statistic.kind) {
    case Statistic::Kind::kDelta: return delta;
    case Statistic::Kind::kMci: return delta + result.expected;
    case Statistic::Kind::kSpecies: return static_cast<float>(result.contribution[statistic.species]);
    case Statistic::Kind::kCombined:
    case Statistic::Kind::kSpeciesSet: break;
  }
  return std::numeric_limits<float>::quiet_NaN();
}

int ComputeCurve(const stats::PassInput& in, std::span<const double> radii, std::span<const Statistic> parts,
                 std::span<stats::StageResult> stages, std::span<double> out) {
  ComputeStages(in, radii, stages);
  const std::size_t d = radii.size();
  int first_undefined = -1;
  for (std::size_t s = 0; s < d; ++s) {
    const bool defined = stages[s].defined();
    if (!defined && first_undefined < 0) first_undefined = static_cast<int>(s);
    for (std::size_t part = 0; part < parts.size(); ++part)
      out[part * d + s] = defined ? StageValue(stages[s], parts[part]) : std::numeric_limits<double>::quiet_NaN();
  }
  return first_undefined;
}

}  // namespace kalvor::ktest
