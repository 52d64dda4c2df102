#include "inference/local_information.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "inference/forest_curves.h"
#include "inference/forest_engine.h"
#include "inference/forest_run.h"
#include "inference/window.h"

namespace kalvor::forest {
namespace {

// Clustered plants of `species` species inside the window.
ForestMap ClusteredMap(Window window, int plants, int species, std::uint64_t seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  ForestMap m;
  const Box b = window.bounds();
  m.window = std::move(window);
  m.counts.assign(static_cast<std::size_t>(species), 0);
  for (int k = 0; k < species; ++k) m.names.push_back("s" + std::to_string(k + 1));
  // Half of each species around its own centre, half anywhere.
  for (int placed = 0; placed < plants;) {
    const int k = static_cast<int>(u(g) * species);
    const double cx = b.xmin + (b.xmax - b.xmin) * (0.2 + 0.6 * ((k * 7 % 10) / 10.0));
    const double cy = b.ymin + (b.ymax - b.ymin) * (0.2 + 0.6 * ((k * 3 % 10) / 10.0));
    const bool near = u(g) < 0.5;
    const double x = near ? cx + 20 * (u(g) - 0.5) : b.xmin + (b.xmax - b.xmin) * u(g);
    const double y = near ? cy + 20 * (u(g) - 0.5) : b.ymin + (b.ymax - b.ymin) * u(g);
    if (m.window.Locate({x, y}) == Location::kInside) {
      m.x.push_back(x), m.y.push_back(y), m.species.push_back(k);
      ++m.counts[static_cast<std::size_t>(k)], ++placed;
    }
  }
  return m;
}

// Over the centres of each stage the terms sum to the engine's MCI and
// Delta MCI, in every mode, in a rectangle and in a polygon with a hole, one
// thread or several.
TEST(LocalTerms, SumToTheMapsStatistic) {
  const std::vector<double> radii = {1.0, 2.5, 4.0, 6.0};
  const Ring outer = {{0, 0}, {100, 0}, {100, 60}, {0, 60}};
  const Ring hole = {{40, 20}, {60, 20}, {60, 40}, {40, 40}};
  for (const bool polygon : {false, true}) {
    for (const PlotMode mode : {1, 0, 2}) {
      const ForestMap m = ClusteredMap(polygon ? Window::FromPolygons({Polygon{outer, {hole}}}) : Window::Rectangle(0, 100, 0, 60),
                                       3000, 9, 5 + static_cast<std::uint64_t>(mode));
      const PlotEligibility eligibility(m.window, radii);
      std::vector<std::uint16_t> centre_stages(m.plants());
      for (std::size_t i = 0; i < m.plants(); ++i)
        centre_stages[i] = static_cast<std::uint16_t>(eligibility.Stages({m.x[i], m.y[i]}));
      ForestCounter counter(radii, m.species_count(), mode, {});
      StageCounts counts;
      counter.Count(m.x, m.y, m.species, centre_stages, counts);
      const std::vector<ForestStage> values = StageValues(counts, radii, m.Densities(), mode);
      const LocalInformation one = LocalTerms(m, radii, mode);
      const LocalInformation many = LocalTerms(m, radii, mode, [](int count, const std::function<void(int)>& body) {
        for (int j = count; j-- > 0;) body(j);  // another order
      });
      ASSERT_EQ(one.terms.size(), many.terms.size());
      for (std::size_t t = 0; t < one.terms.size(); ++t) ASSERT_EQ(one.terms[t].information, many.terms[t].information);
      std::vector<double> mci(radii.size(), 0.0), delta(radii.size(), 0.0);
      for (const LocalTerm& term : one.terms) {
        mci[static_cast<std::size_t>(term.stage)] += term.information / static_cast<double>(one.plots[static_cast<std::size_t>(term.stage)]);
        delta[static_cast<std::size_t>(term.stage)] += term.delta_part;
      }
      for (std::size_t s = 0; s < radii.size(); ++s) {
        ASSERT_GT(one.plots[s], 100) << s;
        EXPECT_EQ(one.plots[s], values[s].plots) << "mode " << mode << " stage " << s;
        EXPECT_NEAR(mci[s], values[s].mci, 1e-12 * std::fabs(values[s].mci)) << "mode " << mode << " stage " << s;
        EXPECT_NEAR(delta[s], values[s].delta, 1e-11 * std::fabs(values[s].mci)) << "mode " << mode << " stage " << s;
      }
    }
  }
}

}  // namespace
}  // namespace kalvor::forest

