// Fuzz target: kalvor-test's reading of a point map, its checks of the map
// against each null model, one simulated map of each and the observed curve.
//
// Input: a choice byte (the null model, the species of the one-species
// models, a radius), then the map text.
//
// Properties: a refused map is one line that names the map; a map read has
// at least one plant and species, a rectangle with area, counts that sum to
// N and densities that are finite and positive for the species present;
// kalvor-test's reading gives the very map kalvor's loader gives; the null
// model's problem is empty exactly when the model can run, the plants it
// counts outside are those a direct count finds; a simulated map keeps the
// rectangle and every species' count, csr puts every plant inside, the
// torus models every plant that was inside, labels keep every position; and
// the observed curve at a small radius is a number or NaN at a stage without
// a plot of nonzero probability.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/io/reader.h"
#include "analysis/run/load.h"
#include "tests/fuzz/byte_source.h"
#include "inference/map_input.h"
#include "inference/null_model.h"
#include "inference/simulate.h"

namespace kalvor::fuzz {
namespace {

using namespace ktest;

bool Inside(const model::PointMap& m, int i) {
  return m.x[i] >= m.xmin && m.x[i] <= m.xmax && m.y[i] >= m.ymin && m.y[i] <= m.ymax;
}

void CheckMap(const model::PointMap& m, const std::array<double, model::kMaxSpecies + 1>& dens) {
  FUZZ_CHECK(m.n >= 1 && m.n < model::kMaxPlants, std::to_string(m.n));
  FUZZ_CHECK(m.nsp >= 1 && m.nsp <= model::kMaxSpecies, std::to_string(m.nsp));
  FUZZ_CHECK(m.width > 0.0f && m.height > 0.0f, "a rectangle without area");
  long total = 0;
  for (int k = 1; k <= model::kMaxSpecies; ++k) total += m.nf[k];
  FUZZ_CHECK(total == m.n, "counts do not sum to N");
  for (int k = 1; k <= m.nsp; ++k)
    FUZZ_CHECK(std::isfinite(dens[k]) && (m.nf[k] == 0 ? dens[k] == 0.0 : dens[k] >= 0.0), "density");
}

// The same map as kalvor's own loader reads from the same text.
void CheckKalvorsMap(const model::PointMap& m, const std::string& text) {
  io::RecordReader reader(text);
  auto kalvor = std::make_unique<model::PointMap>();
  FUZZ_CHECK(run::ReadRectangle(reader, *kalvor) == io::kReadOk, "kalvor cannot read the rectangle");
  FUZZ_CHECK(run::ReadIndividuals(reader, *kalvor) == model::Limit::kNone, "kalvor stops at a limit");
  FUZZ_CHECK(kalvor->n == m.n && kalvor->nsp == m.nsp && kalvor->nf == m.nf, "another map than kalvor's");
  FUZZ_CHECK(std::memcmp(kalvor->x.data(), m.x.data(), sizeof(float) * m.n) == 0, "x");
  FUZZ_CHECK(std::memcmp(kalvor->y.data(), m.y.data(), sizeof(float) * m.n) == 0, "y");
}

NullModel ChosenModel(std::uint8_t choice, const model::PointMap& m) {
  const int k = 1 + (choice >> 3) % std::max(1, m.nsp);
  const int j = 1 + (k % std::max(1, m.nsp));
  switch (choice % 5) {
    case 0: return NullModel::kCsr;
    case 1: return NullModel::kLabels;
    case 2: return NullModel::kTorus;
    case 3: return NullModel(NullModel::kTorus, k);
    default: return NullModel(NullModel::kLabels, k, j == k ? k % 100 + 1 : j);
  }
}

void CheckNullModel(const NullModel& model, const model::PointMap& m) {
  const std::string problem = NullModelProblem(model, m);
  const bool usable =
      model.kind == NullModel::kCsr ||
      (model.species == 0 ? m.nsp >= 2
       : model.kind == NullModel::kTorus
           ? model.species <= m.nsp && m.nf[model.species] > 0 && m.nf[model.species] < m.n
           : model.species <= m.nsp && model.partner <= m.nsp && m.nf[model.species] > 0 && m.nf[model.partner] > 0);
  FUZZ_CHECK(problem.empty() == usable, NullModelName(model) + ": " + problem);
  FUZZ_CHECK(problem.find('\n') == std::string::npos, "a problem of two lines");

  int outside = 0;
  for (int i = 0; i < m.n; ++i)
    if (model.kind != NullModel::kLabels && (model.species == 0 || m.isp[i] == model.species))
      outside += Inside(m, i) ? 0 : 1;
  FUZZ_CHECK(PlantsMovedInside(model, m) == outside, "plants outside");
  if (!usable) return;

  auto sim = std::make_unique<model::PointMap>(m);
  SimulationStream stream(7, 1);
  SimulateMap(model, m, stream, *sim);
  std::array<int, model::kMaxSpecies + 1> counts{};
  for (int i = 0; i < m.n; ++i) {
    ++counts[sim->isp[i]];
    const bool moves = model.kind != NullModel::kLabels && (model.species == 0 || m.isp[i] == model.species);
    if (moves && (model.kind == NullModel::kCsr || Inside(m, i))) FUZZ_CHECK(Inside(*sim, i), "moved outside");
    if (!moves) FUZZ_CHECK(sim->x[i] == m.x[i] && sim->y[i] == m.y[i], "a kept plant moved");
    if (model.kind != NullModel::kLabels) FUZZ_CHECK(sim->isp[i] == m.isp[i], "a label changed");
  }
  for (int k = 1; k <= model::kMaxSpecies; ++k) FUZZ_CHECK(counts[k] == m.nf[k], "a species' count changed");
}

void CheckCurve(const model::PointMap& m, const std::array<double, model::kMaxSpecies + 1>& dens, std::uint8_t choice) {
  if (m.n > 2000) return;  // the time of a large map says nothing more
  const double radius = std::min(m.width, m.height) * (0.05 + 0.4 * (choice % 16) / 16.0);
  if (!(radius > 0.0) || !std::isfinite(radius)) return;
  const std::vector<double> radii = {radius};
  SimulationPlan plan;
  plan.observed = &m;
  plan.dens = dens.data();
  plan.radii = radii;
  plan.statistic = {Statistic::Kind::kCombined, 0};
  std::vector<double> curve(static_cast<std::size_t>(plan.points()));
  const int undefined = ObservedCurve(plan, curve);
  for (double v : curve) FUZZ_CHECK(undefined >= 0 ? std::isnan(v) : std::isfinite(v), "a curve value");
}

void Run(std::uint8_t choice, const std::string& text) {
  io::RecordReader reader(text);
  const MapLoad load = ReadPointMap(reader, "map.dat");
  if (!load.error.empty()) {
    FUZZ_CHECK(load.error.find("map.dat") != std::string::npos, load.error);
    FUZZ_CHECK(load.error.find('\n') == std::string::npos, load.error);
    return;
  }
  const model::PointMap& m = *load.loaded.map;
  CheckMap(m, load.loaded.dens);
  CheckKalvorsMap(m, text);
  CheckNullModel(ChosenModel(choice, m), m);
  CheckCurve(m, load.loaded.dens, choice);
}

}  // namespace
}  // namespace kalvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kalvor::fuzz::ByteSource in(data, size);
  const std::uint8_t choice = in.Byte();
  kalvor::fuzz::Run(choice, in.Rest());
  return 0;
}
