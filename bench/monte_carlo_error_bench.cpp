// Study of kalvor-test's Monte Carlo error and of the extreme rank test's
// verdict, on small maps drawn from each null model by a generator of its
// own (std::mt19937_64, sharing no code with the simulator).
//
// 1. The printed error against the spread over seeds. For each null model
//    (csr, labels, torus) two fixed maps drawn from it and one far from it
//    (small p, often at the floor), each tested with 50 seeds at
//    N = 99 and N = 999 by every test: the standard deviation of p over the
//    seeds divided by the mean printed standard error. The error holds
//    where the ratio lies within 0.7-1.4. Runs at the floor (no simulated
//    curve as extreme) print no error; they are counted, and the ratio is
//    taken over the others.
// 2. The extreme rank test at N = 99 under each null: over 300 maps the
//    share rejected, not rejected and undecided (its p-interval spans 0.05),
//    and the share whose liberal end is at most 0.05.
//
//   monte_carlo_error_bench [--quick | --seeds S]
//
// --quick: 10 seeds, N = 99 only, 60 maps (a smoke test of the harness).
// --seeds S: S seeds instead of 50, to tell the error's bias from the noise
// of the spread (known to about 1 / sqrt(2 (S - 1))).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/run/load.h"
#include "inference/global_envelope.h"
#include "tools/ktest/options.h"
#include "inference/simulate.h"

namespace {

using namespace kalvor;
using namespace kalvor::ktest;

class MapMaker {
 public:
  explicit MapMaker(std::uint64_t seed) : random_(seed) {}

  // 100 plants in 3 species on the unit square for which `model` holds.
  std::unique_ptr<model::PointMap> Make(NullModel::Kind model) {
    auto m = std::make_unique<model::PointMap>();
    m->xmax = m->ymax = 1.0f;
    m->width = m->height = 1.0f;
    m->area = 1.0f;
    switch (model) {
      case NullModel::kCsr:  // every plant independent and uniform
        Uniform(*m, 1, 40), Uniform(*m, 2, 30), Uniform(*m, 3, 30);
        break;
      case NullModel::kLabels: {  // clustered positions, labels permuted at random
        Clustered(*m, 1, 100);
        std::vector<int> labels(100, 3);
        std::fill(labels.begin(), labels.begin() + 70, 2);
        std::fill(labels.begin(), labels.begin() + 40, 1);
        std::shuffle(labels.begin(), labels.end(), random_);
        m->nf = {};
        m->ipr = {};
        m->nsp = 0;
        for (int i = 0; i < m->n; ++i) {
          m->isp[i] = static_cast<std::int8_t>(labels[i]);
          if (m->nf[labels[i]]++ == 0) ++m->nsp, m->ipr[labels[i]] = 1;
        }
        break;
      }
      case NullModel::kTorus:  // independent species, one clustered on the torus
        Clustered(*m, 1, 40), Uniform(*m, 2, 30), Uniform(*m, 3, 30);
        break;
    }
    return m;
  }

  // A map that departs from every null model: species 2 grows near the
  // clustered plants of species 1 (within 0.05), species 3 apart.
  std::unique_ptr<model::PointMap> Departing() {
    auto m = std::make_unique<model::PointMap>();
    m->xmax = m->ymax = 1.0f;
    m->width = m->height = 1.0f;
    m->area = 1.0f;
    Clustered(*m, 1, 40);
    for (int i = 0; i < 30; ++i) {
      const int near = static_cast<int>(Unit() * 40) % 40;
      auto wrap = [](double v) { return v - std::floor(v); };
      Add(*m, 2, wrap(m->x[near] + (Unit() * 2 - 1) * 0.05), wrap(m->y[near] + (Unit() * 2 - 1) * 0.05));
    }
    Uniform(*m, 3, 30);
    return m;
  }

 private:
  double Unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }

  void Add(model::PointMap& m, int species, double x, double y) {
    m.x[m.n] = static_cast<float>(x);
    m.y[m.n] = static_cast<float>(y);
    m.isp[m.n] = static_cast<std::int8_t>(species);
    ++m.n;
    if (m.nf[species]++ == 0) ++m.nsp, m.ipr[species] = 1;
  }

  void Uniform(model::PointMap& m, int species, int plants) {
    for (int i = 0; i < plants; ++i) Add(m, species, Unit(), Unit());
  }

  // Around 6 parents, within 0.08 in each direction, wrapped on the unit
  // torus so that every shift leaves the law unchanged.
  void Clustered(model::PointMap& m, int species, int plants) {
    std::array<double, 12> parents{};
    for (double& v : parents) v = Unit();
    auto wrap = [](double v) { return v - std::floor(v); };
    for (int i = 0; i < plants; ++i) {
      const int p = static_cast<int>(Unit() * 6) % 6;
      Add(m, species, wrap(parents[2 * p] + (Unit() * 2 - 1) * 0.08), wrap(parents[2 * p + 1] + (Unit() * 2 - 1) * 0.08));
    }
  }

  std::mt19937_64 random_;
};

