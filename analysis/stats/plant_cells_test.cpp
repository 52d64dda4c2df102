// The plants the cells hand out around a square against a plain loop over
// every plant: none inside the square may be missed.
#include "analysis/stats/plant_cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace kalvor::stats {
namespace {

constexpr int kSpecies = 5;

// Species 1 spread out, 2 in a clump, 3 on a horizontal line, 4 a single
// plant, 5 none.
std::vector<GridPlant> Plants(std::mt19937& rng) {
  std::uniform_real_distribution<float> wide(0.0f, 100.0f), clump(40.0f, 42.0f);
  std::vector<GridPlant> plants;
  auto add = [&](float x, float y, int k) { plants.push_back({x, y, x, 0, k}); };
  for (int i = 0; i < 300; ++i) add(wide(rng), wide(rng), 1);
  for (int i = 0; i < 100; ++i) add(clump(rng), clump(rng), 2);
  for (int i = 0; i < 50; ++i) add(wide(rng), 20.0f, 3);
  add(70.0f, 30.0f, 4);
  std::shuffle(plants.begin(), plants.end(), rng);
  for (std::size_t i = 0; i < plants.size(); ++i) plants[i].plant = static_cast<std::int32_t>(i);
  return plants;
}

std::vector<Square> Squares(std::mt19937& rng) {
  std::uniform_real_distribution<float> centre(-10.0f, 110.0f);
  std::uniform_real_distribution<double> radius(0.0, 30.0);
  std::vector<Square> squares = {Square(41.0f, 41.0f, 0.5), Square(70.0f, 30.0f, 0.0), Square(50.0f, 20.0f, 1e-3)};
  for (int i = 0; i < 200; ++i) squares.emplace_back(centre(rng), centre(rng), radius(rng));
  return squares;
}

bool Inside(const Square& sq, const GridPlant& p) { return p.x >= sq.x1 && p.x <= sq.x2 && p.y >= sq.y1 && p.y <= sq.y2; }

TEST(SpeciesCells, TheCellsOfASquareHoldEveryPlantOfTheSpeciesInsideItAndNoOther) {
  std::mt19937 rng(3);
  const std::vector<GridPlant> plants = Plants(rng);
  const SpeciesCells cells(plants, kSpecies);
  for (int k = 1; k <= kSpecies; ++k) {
    const SpeciesCells::Species& sp = cells.species(k);
    const auto [begin, end] = cells.PlantsOf(sp);
    EXPECT_EQ(end - begin, std::count_if(plants.begin(), plants.end(), [&](const GridPlant& p) { return p.species == k; }));
    for (std::int32_t at = begin; at < end; ++at) EXPECT_EQ(plants[cells.plant()[at]].species, k);
  }
  for (const Square& sq : Squares(rng)) {
    for (int k = 1; k <= kSpecies; ++k) {
      const SpeciesCells::Species& sp = cells.species(k);
      std::multiset<std::int32_t> seen;
      // The block in two steps, an inner block first: each plant once.
      const Block b = sp.Cover(sq);
      const Block inner{b.x0 + 1, b.x1 - 1, b.y0 + 1, b.y1 - 1};
      cells.ForEachRun(sp, inner, Block{}, [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t at = from; at < to; ++at) seen.insert(cells.plant()[at]);
      });
      cells.ForEachRun(sp, b, inner, [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t at = from; at < to; ++at) seen.insert(cells.plant()[at]);
      });
      for (const GridPlant& p : plants) {
        if (p.species != k) continue;
        EXPECT_LE(seen.count(p.plant), 1u);
        if (!Inside(sq, p)) continue;
        EXPECT_FALSE(sp.Misses(sq)) << "species " << k;
        EXPECT_EQ(seen.count(p.plant), 1u) << "species " << k << " plant at " << p.x << "," << p.y;
      }
    }
  }
}

TEST(PlantGrid, VisitsEveryPlantInsideASquareAndStopsWhenAsked) {
  std::mt19937 rng(4);
  const std::vector<GridPlant> plants = Plants(rng);
  const PlantGrid grid(plants, 2.5);
  EXPECT_FALSE(grid.empty());
  EXPECT_TRUE(PlantGrid({}, 1.0).empty());
  for (const Square& sq : Squares(rng)) {
    std::set<std::int32_t> seen;
    grid.ForEachNear(sq, [&](const GridPlant& p) { return seen.insert(p.plant).second; });
    for (const GridPlant& p : plants) {
      if (Inside(sq, p)) {
        EXPECT_EQ(seen.count(p.plant), 1u) << p.x << "," << p.y;
      }
    }
    int visits = 0;
    grid.ForEachNear(sq, [&](const GridPlant&) { return ++visits < 2; });
    EXPECT_LE(visits, 2);
  }
}

}  // namespace
}  // namespace kalvor::stats
