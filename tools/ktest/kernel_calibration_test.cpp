// The kernel and focal null models as statistical procedures, on maps drawn
// here by a generator of their own (a homogeneous Poisson process thinned
// by a known intensity, from std::mt19937_64, no code of the simulator):
// under hpp the ERL test keeps its level where csr rejects the habitat
// alone; a focal species placed independently of the fixed others gives
// uniform p under focal; one drawn to another species is rejected.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "inference/global_envelope.h"
#include "inference/simulate.h"
#include "inference/test_support.h"
#include "tools/ktest/options.h"

namespace kalvor::ktest {
namespace {

using testing_support::AddPlant;
using testing_support::EmptyMap;

constexpr int kMaps = 300;
constexpr int kSimulations = 39;

// Two habitats on the unit square: species 1 along a ridge to the left,
// species 2 in a valley to the right, each with about 90 plants.
double Ridge(double x, double y) { return 300.0 * std::exp(-2.5 * x) * (1.0 + 0.6 * std::sin(2 * std::numbers::pi * y)); }
double Valley(double x, double y) { return 300.0 * std::exp(-2.5 * (1 - x)) * (1.0 + 0.6 * std::cos(2 * std::numbers::pi * y)); }
double Flat(double, double) { return 90.0; }

// A Poisson process of intensity `lambda` (below `ceiling`) on the unit
// square: a homogeneous one of rate `ceiling`, each point kept with
// probability lambda / ceiling.
void AddThinned(model::PointMap& m, int species, const std::function<double(double, double)>& lambda, double ceiling,
                std::mt19937_64& engine) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int n = std::poisson_distribution<int>(ceiling)(engine);
  for (int i = 0; i < n; ++i) {
    const double x = u(engine), y = u(engine);
    if (u(engine) * ceiling < lambda(x, y)) AddPlant(m, species, static_cast<float>(x), static_cast<float>(y));
  }
}

// Species 2 near the plants of species 1: each within 0.03 of one of them.
void AddAttracted(model::PointMap& m, int plants, std::mt19937_64& engine) {
  const int first = m.n;
  std::uniform_int_distribution<int> pick(0, first - 1);
  std::normal_distribution<double> noise(0.0, 0.03);
  for (int placed = 0; placed < plants;) {
    const int near = pick(engine);
    const double x = m.x[near] + noise(engine), y = m.y[near] + noise(engine);
    if (x < 0 || x > 1 || y < 0 || y > 1) continue;
    AddPlant(m, 2, static_cast<float>(x), static_cast<float>(y));
    ++placed;
  }
}

// Species 2 uniform, but never within 0.05 of a plant of species 1.
void AddSegregated(model::PointMap& m, int plants, std::mt19937_64& engine) {
  const int first = m.n;
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int placed = 0; placed < plants;) {
    const double x = u(engine), y = u(engine);
    bool near = false;
    for (int i = 0; i < first && !near; ++i) near = std::hypot(m.x[i] - x, m.y[i] - y) < 0.05;
    if (near) continue;
    AddPlant(m, 2, static_cast<float>(x), static_cast<float>(y));
    ++placed;
  }
}

enum class Scene { kHabitats, kIndependentFocal, kIndependentHabitatFocal, kAttractedFocal, kSegregatedFocal };

std::unique_ptr<model::PointMap> SceneMap(Scene scene, std::mt19937_64& engine) {
  auto m = EmptyMap(0.0f, 1.0f, 0.0f, 1.0f);
  AddThinned(*m, 1, Ridge, 480.0, engine);
  switch (scene) {
    case Scene::kHabitats:
    case Scene::kIndependentHabitatFocal: AddThinned(*m, 2, Valley, 480.0, engine); break;
    case Scene::kIndependentFocal: AddThinned(*m, 2, Flat, 90.0, engine); break;
    case Scene::kAttractedFocal: AddAttracted(*m, 60, engine); break;
    case Scene::kSegregatedFocal: AddSegregated(*m, 60, engine); break;
  }
  return m;
}

// The ERL p-value of the map under `model`, two-sided, on Delta MCI.
double ErlP(const model::PointMap& map, const NullModel& model, std::uint64_t seed) {
  const std::vector<double> radii = {0.04, 0.06, 0.08, 0.1, 0.12, 0.14};
  const CurveSet set = testing_support::NullCurves(map, model, {}, radii, kSimulations, seed, AvailableCores());
  return RunTest(TestKind::kErl, set, 0.05, Alternative::kTwoSided).p;
}

struct Case {
  const char* name;
  Scene scene;
  const char* model;
  int low, high;  // the rejections at 0.05 allowed, of kMaps
};

class KernelCalibration : public ::testing::TestWithParam<Case> {};

TEST_P(KernelCalibration, RejectionsAtTheLevelWhereTheNullHoldsAndManyWhereNot) {
  const Case& c = GetParam();
  const NullModel model = *ParseNullModel(c.model);
  std::mt19937_64 engine(20270104 + std::hash<std::string>{}(c.name) % 1000);
  int rejected = 0;
  for (int m = 1; m <= kMaps; ++m) {
    const auto map = SceneMap(c.scene, engine);
    rejected += ErlP(*map, model, 7000 + static_cast<std::uint64_t>(m)) <= 0.05 ? 1 : 0;
  }
  RecordProperty("rejections", rejected);
  EXPECT_GE(rejected, c.low) << rejected << " of " << kMaps;
  EXPECT_LE(rejected, c.high) << rejected << " of " << kMaps;
}

// Where the null holds: 0.05 x 300 = 15 expected, 5 to 27 allowed, about
// the 99.8% binomial interval (the rates over seeds: hpp:auto 0.04, focal:2
// 0.05). A kernel fitted to the plants
// keeps their spread at scales above its bandwidth, so at radii near it the
// test is conservative (about 0.01 at 0.1 here, 0.02 for focal:2,hpp:auto
// over seeds): those cases keep the level only. Where it does not hold,
// nearly every map is rejected.
INSTANTIATE_TEST_SUITE_P(
    Models, KernelCalibration,
    ::testing::Values(Case{"hpp_auto_on_habitats", Scene::kHabitats, "hpp:auto", 5, 27},
                      Case{"hpp_narrow_on_habitats", Scene::kHabitats, "hpp:0.1", 0, 27},
                      Case{"csr_on_habitats", Scene::kHabitats, "csr", 240, kMaps},
                      Case{"focal_independent", Scene::kIndependentFocal, "focal:2", 5, 27},
                      Case{"focal_hpp_independent", Scene::kIndependentHabitatFocal, "focal:2,hpp:auto", 0, 27},
                      Case{"focal_attracted", Scene::kAttractedFocal, "focal:2", 240, kMaps},
                      Case{"focal_hpp_attracted", Scene::kAttractedFocal, "focal:2,hpp:auto", 150, kMaps},
                      Case{"focal_segregated", Scene::kSegregatedFocal, "focal:2", 150, kMaps}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalvor::ktest
