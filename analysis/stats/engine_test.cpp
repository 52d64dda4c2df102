// The engine against the plain scan of every plot: on many maps, radii, modes
// and thread counts every value of every stage must be the same, bit for bit.
#include "analysis/stats/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/stats/workers.h"
#include "tests/reference/stage_reference.h"

namespace kalvor::stats {
namespace {

// A map with its densities and rank order, as the driver hands them over.
struct Pass {
  std::unique_ptr<model::PointMap> map = std::make_unique<model::PointMap>();
  std::array<double, kMaxSpecies + 1> dens{};
  std::vector<std::int16_t> idx;

  PassInput Input(std::int32_t ifsub) const { return {map.get(), dens.data(), idx.data(), ifsub}; }
};

struct Plant {
  int species;
  float x, y;
};

// Fills the map as the loader does: nsp counts the distinct identifiers, the
// densities are counts per unit area, the rank order is the exchange sort.
Pass MakePass(float xmin, float xmax, float ymin, float ymax, const std::vector<Plant>& plants) {
  Pass p;
  model::PointMap& m = *p.map;
  m.xmin = xmin, m.xmax = xmax, m.ymin = ymin, m.ymax = ymax;
  m.width = static_cast<float>(static_cast<double>(xmax) - xmin);
  m.height = static_cast<float>(static_cast<double>(ymax) - ymin);
  m.area = static_cast<float>(static_cast<double>(m.width) * m.height);
  m.n = static_cast<int>(plants.size());
  for (int i = 0; i < m.n; ++i) {
    m.isp[i] = static_cast<std::int8_t>(plants[i].species);
    m.x[i] = plants[i].x;
    m.y[i] = plants[i].y;
    if (m.ipr[plants[i].species] == 0) {
      m.ipr[plants[i].species] = 1;
      ++m.nsp;
    }
    ++m.nf[plants[i].species];
  }
  for (int k = 1; k <= m.nsp; ++k) p.dens[k] = static_cast<double>(m.nf[k]) / static_cast<double>(m.area);
  p.idx.resize(std::max(1, m.n));
  reference::ExchangeSortRankOrder(m, p.idx);
  return p;
}

// The radii of a pass: start, start + step, ... by repeated addition.
std::vector<double> Radii(double start, float step, int count) {
  std::vector<double> r;
  for (double radius = start; static_cast<int>(r.size()) < count; radius += static_cast<double>(step))
    r.push_back(radius);
  return r;
}

template <typename T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Names the first field of two stage results whose bits differ.
std::string FirstDifference(const StageResult& a, const StageResult& b) {
  std::ostringstream why;
  why.precision(17);
  auto field = [&](const char* name, const auto& x, const auto& y) {
    if (why.tellp() == 0 && !SameBits(x, y)) why << name << ": engine " << x << ", plain scan " << y;
  };
  field("radius", a.radius, b.radius);
  field("plot size", a.plot_size, b.plot_size);
  field("plots", a.plots, b.plots);
  field("zero plots", a.zero_plots, b.zero_plots);
  field("mci", a.mci, b.mci);
  field("expected", a.expected, b.expected);
  field("delta", a.delta, b.delta);
  field("variance", a.variance, b.variance);
  for (int k = 0; k <= kMaxSpecies; ++k) {
    const std::string s = " of species " + std::to_string(k);
    field(("presence" + s).c_str(), a.presence[k], b.presence[k]);
    field(("around" + s).c_str(), a.around[k], b.around[k]);
    field(("entropy" + s).c_str(), a.entropy[k], b.entropy[k]);
    field(("contribution" + s).c_str(), a.contribution[k], b.contribution[k]);
  }
  return why.str();
}

// The two ways of finding the first stages, each for every species, give
// the table the engine used (whichever way it took for each species).
void ExpectSameTableEitherWay(const PassInput& in, const std::vector<double>& radii, const std::string& what) {
  for (std::size_t s = 1; s < radii.size(); ++s)
    if (!(radii[s - 1] <= radii[s])) return;  // no table for all stages
  const ScanReach scan = ReachOfScan(in);
  StageTable cheapest, around, from_plants;
  BuildStageTable(in, scan, radii, nullptr, cheapest);
  BuildStageTable(in, scan, radii, nullptr, around, PresenceSearchWay::kAroundCentres);
  BuildStageTable(in, scan, radii, nullptr, from_plants, PresenceSearchWay::kFromPlants);
  EXPECT_TRUE(around.first == cheapest.first) << what << ", IFSUB " << in.ifsub << ": around the centres";
  EXPECT_TRUE(from_plants.first == cheapest.first) << what << ", IFSUB " << in.ifsub << ": from the plants";
}

// Runs the engine with no pool, one thread and several threads, and checks
// every stage against the plain scan. Returns the number of plots seen, so a
// case can make sure it tested something.
long ExpectSameAsPlainScan(const Pass& pass, const std::vector<double>& radii, const std::string& what) {
  long plots = 0;
  for (std::int32_t ifsub : {0, 1, 2}) {
    const PassInput in = pass.Input(ifsub);
    ExpectSameTableEitherWay(in, radii, what);
    std::vector<StageResult> plain(radii.size());
    for (std::size_t s = 0; s < radii.size(); ++s) reference::ComputeStageReference(in, radii[s], plain[s]);
    for (int threads : {0, 1, 4}) {
      std::unique_ptr<Workers> workers = threads > 0 ? std::make_unique<Workers>(threads) : nullptr;
      std::vector<StageResult> fast(radii.size());
      ComputeStages(in, radii, fast, workers.get());
      for (std::size_t s = 0; s < radii.size(); ++s) {
        const std::string diff = FirstDifference(fast[s], plain[s]);
        EXPECT_EQ(diff, "") << what << ", IFSUB " << ifsub << ", " << threads << " threads, stage " << s + 1
                            << " at radius " << radii[s];
        if (!diff.empty()) return plots;
        if (threads == 0) plots += plain[s].plots;
      }
    }
  }
  return plots;
}

float Uniform(std::mt19937& rng, float lo, float hi) {
  return std::uniform_real_distribution<float>(lo, hi)(rng);
}

std::vector<Plant> UniformPlants(std::mt19937& rng, int n, int species, float size) {
  std::vector<Plant> plants;
  for (int i = 0; i < n; ++i)
    plants.push_back({1 + static_cast<int>(rng() % species), Uniform(rng, 0, size), Uniform(rng, 0, size)});
  return plants;
}

// Groups of plants around random parents, each group mostly of one species;
// some offspring fall outside the rectangle.
std::vector<Plant> ClusteredPlants(std::mt19937& rng, int n, int species, float size) {
  std::vector<Plant> plants;
  std::normal_distribution<float> spread(0.0f, size / 30);
  while (static_cast<int>(plants.size()) < n) {
    const float px = Uniform(rng, 0, size), py = Uniform(rng, 0, size);
    const int main_species = 1 + static_cast<int>(rng() % species);
    for (int c = 0; c < 12 && static_cast<int>(plants.size()) < n; ++c) {
      const int k = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % species) : main_species;
      plants.push_back({k, px + spread(rng), py + spread(rng)});
    }
  }
  return plants;
}

// Plants on a unit lattice: many pairs at distances 1, sqrt 2, 2, 5 (3-4-5).
std::vector<Plant> LatticePlants(int side, int species) {
  std::vector<Plant> plants;
  for (int gx = 0; gx <= side; ++gx)
    for (int gy = 0; gy <= side; ++gy)
      plants.push_back({1 + (gx * 7 + gy * 3) % species, static_cast<float>(gx), static_cast<float>(gy)});
  return plants;
}

TEST(PassEngine, SameAsPlainScanOnRandomMaps) {
  struct Case {
    const char* kind;
    int n, species;
    float size;
    double r;
    float cr;
    int stages;
  };
  const Case cases[] = {
      {"uniform", 300, 4, 20.0f, 0.25, 0.25f, 24},
      {"uniform", 250, 12, 50.0f, 0.5, 0.7f, 20},
      {"uniform, many species", 200, 60, 10.0f, 0.1, 0.2f, 16},
      {"clustered", 300, 6, 30.0f, 0.1, 0.3f, 30},
      {"clustered", 220, 20, 100.0f, 1.0, 1.5f, 18},
      {"one species", 150, 1, 10.0f, 0.2, 0.2f, 15},
  };
  std::mt19937 rng(20240607);
  for (const Case& c : cases) {
    for (int map = 0; map < 3; ++map) {
      const std::vector<Plant> plants = std::string(c.kind).starts_with("clustered")
                                            ? ClusteredPlants(rng, c.n, c.species, c.size)
                                            : UniformPlants(rng, c.n, c.species, c.size);
      const Pass pass = MakePass(0, c.size, 0, c.size, plants);
      const long plots = ExpectSameAsPlainScan(pass, Radii(c.r, c.cr, c.stages), c.kind);
      EXPECT_GT(plots, 0) << c.kind;
    }
  }
}

TEST(PassEngine, SameAsPlainScanWhenRadiiLandOnDistances) {
  // Lattice distances are exact: radius 5 meets the 3-4-5 pairs exactly.
  {
    const Pass pass = MakePass(-1, 13, -1, 13, LatticePlants(12, 5));
    ExpectSameAsPlainScan(pass, {0.5, 1.0, 1.0, std::sqrt(2.0), 2.0, 2.5, 3.0, 4.0, 5.0, 5.0, 6.0}, "lattice");
    ExpectSameAsPlainScan(pass, Radii(0.0, 0.5f, 13), "lattice from radius 0");
  }
  // Radii at the rounded distances of random pairs and one step to either
  // side, and at distances that only just miss the square bounds.
  std::mt19937 rng(7);
  for (int map = 0; map < 4; ++map) {
    const std::vector<Plant> plants = UniformPlants(rng, 200, 5, 10.0f);
    const Pass pass = MakePass(0, 10, 0, 10, plants);
    std::vector<double> radii;
    for (int pair = 0; pair < 6; ++pair) {
      const Plant& a = plants[rng() % plants.size()];
      const Plant& b = plants[rng() % plants.size()];
      const double dy = static_cast<double>(a.y) - b.y, dx = static_cast<double>(a.x) - b.x;
      const double d = static_cast<float>(std::sqrt(dy * dy + dx * dx));
      if (d > 4.0) continue;
      radii.insert(radii.end(), {std::nextafter(d, 0.0), d, std::nextafter(d, 10.0)});
      radii.push_back(std::fabs(static_cast<double>(a.x) - b.x));
    }
    std::sort(radii.begin(), radii.end());
    ExpectSameAsPlainScan(pass, radii, "radii on pair distances");
  }
}

TEST(PassEngine, SameAsPlainScanWithDuplicatesBordersAndPlantsOutside) {
  std::mt19937 rng(99);
  std::vector<Plant> plants;
  for (int i = 0; i < 60; ++i) {
    const Plant p{1 + static_cast<int>(rng() % 3), Uniform(rng, 0, 10), Uniform(rng, 0, 10)};
    plants.push_back(p);
    plants.push_back({p.species, p.x, p.y});                      // same place, same species
    plants.push_back({1 + (p.species % 3), p.x, p.y});            // same place, other species
  }
  for (float t : {0.0f, 2.5f, 5.0f, 10.0f}) {                     // on the border and its corners
    plants.push_back({1, t, 0.0f});
    plants.push_back({2, 10.0f, t});
    plants.push_back({3, 0.0f, t});
    plants.push_back({1, t, 10.0f});
  }
  plants.push_back({2, -0.5f, 5.0f});                             // outside: neighbours only
  plants.push_back({3, 5.0f, 10.25f});
  const Pass pass = MakePass(0, 10, 0, 10, plants);
  ExpectSameAsPlainScan(pass, Radii(0.0, 0.25f, 20), "duplicates and borders");
  ExpectSameAsPlainScan(pass, {2.5, 2.5, 4.999999, 5.0}, "circles touching the border");
}

TEST(PassEngine, SameAsPlainScanWithGapsInSpeciesIdentifiers) {
  std::mt19937 rng(3);
  struct Case {
    const char* what;
    std::vector<int> ids;  // identifiers used; nsp is their count
  };
  const Case cases[] = {
      {"identifier above nsp", {1, 2, 7}},   // species 7 is never part of a combination
      {"missing identifier", {1, 3, 4}},     // species 2 has density 0
      {"only high identifiers", {40, 99}},   // nsp 2, both species 1 and 2 empty
  };
  for (const Case& c : cases) {
    std::vector<Plant> plants;
    for (int i = 0; i < 240; ++i)
      plants.push_back({c.ids[rng() % c.ids.size()], Uniform(rng, 0, 12), Uniform(rng, 0, 12)});
    const Pass pass = MakePass(0, 12, 0, 12, plants);
    ExpectSameAsPlainScan(pass, Radii(0.3, 0.4f, 12), c.what);
  }
}

TEST(PassEngine, SameAsPlainScanForAnyRankOrder) {
  // The scan stops at the first plant beyond the square in whatever order
  // it is given; the engine follows the order it gets, not the sorted one.
  std::mt19937 rng(11);
  std::vector<Plant> plants = UniformPlants(rng, 180, 4, 10.0f);
  plants[17].x = std::numeric_limits<float>::quiet_NaN();
  plants[40].y = std::numeric_limits<float>::quiet_NaN();
  plants[41].x = std::numeric_limits<float>::infinity();
  Pass pass = MakePass(0, 10, 0, 10, plants);
  ExpectSameAsPlainScan(pass, Radii(0.5, 0.5f, 8), "sorted order with NaN and infinite positions");

  std::shuffle(pass.idx.begin(), pass.idx.end(), rng);
  ExpectSameAsPlainScan(pass, Radii(0.5, 0.5f, 8), "shuffled order");

  pass.idx[5] = pass.idx[100];  // one plant listed twice, one left out
  ExpectSameAsPlainScan(pass, Radii(0.5, 0.5f, 8), "order listing a plant twice");

  // Sorted but for a few plants out of place: most plants count wherever
  // they lie, the scan stops early for the plants after a misplaced one.
  Pass mostly = MakePass(0, 10, 0, 10, UniformPlants(rng, 300, 5, 10.0f));
  std::swap(mostly.idx[40], mostly.idx[160]);
  std::swap(mostly.idx[200], mostly.idx[203]);
  ExpectSameAsPlainScan(mostly, Radii(0.25, 0.5f, 10), "order with a few plants out of place");
}

TEST(PassEngine, SameAsPlainScanWhereDistanceAndSquareDisagree) {
  // The distance is rounded to single precision and so are the bounds of
  // the square, each its own way: a plant can be within the radius by its
  // rounded distance and still outside the square (and the other way
  // round), so it counts only from a later stage. Centres on a row, each
  // with a neighbour just beyond an edge of its square at radius 1.
  const float tiny = 0x1p-25f;  // 1 + tiny rounds to 1 in single precision
  std::vector<Plant> plants;
  for (int c = 0; c < 6; ++c) {
    const float x = 4.0f + 4.0f * c, y = 4.0f;
    plants.push_back({1, x, y});
    const int k = 2 + c % 3;
    switch (c % 4) {
      case 0: plants.push_back({k, x - 1.0f - tiny * x, y}); break;  // left
      case 1: plants.push_back({k, x, y - 1.0f - tiny * y}); break;  // below
      case 2: plants.push_back({k, x + 1.0f + tiny * x, y}); break;  // right
      case 3: plants.push_back({k, x, y + 1.0f + tiny * y}); break;  // above
    }
  }
  // A centre at 1 and a neighbour at -2^-25: distance 1 + 2^-25, rounded
  // to 1; the square's left edge 1 - 1 = 0 leaves the neighbour out.
  plants.push_back({1, 1.0f, 12.0f});
  plants.push_back({2, -tiny, 12.0f});
  plants.push_back({1, 12.0f, 1.0f});
  plants.push_back({3, 12.0f, -tiny});
  // The same beside a farther neighbour of the same species that counts at
  // once: distance 1.00000005 (rounded to 1), well inside the square.
  plants.push_back({1, 1.0f, 1.0f});
  plants.push_back({2, -tiny, 1.0f});
  plants.push_back({2, 0x1.99999ap-2f, 0x1.99999p-3f});
  const Pass pass = MakePass(-2, 30, -2, 30, plants);
  ExpectSameAsPlainScan(pass, {0.5, 1.0, 1.0 + 0x1p-24, 1.5, 2.0}, "distance and square disagree");
  ExpectSameAsPlainScan(pass, {1.0, 1.0, 1.0, 1.0 + 0x1p-20}, "distance and square disagree, repeated radius");
}

TEST(PassEngine, SameAsPlainScanOnLargerMaps) {
  // Enough plants for many groups of near centres searched together: a
  // common species everywhere, groups of others, and rare species present
  // in one corner only (absent from most plots at every radius).
  std::mt19937 rng(2027);
  std::vector<Plant> plants = ClusteredPlants(rng, 1500, 12, 200.0f);
  for (Plant& p : UniformPlants(rng, 400, 1, 200.0f)) plants.push_back(p);
  for (int i = 0; i < 30; ++i) plants.push_back({13 + i % 3, Uniform(rng, 0, 20), Uniform(rng, 0, 20)});
  const Pass pass = MakePass(0, 200, 0, 200, plants);
  EXPECT_GT(ExpectSameAsPlainScan(pass, Radii(1.0, 2.0f, 16), "larger clustered map"), 0);
  EXPECT_GT(ExpectSameAsPlainScan(pass, Radii(0.2, 0.3f, 40), "larger clustered map, many stages"), 0);
  // Sparse species and radius steps wider than the spacing of their plants:
  // the first stage of a plot is often decided by plants well beyond the
  // radius searched first.
  const Pass sparse = MakePass(0, 100, 0, 100, UniformPlants(rng, 1200, 40, 100.0f));
  EXPECT_GT(ExpectSameAsPlainScan(sparse, Radii(0.5, 3.0f, 14), "sparse species, wide steps"), 0);
}

TEST(PassEngine, SameAsPlainScanForRadiiOutOfOrderAndOddRadii) {
  std::mt19937 rng(5);
  const Pass pass = MakePass(0, 10, 0, 10, UniformPlants(rng, 150, 3, 10.0f));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<double>> lists = {
      {2.0, 1.0, 3.0, 0.5},         // decreasing steps: each stage on its own
      {1.0, 1.0, 1.0},              // repeated
      {-1.0, -0.5, 0.0, 0.5, 1.0},  // negative radii have centres but empty plots
      {-1.0},                       // only negative radii: no distance is within any stage
      {-0.5, -0.25},
      {-0.0, 0.0},                  // both zeros: duplicates only
      {nan},
      {1.0, nan, 2.0},
      {},
  };
  for (const auto& radii : lists) ExpectSameAsPlainScan(pass, radii, "odd radii");
}

TEST(PassEngine, SameAsPlainScanOnTinyMaps) {
  ExpectSameAsPlainScan(MakePass(0, 10, 0, 10, {}), {1.0, 2.0}, "no plant");
  ExpectSameAsPlainScan(MakePass(0, 10, 0, 10, {{1, 5, 5}}), {1.0, 2.0}, "one plant");
  ExpectSameAsPlainScan(MakePass(0, 10, 0, 10, {{1, 5, 5}, {2, 5, 5}}), {0.0, 1.0}, "two plants in one place");
  ExpectSameAsPlainScan(MakePass(0, 10, 0, 10, {{1, 5, 5}, {1, 8, 9}}), {4.0, 5.0, 6.0}, "a 3-4-5 pair");
  ExpectSameAsPlainScan(MakePass(0, 10, 0, 10, {{1, 5, 5}, {2, 8, 5}, {3, 5, 2}, {4, 2, 5}, {5, 5, 8}}),
                        {2.5, 3.0, 4.0}, "neighbours on the edges of the square");
}

}  // namespace
}  // namespace kalvor::stats