namespace kalvor::ktest {
namespace {

// The envelope of each kept centre's information against the order
// statistics of all its simulated values, sorted: labels (every centre
// kept), focal:2 (the centres of species 2 moved, so none), torus:3 and a
// one-sided alternative; csr defines none. The simulated maps are drawn
// here as the test draws them, each analysed whole.
TEST(LocalNullEnvelope, TheOrderStatisticsOfEveryCentreExactly) {
  TestMap tm;
  tm.forest = std::make_unique<forest::ForestMap>(
      forest::ClusteredMap(forest::Window::Rectangle(0, 100, 0, 60), 400, 4, 3));
  const std::vector<double> stage_radii = {2.0, 4.0, 6.0};
  const std::vector<double> radii = {3.0, 6.0};
  struct Case {
    NullModel model;
    Alternative alternative;
    double alpha;
  };
  const Case cases[] = {{NullModel(NullModel::kLabels), Alternative::kTwoSided, 0.2},
                        {NullModel(NullModel::kFocal, 2), Alternative::kTwoSided, 0.05},
                        {NullModel(NullModel::kTorus, 3), Alternative::kGreater, 0.1},
                        {NullModel(NullModel::kCsr), Alternative::kTwoSided, 0.2}};
  constexpr int kSims = 39;
  const forest::LocalInformation observed = LocalTermsOf(tm, radii, 1, 1);
  for (const Case& c : cases) {
    const std::string name = NullModelName(c.model);
    const LocalEnvelope e =
        LocalNullEnvelope({&tm, stage_radii, 1, c.model, {}, 9, kSims, c.alpha, c.alternative, 3}, observed);
    ASSERT_EQ(e.low.size(), observed.terms.size());
    if (c.model.kind == NullModel::kCsr) {
      EXPECT_FALSE(e.defined);
      continue;
    }
    ASSERT_TRUE(e.defined) << name;
    // Every simulated value of every centre, brute force.
    std::vector<std::vector<double>> values(observed.terms.size());
    const forest::PlotEligibility eligibility(tm.forest->window, stage_radii);
    const auto lattice = forest::MapLattice(*tm.forest, stage_radii);
    forest::ForestMap simulated = *tm.forest;
    for (int sim = 1; sim <= kSims; ++sim) {
      StreamSource random(9, static_cast<std::uint64_t>(sim));
      forest::SimulateForest(ForestNull(c.model), *tm.forest, eligibility, lattice ? &*lattice : nullptr, random,
                             simulated.x, simulated.y, simulated.species);
      const forest::LocalInformation s = forest::LocalTerms(simulated, radii, 1);
      for (std::size_t t = 0; t < observed.terms.size(); ++t)
        for (const forest::LocalTerm& u : s.terms)
          if (u.plant == observed.terms[t].plant && u.stage == observed.terms[t].stage)
            values[t].push_back(u.information);
    }
    const bool two_sided = c.alternative == Alternative::kTwoSided;
    const int k = TailCount(two_sided ? c.alpha / 2 : c.alpha, kSims + 1);
    EXPECT_EQ(e.k, k) << name;
    int kept = 0;
    for (std::size_t t = 0; t < observed.terms.size(); ++t) {
      const int species = tm.forest->species[static_cast<std::size_t>(observed.terms[t].plant)] + 1;
      if (!KeepsPlantsOf(c.model, species)) {
        EXPECT_TRUE(std::isnan(e.low[t]) && std::isnan(e.high[t])) << name;
        continue;
      }
      ++kept;
      ASSERT_EQ(values[t].size(), static_cast<std::size_t>(kSims)) << name << ": a kept centre in every map";
      std::sort(values[t].begin(), values[t].end());
      const double low = two_sided ? values[t][static_cast<std::size_t>(k) - 1] : -std::numeric_limits<double>::infinity();
      EXPECT_EQ(e.low[t], low) << name << " term " << t;
      EXPECT_EQ(e.high[t], values[t][values[t].size() - static_cast<std::size_t>(k)]) << name << " term " << t;
    }
    EXPECT_GT(kept, 0) << name;
    if (c.model.kind == NullModel::kFocal) {
      EXPECT_LT(kept, static_cast<int>(observed.terms.size())) << name;
    }
  }
}

}  // namespace
}  // namespace kalvor::ktest
