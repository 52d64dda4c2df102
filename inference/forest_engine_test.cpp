#include "inference/forest_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

#include "tests/reference/forest_reference.h"

namespace kalvor::forest {
namespace {

struct TestMap {
  std::vector<double> x, y;
  std::vector<std::int32_t> sp;
  std::vector<std::uint16_t> stages;  // leading stages as a centre
  int species = 0;
};

// Clustered species, some plants on an integer lattice (distances landing
// exactly on the radii), some doubled in place, and centres with any number
// of leading stages.
TestMap MakeMap(std::uint64_t seed, int plants, int species, int stages) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  TestMap m;
  m.species = species;
  std::vector<std::pair<double, double>> parents;
  for (int k = 0; k < species; ++k) parents.push_back({20 * u(random), 10 * u(random)});
  for (int i = 0; i < plants; ++i) {
    const int k = static_cast<int>(random() % static_cast<std::uint64_t>(species)) * (i % 3 == 0 ? 1 : 0) +
                  (i % 3 == 0 ? 0 : static_cast<int>(random() % 3));
    double x = 0, y = 0;
    switch (i % 4) {
      case 0: x = 20 * u(random), y = 10 * u(random); break;
      case 1: x = std::clamp(parents[k].first + 2 * (u(random) - 0.5), 0.0, 20.0);
              y = std::clamp(parents[k].second + 2 * (u(random) - 0.5), 0.0, 10.0); break;
      case 2: x = static_cast<double>(random() % 21), y = static_cast<double>(random() % 11); break;
      default:
        if (!m.x.empty()) {
          x = m.x.back(), y = m.y.back();  // the same place as the last plant
        }
    }
    m.x.push_back(x);
    m.y.push_back(y);
    m.sp.push_back(k);
    m.stages.push_back(static_cast<std::uint16_t>(random() % static_cast<std::uint64_t>(stages + 1)));
  }
  return m;
}

// Runs the jobs on threads of their own, last job first.
void ScrambledParallel(int count, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int t = count; t-- > 0;) threads.emplace_back([&body, t] { body(t); });
  for (std::thread& t : threads) t.join();
}

TEST(ForestCounter, CountsEqualThePlainScanInEveryMode) {
  const std::vector<double> radii = {0.5, 1.0, 1.0, 1.5, 2.0, 3.0};  // 1 and 2 land on lattice distances
  for (const PlotMode mode : {1, 0, 2}) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      const TestMap m = MakeMap(seed, 300 + 50 * static_cast<int>(seed), 7, static_cast<int>(radii.size()));
      const std::vector<int> tracked = {0, 3, 6};
      ForestCounter counter(radii, m.species, mode, tracked);
      StageCounts fast;
      counter.Count(m.x, m.y, m.sp, m.stages, fast);
      const StageCounts plain =
          reference::PlainCounts(m.x, m.y, m.sp, m.stages, radii, m.species, mode, tracked);
      ASSERT_EQ(fast, plain) << "mode " << mode << " seed " << seed;
      // Counted where they are: the plants reordered, each kept whole, the
      // same counts (and again from the order it leaves them in).
      TestMap moved = m;
      for (int pass = 0; pass < 2; ++pass) {
        StageCounts in_place;
        counter.CountInPlace(moved.x, moved.y, moved.sp, moved.stages, in_place);
        ASSERT_EQ(in_place, plain) << "mode " << mode << " seed " << seed << " pass " << pass;
      }
    }
  }
}

// With many species the species met are listed as they are met instead of
// the table of nearest distances being read whole: the same counts.
TEST(ForestCounter, ManySpeciesCountAlike) {
  const std::vector<double> radii = {0.5, 1.0, 2.0, 3.0};
  for (const PlotMode mode : {1, 0, 2}) {
    const TestMap m = MakeMap(21, 900, 700, static_cast<int>(radii.size()));
    const std::vector<int> tracked = {0, 1, 650};
    ForestCounter counter(radii, m.species, mode, tracked);
    StageCounts fast;
    counter.Count(m.x, m.y, m.sp, m.stages, fast);
    ASSERT_EQ(fast, reference::PlainCounts(m.x, m.y, m.sp, m.stages, radii, m.species, mode, tracked)) << mode;
  }
}

