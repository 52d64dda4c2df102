// The program's rank order (a stable sort) against the documented exchange
// sort: the same permutation on every map, ties in plant order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "analysis/run/load.h"
#include "tests/reference/stage_reference.h"

namespace kalvor::reference {
namespace {

std::vector<std::int16_t> Order(const model::PointMap& m, bool exchange) {
  std::vector<std::int16_t> idx(static_cast<std::size_t>(m.n));
  if (exchange) {
    ExchangeSortRankOrder(m, idx);
  } else {
    run::ComputeRankOrder(m, idx);
  }
  return idx;
}

TEST(RankOrder, StableSortEqualsTheExchangeSort) {
  std::mt19937 rng(1997);
  auto map = std::make_unique<model::PointMap>();
  struct Case {
    const char* what;
    int n;
    int distinct;  // x takes this many values (0: any float)
    int order;     // 0 random, 1 ascending, -1 descending
  };
  const Case cases[] = {
      {"no plant", 0, 0, 0},        {"one plant", 1, 0, 0},        {"two equal", 2, 1, 0},
      {"random", 500, 0, 0},        {"many ties", 500, 7, 0},      {"all equal", 300, 1, 0},
      {"ascending", 400, 0, 1},     {"descending", 400, 0, -1},    {"descending with ties", 400, 20, -1},
  };
  for (const Case& c : cases) {
    map->n = c.n;
    for (int i = 0; i < c.n; ++i)
      map->x[i] = c.distinct > 0 ? static_cast<float>(rng() % c.distinct) * 0.5f
                                 : std::uniform_real_distribution<float>(-50, 50)(rng);
    if (c.order != 0)
      std::sort(map->x.begin(), map->x.begin() + c.n, [&](float a, float b) { return c.order > 0 ? a < b : a > b; });
    EXPECT_EQ(Order(*map, false), Order(*map, true)) << c.what;
  }
}

TEST(RankOrder, StableSortEqualsTheExchangeSortOnAwkwardValues) {
  // Values drawn from small sets with signed zeros, infinities, neighbours
  // one unit in the last place apart, values of every magnitude, and a
  // full-size map, where a sort by the bits of the values must still
  // order them as numbers and keep ties in plant order.
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = std::numeric_limits<float>::denorm_min();
  struct Case {
    const char* what;
    std::vector<float> values;
    int n;
  };
  const Case cases[] = {
      {"both zeros tie", {0.0f, -0.0f}, 200},
      {"zeros and their neighbours", {0.0f, -0.0f, tiny, -tiny, 1e-30f, -1e-30f}, 300},
      {"infinities", {-inf, inf, 0.0f, -1.0f, 1.0f, 3.0e38f, -3.0e38f}, 300},
      {"last place apart", {1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), 1000.0f,
                            std::nextafter(1000.0f, 0.0f), -1000.0f, std::nextafter(-1000.0f, 0.0f)}, 400},
      {"every magnitude", {}, 2000},
      {"full size", {}, model::kMaxPlants - 1},
  };
  std::mt19937 rng(2026);
  auto map = std::make_unique<model::PointMap>();
  for (const Case& c : cases) {
    map->n = c.n;
    for (int i = 0; i < c.n; ++i) {
      if (!c.values.empty()) {
        map->x[i] = c.values[rng() % c.values.size()];
      } else if (c.n < 10000) {
        map->x[i] = std::ldexp(std::uniform_real_distribution<float>(-1, 1)(rng), static_cast<int>(rng() % 200) - 100);
      } else {
        map->x[i] = static_cast<float>(rng() % 1000000) / 1000.0f;  // three decimals, some ties
      }
    }
    EXPECT_EQ(Order(*map, false), Order(*map, true)) << c.what;
  }
}

}  // namespace
}  // namespace kalvor::reference