CurveSet Curves(const model::PointMap& map, NullModel model, int nsim, std::uint64_t seed) {
  std::array<double, model::kMaxSpecies + 1> dens{};
  run::ComputeDensities(map, dens);
  SimulationPlan plan;
  plan.observed = &map;
  plan.dens = dens.data();
  static const std::vector<double> radii = {0.04, 0.06, 0.08, 0.1, 0.12, 0.14};
  plan.radii = radii;
  plan.null_model = model;
  plan.seed = seed;
  plan.threads = std::min(AvailableCores(), 4);
  CurveSet set(plan.points(), nsim);
  ObservedCurve(plan, set.curve(0));
  SimulateCurves(plan, set, nullptr);
  return set;
}

const NullModel::Kind kModels[] = {NullModel::kCsr, NullModel::kLabels, NullModel::kTorus};

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int seeds = quick ? 10 : argc > 2 && std::strcmp(argv[1], "--seeds") == 0 ? std::max(3, std::atoi(argv[2])) : 50;
  const std::vector<int> sizes = quick ? std::vector<int>{99} : std::vector<int>{99, 999};
  constexpr double kAlpha = 0.05;

  std::printf("Monte Carlo error of kalvor-test: sd of p over %d seeds / mean printed error; holds in 0.7-1.4\n",
              seeds);
  std::printf("%-7s %-4s %5s %-5s %8s %8s %8s %6s %6s\n", "null", "map", "N", "test", "mean p", "sd p", "mean se",
              "ratio", "floor");
  int outside = 0, rows = 0, floor_with_error = 0;
  for (NullModel::Kind kind : kModels) {
    MapMaker maker(1000 + static_cast<std::uint64_t>(kind));
    for (int map_number = 1; map_number <= 3; ++map_number) {
      // Maps 1 and 2 from the null model, map 3 far from it (p near the floor).
      const auto map = map_number < 3 ? maker.Make(kind) : maker.Departing();
      for (int nsim : sizes) {
        std::vector<std::vector<GlobalTest>> runs(std::size(kAllTests));
        for (int seed = 1; seed <= seeds; ++seed) {
          const CurveSet set = Curves(*map, NullModel(kind), nsim, static_cast<std::uint64_t>(seed));
          for (TestKind test : kAllTests)
            runs[static_cast<std::size_t>(test)].push_back(RunTest(test, set, kAlpha, Alternative::kTwoSided));
        }
        for (TestKind test : kAllTests) {
          double mean = 0, mean_se = 0;
          int floors = 0, errors = 0;
          for (const GlobalTest& t : runs[static_cast<std::size_t>(test)]) {
            mean += t.p / seeds;
            if (t.at_floor()) {
              ++floors;
              floor_with_error += std::isnan(t.standard_error) ? 0 : 1;
            } else {
              mean_se += t.standard_error, ++errors;
            }
          }
          mean_se = errors > 0 ? mean_se / errors : std::nan("");
          double var = 0;
          for (const GlobalTest& t : runs[static_cast<std::size_t>(test)]) var += (t.p - mean) * (t.p - mean);
          const double sd = std::sqrt(var / (seeds - 1));
          const double ratio = sd / mean_se;
          const bool holds = ratio >= 0.7 && ratio <= 1.4;
          if (map_number < 3) ++rows, outside += holds ? 0 : 1;
          std::printf("%-7s %-4d %5d %-5s %8.4f %8.4f %8.4f %6.2f %6d%s\n", std::string(NullModelName(kind)).c_str(),
                      map_number, nsim, std::string(TestKey(test)).c_str(), mean, sd, mean_se, ratio, floors,
                      holds ? "" : "  outside");
        }
      }
    }
  }
  std::printf("maps 1 and 2: %d of %d ratios within 0.7-1.4; %d runs at the floor printed an error\n",
              rows - outside, rows, floor_with_error);

  const int maps = quick ? 60 : 300;
  std::printf("\nExtreme rank test at N = 99, level 0.05, over %d maps under each null model\n", maps);
  std::printf("%-7s %9s %13s %10s %16s %16s\n", "null", "rejected", "not rejected", "undecided", "liberal <= 0.05",
              "ERL rejected");
  for (NullModel::Kind kind : kModels) {
    MapMaker maker(5000 + static_cast<std::uint64_t>(kind));
    int rejected = 0, kept = 0, undecided = 0, liberal = 0, erl = 0;
    for (int m = 1; m <= maps; ++m) {
      const auto map = maker.Make(kind);
      const CurveSet set = Curves(*map, NullModel(kind), 99, 7000 + static_cast<std::uint64_t>(m));
      const GlobalTest t = RunTest(TestKind::kRank, set, kAlpha, Alternative::kTwoSided);
      switch (Decide(t, kAlpha)) {
        case Decision::kRejected: ++rejected; break;
        case Decision::kNotRejected: ++kept; break;
        case Decision::kUndecided: ++undecided; break;
      }
      liberal += t.p_low <= kAlpha ? 1 : 0;
      erl += RunTest(TestKind::kErl, set, kAlpha, Alternative::kTwoSided).p <= kAlpha ? 1 : 0;
    }
    auto share = [&](int n) { return static_cast<double>(n) / maps; };
    std::printf("%-7s %9.3f %13.3f %10.3f %16.3f %16.3f\n", std::string(NullModelName(kind)).c_str(), share(rejected),
                share(kept), share(undecided), share(liberal), share(erl));
  }
  return 0;
}