TEST(ForestCounter, SameCountsInParallelAndAfterReuse) {
  const std::vector<double> radii = {0.25, 0.5, 1.0, 2.0};
  const TestMap big = MakeMap(9, 30000, 40, static_cast<int>(radii.size()));
  const TestMap small = MakeMap(10, 500, 40, static_cast<int>(radii.size()));
  ForestCounter counter(radii, 40, 1, {5});
  StageCounts one, many, again;
  counter.Count(big.x, big.y, big.sp, big.stages, one);
  counter.Count(small.x, small.y, small.sp, small.stages, again);  // other sizes in between
  counter.Count(big.x, big.y, big.sp, big.stages, many, ScrambledParallel);
  EXPECT_EQ(one, many);
  EXPECT_EQ(again, reference::PlainCounts(small.x, small.y, small.sp, small.stages, radii, 40, 1, {5}));
}

// Maps where the search by species meets its edges: species of one or two
// plants beside common ones, species without a plant, clumps far apart
// with empty cells between, a last tile partly filled, radii so many and so
// wide that the search around a tile widens in several rounds, and the
// centres taken in bands of a few rows.
struct EdgeCase {
  const char* name;
  int plants;
  int species;
  std::vector<double> radii;
  // Species and position of plant i.
  std::function<void(int i, std::mt19937_64& random, std::int32_t& k, double& x, double& y)> place;
};

TEST(ForestCounter, SearchEdgesCountAsThePlainScan) {
  auto u = [](std::mt19937_64& r) { return std::uniform_real_distribution<double>(0.0, 1.0)(r); };
  std::vector<double> many;
  for (int s = 1; s <= 40; ++s) many.push_back(0.25 * s);
  const EdgeCase cases[] = {
      {"one and two plants beside common species", 701, 5, {0.5, 1.0, 2.0, 4.0, 8.0},
       [&](int i, std::mt19937_64& r, std::int32_t& k, double& x, double& y) {
         k = i == 0 ? 0 : i <= 2 ? 1 : 2 + static_cast<std::int32_t>(r() % 3);
         x = 30 * u(r), y = 20 * u(r);
       }},
      {"species without a plant", 333, 9, {1.0, 2.0, 3.0},
       [&](int, std::mt19937_64& r, std::int32_t& k, double& x, double& y) {
         k = static_cast<std::int32_t>(3 * (r() % 3));  // 0, 3 and 6 only
         x = 15 * u(r), y = 15 * u(r);
       }},
      {"clumps far apart, empty cells between", 640, 4, {0.5, 1.0, 3.0, 6.0, 12.0},
       [&](int i, std::mt19937_64& r, std::int32_t& k, double& x, double& y) {
         k = static_cast<std::int32_t>(r() % 4);
         const double cx = i % 2 == 0 ? 5 : 95, cy = i % 3 == 0 ? 5 : 45;
         x = cx + 4 * u(r), y = cy + 4 * u(r);
       }},
      {"sparse map, forty radii", 260, 6, many,
       [&](int, std::mt19937_64& r, std::int32_t& k, double& x, double& y) {
         k = static_cast<std::int32_t>(r() % 100 < 90 ? 0 : 1 + r() % 5);
         x = std::round(60 * u(r) * 4) / 4, y = std::round(40 * u(r) * 4) / 4;  // on a grid: ties at the radii
       }},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 random(17);
    TestMap m;
    m.species = c.species;
    for (int i = 0; i < c.plants; ++i) {
      std::int32_t k = 0;
      double x = 0, y = 0;
      c.place(i, random, k, x, y);
      m.x.push_back(x), m.y.push_back(y), m.sp.push_back(k);
      m.stages.push_back(static_cast<std::uint16_t>(random() % (c.radii.size() + 1)));
    }
    const std::vector<int> tracked = {0, 1};
    for (const PlotMode mode : {1, 0, 2}) {
      const StageCounts plain = reference::PlainCounts(m.x, m.y, m.sp, m.stages, c.radii, m.species, mode, tracked);
      ForestCounter counter(c.radii, m.species, mode, tracked);
      StageCounts fast, parallel, in_place;
      counter.Count(m.x, m.y, m.sp, m.stages, fast);
      EXPECT_EQ(fast, plain) << "mode " << mode;
      counter.Count(m.x, m.y, m.sp, m.stages, parallel, ScrambledParallel);
      EXPECT_EQ(parallel, plain) << "mode " << mode;
      TestMap moved = m;
      counter.CountInPlace(moved.x, moved.y, moved.sp, moved.stages, in_place);
      EXPECT_EQ(in_place, plain) << "mode " << mode;
      // The centres taken in bands of rows of few centres each.
      ForestCounter banded(c.radii, m.species, mode, tracked);
      banded.HoldCentres(40);
      StageCounts in_bands;
      banded.Count(m.x, m.y, m.sp, m.stages, in_bands, ScrambledParallel);
      EXPECT_EQ(in_bands, plain) << "mode " << mode;
    }
  }
}

