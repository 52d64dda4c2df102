#include "inference/null_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace kalvor::ktest {
namespace {

// A map on [2, 12] x [-1, 4] with three species, plants spread over it.
std::unique_ptr<model::PointMap> SampleMap() {
  auto m = std::make_unique<model::PointMap>();
  m->xmin = 2.0f;
  m->xmax = 12.0f;
  m->ymin = -1.0f;
  m->ymax = 4.0f;
  m->width = 10.0f;
  m->height = 5.0f;
  m->area = 50.0f;
  SimulationStream s(123, 0);
  m->n = 60;
  m->nsp = 3;
  for (int i = 0; i < m->n; ++i) {
    m->isp[i] = static_cast<std::int8_t>(1 + i % 3);
    m->x[i] = static_cast<float>(2.0 + 10.0 * s.NextUniform());
    m->y[i] = static_cast<float>(-1.0 + 5.0 * s.NextUniform());
    ++m->nf[m->isp[i]];
  }
  return m;
}

TEST(NullModel, NamesRoundTrip) {
  for (const char* name : {"csr", "labels", "torus", "torus:1", "torus:100", "torus:301", "labels:2,7", "labels:7,2",
                           "hpp:5", "hpp:0.25", "hpp:auto", "hpp:1e-05", "focal:3", "focal:Acer", "focal:3,hpp:12.5",
                           "focal:Acer rubrum,hpp:auto", "focal:x,y,hpp:2", "focal", "focal,hpp:auto",
                           "focal,hpp:2.5", "thomas", "thomas,hpp:5", "thomas,hpp:auto", "thomas,hpp:0.125",
                           "focal:3,thomas", "focal:Acer rubrum,thomas"}) {
    const std::optional<NullModel> model = ParseNullModel(name);
    ASSERT_TRUE(model) << name;
    EXPECT_EQ(NullModelName(*model), name);
  }
  EXPECT_EQ(ParseNullModel("torus:3"), NullModel(NullModel::kTorus, 3));
  EXPECT_EQ(ParseNullModel("labels:2,7"), NullModel(NullModel::kLabels, 2, 7));
  const NullModel focal = *ParseNullModel("focal:Acer,hpp:2.5");
  EXPECT_EQ(focal.kind, NullModel::kFocal);
  EXPECT_EQ(focal.species_name, "Acer");
  EXPECT_TRUE(focal.kernel);
  EXPECT_EQ(focal.sigma, 2.5);
  EXPECT_EQ(ParseNullModel("focal:4")->species, 4);
  EXPECT_FALSE(ParseNullModel("focal:4")->kernel);
  EXPECT_EQ(ParseNullModel("hpp:auto")->sigma, 0.0);
  EXPECT_TRUE(EachFocal(*ParseNullModel("focal,hpp:auto")));
  EXPECT_FALSE(EachFocal(*ParseNullModel("focal:4")));
  EXPECT_FALSE(EachFocal(*ParseNullModel("focal:Acer")));
  const NullModel inhomogeneous = *ParseNullModel("thomas,hpp:7.5");
  EXPECT_TRUE(inhomogeneous.kind == NullModel::kThomas && inhomogeneous.kernel && inhomogeneous.sigma == 7.5);
  const NullModel clustered = *ParseNullModel("focal:3,thomas");
  EXPECT_TRUE(clustered.kind == NullModel::kFocal && clustered.clustered && !clustered.kernel &&
              clustered.species == 3);
  EXPECT_TRUE(Fitted(clustered) && Fitted(inhomogeneous) && !Fitted(*ParseNullModel("focal:3,hpp:2")));
  // Each species in turn as the focal one is placed at random or by its
  // kernel, not by a fit.
  for (const char* bad : {"CSR", "", "torus:", "torus:0", "torus:-1", "torus:1,2", "labels:3", "labels:3,3",
                          "labels:1,", "labels:,2", "labels:1,2,3", "csr:1", "torus:+1", "torus: 1", "hpp", "hpp:",
                          "hpp:0", "hpp:-2", "hpp:inf", "hpp:nan", "hpp:1e-200", "hpp:1e200", "hpp:5m", "hpp:AUTO", "focal:", "focal:0",
                          "focal:00", "focal:,hpp:5", "focal:3,hpp:", "focal:3,hpp:0", "focal:3,hpp:x", "thomas:1", "focal,", "focal,hpp:",
                          "focal,hpp:0", "focal2", "focal,3", "focal,thomas", "focal,hpp:2,thomas",
                          "thomas,", "thomas,hpp", "thomas,hpp:", "thomas,hpp:0", "thomas,hpp:-1", "thomas,hpp:x",
                          "thomas,hpp:5,", "thomas,csr", "focal:,thomas", "focal:0,thomas", "focal:3,thomas,hpp:2",
                          "focal:3,hpp:2,thomas"})
    EXPECT_EQ(ParseNullModel(bad), std::nullopt) << bad;
}

TEST(NullModel, TheKernelAndFocalModelsSayWhatTheyTest) {
  const std::pair<const char*, const char*> cases[] = {
      {"hpp:5", "every species' plants placed independently by a Gaussian kernel estimate of its intensity with "
                "bandwidth 5, counts kept: tests the neighbourhoods beyond each species' spread over the habitat"},
      {"hpp:auto", "every species' plants placed independently by a Gaussian kernel estimate of its intensity with a "
                   "bandwidth by likelihood cross-validation, counts kept: tests the neighbourhoods beyond each "
                   "species' spread over the habitat"},
      {"focal:3", "species 3 placed anew at random, every other plant kept: tests the association of species 3 with "
                  "the others"},
      {"focal:Acer,hpp:0.5", "species Acer placed anew by a Gaussian kernel estimate of its intensity with bandwidth "
                             "0.5, every other plant kept: tests the association of species Acer with the others "
                             "beyond its own spread over the habitat"},
      {"thomas,hpp:5", "each species placed anew as the inhomogeneous Thomas cluster process fitted to its own plants "
                       "with a Gaussian kernel estimate of its intensity with bandwidth 5 (placed by that estimate "
                       "alone where too sparse or unclustered): keeps every species' clustering and spread over the "
                       "habitat, tests the association between species"},
      {"focal:2,thomas", "species 2 placed anew as the Thomas cluster process fitted to its own plants (at random "
                         "where too sparse to fit), every other plant kept: tests the association of species 2 with "
                         "the others beyond its own clustering"},
  };
  for (const auto& [name, meaning] : cases) EXPECT_EQ(NullModelMeaning(*ParseNullModel(name)), meaning) << name;
}

TEST(NullModel, ProblemsOfMapsTheModelCannotTest) {
  auto m = std::make_unique<model::PointMap>();
  m->n = 5;
  m->nsp = 1;
  m->nf[1] = 5;
  // One species: every permutation and every shift gives the same map.
  EXPECT_EQ(NullModelProblem(NullModel::kCsr, *m), "");
  EXPECT_NE(NullModelProblem(NullModel::kLabels, *m), "");
  EXPECT_NE(NullModelProblem(NullModel::kTorus, *m), "");
  EXPECT_EQ(NullModelProblem(NullModel(NullModel::kTorus, 1), *m),
            "--null torus:1: the map holds no plant of another species to shift species 1 against");
  EXPECT_EQ(NullModelProblem(NullModel(NullModel::kLabels, 1, 2), *m),
            "--null labels:1,2: the map holds no plant of species 2");
  EXPECT_EQ(NullModelProblem(*ParseNullModel("hpp:3"), *m), "");
  EXPECT_EQ(NullModelProblem(NullModel(NullModel::kFocal, 1), *m),
            "--null focal:1: the map holds no plant of another species to place species 1 against");
  m->nsp = 3;  // identifiers 1..3 seen, 2 without plants (not possible from a file, but safe)
  m->nf[3] = 2;
  m->n = 7;
  EXPECT_EQ(NullModelProblem(NullModel::kLabels, *m), "");
  EXPECT_EQ(NullModelProblem(NullModel(NullModel::kTorus, 3), *m), "");
  EXPECT_EQ(NullModelProblem(NullModel(NullModel::kTorus, 2), *m), "--null torus:2: the map holds no plant of species 2");
  EXPECT_EQ(NullModelProblem(NullModel(NullModel::kLabels, 3, 9), *m),
            "--null labels:3,9: the map holds no plant of species 9");
  EXPECT_EQ(NullModelProblem(NullModel(NullModel::kFocal, 3), *m), "");
  EXPECT_EQ(NullModelProblem(NullModel(NullModel::kFocal, 2), *m), "--null focal:2: the map holds no plant of species 2");
}

TEST(NullModel, PlantsOutsideThatTheModelMovesInside) {
  auto m = SampleMap();  // [2, 12] x [-1, 4]
  EXPECT_EQ(PlantsMovedInside(NullModel::kCsr, *m), 0);
  m->x[0] = 12.5f;           // species 1, right of the rectangle
  m->y[1] = -1.0f;           // species 2, on the edge: inside
  m->y[2] = 4.0001f;         // species 3, above
  EXPECT_EQ(PlantsMovedInside(NullModel::kCsr, *m), 2);
  EXPECT_EQ(PlantsMovedInside(NullModel::kTorus, *m), 2);
  EXPECT_EQ(PlantsMovedInside(NullModel(NullModel::kTorus, 3), *m), 1);
  EXPECT_EQ(PlantsMovedInside(NullModel(NullModel::kTorus, 2), *m), 0);
  EXPECT_EQ(PlantsMovedInside(NullModel::kLabels, *m), 0);
  EXPECT_EQ(PlantsMovedInside(NullModel(NullModel::kLabels, 1, 3), *m), 0);
  EXPECT_EQ(PlantsMovedInside(*ParseNullModel("hpp:1"), *m), 2);
  EXPECT_EQ(PlantsMovedInside(*ParseNullModel("focal:1,hpp:1"), *m), 1);
  EXPECT_EQ(PlantsMovedInside(NullModel(NullModel::kFocal, 2), *m), 0);
}

TEST(NullModel, OneSpeciesModelsKeepEveryOtherPlant) {
  const auto observed = SampleMap();
  auto map = std::make_unique<model::PointMap>(*observed);
  for (const char* name : {"torus:2", "focal:2", "focal:2,hpp:1.5", "focal:2,hpp:auto"}) {
    SCOPED_TRACE(name);
    const NullModel model = *ParseNullModel(name);
    const std::vector<forest::SpeciesKernel> kernels = MapKernels(model, *observed);
    *map = *observed;
    SimulationStream s(4, 9);
    SimulateMap(model, *observed, s, *map, kernels);
    int moved = 0;
    for (int i = 0; i < observed->n; ++i) {
      EXPECT_EQ(map->isp[i], observed->isp[i]);
      if (observed->isp[i] != 2) {
        EXPECT_EQ(map->x[i], observed->x[i]);
        EXPECT_EQ(map->y[i], observed->y[i]);
      } else {
        moved += map->x[i] != observed->x[i] ? 1 : 0;
        EXPECT_TRUE(map->x[i] >= observed->xmin && map->x[i] <= observed->xmax && map->y[i] >= observed->ymin &&
                    map->y[i] <= observed->ymax);
      }
    }
    EXPECT_EQ(moved, observed->nf[2]);
  }

  // Labels 1 and 3 permuted over their plants; species 2 untouched.
  *map = *observed;
  SimulationStream s2(4, 10);
  SimulateMap(NullModel(NullModel::kLabels, 1, 3), *observed, s2, *map);
  int changed = 0;
  std::array<int, 4> counts{};
  for (int i = 0; i < observed->n; ++i) {
    EXPECT_EQ(map->x[i], observed->x[i]);
    EXPECT_EQ(map->isp[i] == 2, observed->isp[i] == 2) << "plant " << i;
    changed += map->isp[i] != observed->isp[i] ? 1 : 0;
    ++counts[map->isp[i]];
  }
  EXPECT_EQ(counts[1], observed->nf[1]);
  EXPECT_EQ(counts[3], observed->nf[3]);
  EXPECT_GT(changed, 5);
}

TEST(NullModel, CsrAndHppMoveEveryPlantInsideTheRectangleAndKeepSpecies) {
  const auto observed = SampleMap();
  for (const char* name : {"csr", "hpp:0.8", "hpp:auto"}) {
    SCOPED_TRACE(name);
    const NullModel model = *ParseNullModel(name);
    auto map = std::make_unique<model::PointMap>(*observed);
    SimulationStream s(1, 1);
    SimulateMap(model, *observed, s, *map, MapKernels(model, *observed));
    int moved = 0;
    for (int i = 0; i < observed->n; ++i) {
      EXPECT_EQ(map->isp[i], observed->isp[i]);
      EXPECT_GE(map->x[i], observed->xmin);
      EXPECT_LE(map->x[i], observed->xmax);
      EXPECT_GE(map->y[i], observed->ymin);
      EXPECT_LE(map->y[i], observed->ymax);
      moved += map->x[i] != observed->x[i] ? 1 : 0;
    }
    EXPECT_EQ(moved, observed->n);
  }
}

TEST(NullModel, LabelsKeepPositionsAndPermuteTheSpecies) {
  const auto observed = SampleMap();
  auto map = std::make_unique<model::PointMap>(*observed);
  SimulationStream s(1, 2);
  SimulateMap(NullModel::kLabels, *observed, s, *map);
  std::vector<int> before, after;
  int changed = 0;
  for (int i = 0; i < observed->n; ++i) {
    EXPECT_EQ(map->x[i], observed->x[i]);
    EXPECT_EQ(map->y[i], observed->y[i]);
    before.push_back(observed->isp[i]);
    after.push_back(map->isp[i]);
    changed += map->isp[i] != observed->isp[i] ? 1 : 0;
  }
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after);
  EXPECT_GT(changed, observed->n / 3);
  // Drawn again into a map that already holds a permutation: the draw
  // starts from the observed labels, not from the previous permutation.
  auto again = std::make_unique<model::PointMap>(*map);
  SimulationStream s2(1, 2);
  SimulateMap(NullModel::kLabels, *observed, s2, *again);
  EXPECT_EQ(again->isp, map->isp);
}

