// The plot centres in their cells against plain loops over every plant.
#include "analysis/stats/centre_cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace kalvor::stats {
namespace {

struct Centres {
  std::unique_ptr<model::PointMap> map = std::make_unique<model::PointMap>();
  std::vector<std::uint16_t> stages;  // per plant, 0: not a centre
};

// Plants spread out or all on one vertical line; about a third no centre.
Centres Make(std::mt19937& rng, int n, bool on_a_line) {
  Centres c;
  model::PointMap& m = *c.map;
  m.xmin = m.ymin = 0.0f, m.xmax = m.ymax = 100.0f;
  m.n = n, m.nsp = 3;
  std::uniform_real_distribution<float> u(0.0f, 100.0f);
  std::uniform_int_distribution<int> stages(0, 2), species(1, 3);
  for (int i = 0; i < n; ++i) {
    m.x[i] = on_a_line ? 25.0f : u(rng), m.y[i] = u(rng);
    m.isp[i] = static_cast<std::int8_t>(species(rng));
    c.stages.push_back(static_cast<std::uint16_t>(stages(rng)));
  }
  return c;
}

TEST(CentreCells, SpatialOrderListsEveryCentreOnceAndRowsFindEveryCentreInABox) {
  std::mt19937 rng(21);
  for (const auto& [n, on_a_line] : {std::pair{0, false}, {1, false}, {7, false}, {500, false}, {300, true}}) {
    const Centres c = Make(rng, n, on_a_line);
    const model::PointMap& m = *c.map;
    std::vector<std::int32_t> centres;
    for (int i = 0; i < n; ++i)
      if (c.stages[i] != 0) centres.push_back(i);

    std::vector<std::int32_t> order = SpatialOrder(m, c.stages);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, centres) << n << " plants";

    const CentreRows rows(m, c.stages);
    ASSERT_EQ(rows.count(), static_cast<std::int32_t>(centres.size()));
    EXPECT_EQ(rows.padded() % kLanes, 0u);
    for (std::int32_t at = 0; at < rows.count(); ++at) {
      const std::int32_t i = rows.plant(at);
      EXPECT_EQ(rows.slot(i), at);
      EXPECT_EQ(rows.x()[at], m.x[i]);
      EXPECT_EQ(rows.last()[at], c.stages[i]);
      EXPECT_EQ(rows.own()[at], m.isp[i]);
    }
    for (std::size_t at = static_cast<std::size_t>(rows.count()); at < rows.padded(); ++at) {
      EXPECT_TRUE(std::isinf(rows.x()[at]));
      EXPECT_EQ(rows.last()[at], 0);
    }
    std::uniform_real_distribution<double> corner(-5.0, 105.0);
    for (int box = 0; box < 100; ++box) {
      double x0 = corner(rng), x1 = corner(rng), y0 = corner(rng), y1 = corner(rng);
      if (x1 < x0) std::swap(x0, x1);
      if (y1 < y0) std::swap(y0, y1);
      std::set<std::int32_t> seen;
      rows.ForEachRun(x0, x1, y0, y1, [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t at = from; at < to; ++at) EXPECT_TRUE(seen.insert(rows.plant(at)).second);
      });
      for (const std::int32_t i : centres) {
        if (m.x[i] >= x0 && m.x[i] <= x1 && m.y[i] >= y0 && m.y[i] <= y1) {
          EXPECT_EQ(seen.count(i), 1u) << i;
        }
      }
      EXPECT_GE(rows.VectorsNear(x0, x1, y0, y1) * kLanes + kLanes, static_cast<std::int64_t>(seen.size()));
    }
  }
}

}  // namespace
}  // namespace kalvor::stats