// The values from the counts against the information of each plot formed
// plot by plot.
TEST(StageValues, EqualThePlotByPlotFormulas) {
  const std::vector<double> radii = {0.5, 1.0, 2.0};
  for (const PlotMode mode : {1, 0}) {
    const TestMap m = MakeMap(3, 400, 5, 3);
    std::vector<std::int64_t> counts(5, 0);
    for (int k : m.sp) ++counts[static_cast<std::size_t>(k)];
    std::vector<double> dens(5);
    for (int k = 0; k < 5; ++k) dens[static_cast<std::size_t>(k)] = static_cast<double>(counts[static_cast<std::size_t>(k)]) / 200.0;
    const std::vector<int> tracked = {0, 1, 2, 3, 4};
    const StageCounts c = reference::PlainCounts(m.x, m.y, m.sp, m.stages, radii, 5, mode, tracked);
    const std::vector<ForestStage> values = StageValues(c, radii, dens, mode);
    for (std::size_t s = 0; s < radii.size(); ++s) {
      const double a = M_PI * radii[s] * radii[s];
      auto entropy = [&](int k) {
        const double p = 1 - std::exp(-dens[static_cast<std::size_t>(k)] * a);
        return -p * std::log(p) - (1 - p) * std::log(1 - p);
      };
      long double info = 0, expected = 0, m1 = 0, m2 = 0;
      std::vector<long double> own_info(5, 0), own_h(5, 0);
      std::vector<int> own_plots(5, 0);
      int plots = 0;
      for (std::size_t i = 0; i < m.x.size(); ++i) {
        if (m.stages[i] <= s) continue;
        ++plots;
        const int c0 = m.sp[i];
        long double plot = 0, h = 0;
        int species_number = 0;
        for (int k = 0; k < 5; ++k) {
          if (mode == 1 && k == c0) continue;
          bool present = false;
          for (std::size_t j = 0; j < m.x.size(); ++j)
            if ((mode != 0 || j != i) && m.sp[j] == k && std::hypot(m.x[j] - m.x[i], m.y[j] - m.y[i]) <= radii[s])
              present = true;
          const double p = 1 - std::exp(-dens[static_cast<std::size_t>(k)] * a);
          plot -= std::log(present ? p : 1 - p);
          h += entropy(k);
          species_number += present;
        }
        info += plot;
        expected += h;
        own_info[static_cast<std::size_t>(c0)] += plot;
        own_h[static_cast<std::size_t>(c0)] = h;
        ++own_plots[static_cast<std::size_t>(c0)];
        m1 += species_number;
        m2 += species_number * species_number;
      }
      const ForestStage& v = values[s];
      ASSERT_EQ(v.plots, plots);
      EXPECT_NEAR(v.mci, static_cast<double>(info / plots), 1e-9);
      EXPECT_NEAR(v.expected, static_cast<double>(expected / plots), 1e-9);
      EXPECT_NEAR(v.delta, static_cast<double>((info - expected) / plots), 1e-9);
      EXPECT_NEAR(v.variance, static_cast<double>(m2 / plots - (m1 / plots) * (m1 / plots)), 1e-9);
      for (int k = 0; k < 5; ++k) {
        if (own_plots[static_cast<std::size_t>(k)] == 0) continue;
        EXPECT_NEAR(v.contribution[static_cast<std::size_t>(k)],
                      static_cast<double>(own_info[static_cast<std::size_t>(k)] / own_plots[static_cast<std::size_t>(k)] -
                                          own_h[static_cast<std::size_t>(k)]),
                    1e-9)
            << "species " << k;
      }
    }
  }
}

TEST(StageValues, AStageWithoutPlotsIsUndefined) {
  StageCounts c;
  c.stages = 1;
  c.species = 2;
  c.plots = {0};
  c.centres = {0, 0};
  c.present = {0, 0};
  c.m1 = {0};
  c.m2 = {0};
  const std::vector<double> radii = {1.0}, dens = {0.1, 0.2};
  EXPECT_FALSE(StageValues(c, radii, dens, 1)[0].defined());
}

}  // namespace
}  // namespace kalvor::forest