TEST(NullModel, TorusShiftsEachSpeciesAsAWhole) {
  const auto observed = SampleMap();
  auto map = std::make_unique<model::PointMap>(*observed);
  SimulationStream s(4, 7);
  SimulateMap(NullModel::kTorus, *observed, s, *map);
  // The shift of a plant, modulo the rectangle, is its species' shift.
  auto shift = [](float to, float from, float extent) {
    double d = std::fmod(static_cast<double>(to) - from, extent);
    return d < 0 ? d + extent : d;
  };
  std::vector<double> sx(4, -1), sy(4, -1);
  for (int i = 0; i < observed->n; ++i) {
    const int k = observed->isp[i];
    EXPECT_EQ(map->isp[i], k);
    EXPECT_GE(map->x[i], observed->xmin);
    EXPECT_LE(map->x[i], observed->xmax);
    const double dx = shift(map->x[i], observed->x[i], observed->width);
    const double dy = shift(map->y[i], observed->y[i], observed->height);
    if (sx[k] < 0) {
      sx[k] = dx;
      sy[k] = dy;
    }
    // Equal up to the single-precision rounding of the positions (or a
    // whole turn, when the shift is near 0).
    const double ex = std::min(std::fabs(dx - sx[k]), observed->width - std::fabs(dx - sx[k]));
    const double ey = std::min(std::fabs(dy - sy[k]), observed->height - std::fabs(dy - sy[k]));
    EXPECT_LT(ex, 1e-5) << "plant " << i;
    EXPECT_LT(ey, 1e-5) << "plant " << i;
  }
  EXPECT_NE(sx[1], sx[2]);
  EXPECT_NE(sx[2], sx[3]);
}

TEST(NullModel, WrapCoordinateTable) {
  struct Case {
    float value;
    double offset;
    float expected;
  };
  // Torus [2, 12).
  const Case cases[] = {
      {2.0f, 0.0, 2.0f},     // the low edge stays
      {12.0f, 0.0, 2.0f},    // the high edge is the low edge
      {11.0f, 2.0, 3.0f},    // moved past the high edge: wrapped
      {5.0f, 9.0, 4.0f},
      {1.0f, 0.0, 11.0f},    // a plant left of the rectangle comes in from the right
      {25.0f, 0.5, 5.5f},    // and one far to the right, by whole turns
      {2.0f, 9.999999999, 2.0f},  // the top of the range rounds to the high edge: the low one
  };
  for (const Case& c : cases)
    EXPECT_EQ(WrapCoordinate(c.value, c.offset, 2.0f, 10.0f), c.expected) << c.value << " + " << c.offset;
}

}  // namespace
}  // namespace kalvor::ktest
