// The observed curve against kalvor itself: the graph data file that the
// real kalvor program writes for an actual-map run on the published maps,
// and the stage results computed directly.
#include "inference/curve.h"

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/io/format.h"
#include "analysis/run/load.h"
#include "analysis/stats/engine.h"
#include "common/text.h"
#include "tests/support/program_run.h"
#include "inference/map_input.h"
#include "inference/simulate.h"
#include "inference/test_support.h"

namespace kalvor::ktest {
namespace {

using testing_support::ScratchFolder;

TEST(ParseStatistic, Table) {
  struct Case {
    const char* text;
    bool ok;
    Statistic::Kind kind;
    int species;
  };
  const Case cases[] = {
      {"delta", true, Statistic::Kind::kDelta, 0}, {"mci", true, Statistic::Kind::kMci, 0},
      {"species:1", true, Statistic::Kind::kSpecies, 1}, {"species:100", true, Statistic::Kind::kSpecies, 100},
      {"combined", true, Statistic::Kind::kCombined, 0},
      {"species:101", true, Statistic::Kind::kSpecies, 101},  // a map beyond kalvor's limits may have it
      {"species:Quercus rubra", true, Statistic::Kind::kSpecies, 0},  // a name, looked up in the table
      {"species:2x", true, Statistic::Kind::kSpecies, 0},
      {"species:0", false, {}, 0}, {"species:", false, {}, 0}, {"species:99999999999", false, {}, 0},
      {"species:-1", false, {}, 0}, {"Delta", false, {}, 0}, {"", false, {}, 0},
      {"species:all", true, Statistic::Kind::kSpeciesSet, 0}, {"species:1,3", true, Statistic::Kind::kSpeciesSet, 0},
      {"species:Acer rubrum,3", true, Statistic::Kind::kSpeciesSet, 0},
      {"species:1,,3", false, {}, 0}, {"species:1,", false, {}, 0}, {"species:,1", false, {}, 0},
      {"species:1,0", false, {}, 0}, {"species:1,-2", false, {}, 0},
  };
  for (const Case& c : cases) {
    const std::optional<Statistic> s = ParseStatistic(c.text);
    ASSERT_EQ(s.has_value(), c.ok) << c.text;
    if (!s) continue;
    EXPECT_EQ(s->kind, c.kind) << c.text;
    EXPECT_EQ(s->species, c.species) << c.text;
    EXPECT_EQ(s->OptionText(), c.text);
  }
}

TEST(StageRadii, KalvorsStageLoopWithoutARectangle) {
  struct Case {
    double r;
    float sm, cr;
    std::size_t count;
  };
  const Case cases[] = {
      {1.0, 2.0f, 0.1f, 10},     // the sums of 0.1 pass 2 just before an eleventh stage
      {0.5, 0.1f, 0.0f, 1},      // no step: one stage at R, whatever SM is
      {0.5, 0.1f, -1.0f, 1},
      {0.3, 0.2f, 0.1f, 0},      // R above SM
      {0.2, 0.2f, 0.1f, 1},      // a stage at SM itself is run
      {0.001, 0.4f, 0.001f, 301},  // too many: one more than the limit shows it
  };
  for (const Case& c : cases) {
    const std::vector<double> radii = StageRadii(c.r, c.sm, c.cr);
    EXPECT_EQ(radii.size(), c.count) << c.r << " " << c.sm << " " << c.cr;
    if (radii.size() > 1) {
      EXPECT_EQ(radii[0], c.r);
      EXPECT_EQ(radii[1], c.r + static_cast<double>(c.cr));
    }
  }
}

struct KalvorRun {
  std::vector<std::string> mci, delta;                 // F14.4 fields of the summary rows
  std::vector<std::vector<std::string>> contribution;  // [species - 1][stage], F8.2 fields
};

// Runs the kalvor program on `map_file` for an actual-map analysis (IA 0)
// and reads its graph data file.
KalvorRun GraphDataOfKalvorRun(const ScratchFolder& folder, const std::string& map_file, int ifsub, int stages,
                               int nsp) {
  std::filesystem::copy_file(map_file, folder.Path("map.dat"), std::filesystem::copy_options::overwrite_existing);
  folder.Write("SAMP.ST$", "0 1 7 0.02 0.2 0.012\r\n" + std::to_string(ifsub) +
                               "\r\ncheck\r\nmap.dat\r\nrank.dat\r\ngraph.dat\r\nreport.txt\r\n");
  const suite::support::ProgramResult r = suite::support::RunProgram({KALVOR_PROGRAM, {}, folder.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string& graph = r.files.at("graph.dat");
  const std::vector<std::string_view> lines = suite::SplitLines(graph);
  KalvorRun run;
  for (int s = 0; s < stages; ++s) {
    run.mci.emplace_back(lines.at(s).substr(33, 14));
    run.delta.emplace_back(lines.at(s).substr(61, 14));
  }
  run.contribution.resize(nsp);
  // Chunks of 8 species: a species-number line, a row per stage, a blank line.
  std::size_t at = stages;
  for (int first = 1; first <= nsp; first += 8) {
    const int count = std::min(8, nsp - first + 1);
    ++at;
    for (int s = 0; s < stages; ++s, ++at)
      for (int k = 0; k < count; ++k) run.contribution[first - 1 + k].emplace_back(lines.at(at).substr(15 + 8 * k, 8));
    ++at;
  }
  return run;
}

// The stage radii of the published maps' parameter files: 0.02 to 0.2 by 0.012.
std::vector<double> PublishedRadii(const model::PointMap& map) {
  std::array<double, model::kMaxStages + 1> radii{};
  bool too_large = false;
  const int count = stats::StageRadii(0.02, 0.2f, 0.012f, map, radii, &too_large);
  EXPECT_FALSE(too_large);
  return std::vector<double>(radii.begin(), radii.begin() + count);
}

// A published map that ships with the sources, by name.
std::string PublishedMap(const std::string& name) { return name == "lansing" ? LANSING_MAP : AMACRINE_MAP; }

class ObservedCurveTest : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(ObservedCurveTest, EqualsKalvorsGraphDataAndTheDirectStageResults) {
  const auto [name, ifsub] = GetParam();
  const std::string map_file = PublishedMap(name);
  MapLoad load = LoadPointMap(map_file);
  ASSERT_EQ(load.error, "");
  const model::PointMap& map = *load.loaded.map;
  const std::vector<double> radii = PublishedRadii(map);
  ASSERT_EQ(radii.size(), 16u);
  // The stage loop without a rectangle gives the same radii.
  EXPECT_EQ(StageRadii(0.02, 0.2f, 0.012f), radii);

  ScratchFolder folder;
  const KalvorRun kalvor = GraphDataOfKalvorRun(folder, map_file, ifsub, static_cast<int>(radii.size()), map.nsp);

  std::vector<Statistic> statistics = {{Statistic::Kind::kDelta, 0}, {Statistic::Kind::kMci, 0}};
  for (int k = 1; k <= map.nsp; ++k) statistics.push_back({Statistic::Kind::kSpecies, k});

  // The direct computation: kalvor's rank order and stage statistics.
  std::vector<std::int16_t> idx(model::kMaxPlants);
  run::ComputeRankOrder(map, std::span<std::int16_t>(idx.data(), map.n));
  const stats::PassInput input{&map, load.loaded.dens.data(), idx.data(), ifsub};
  std::vector<stats::StageResult> direct(radii.size());
  stats::ComputeStages(input, radii, direct, nullptr);

  for (const Statistic& statistic : statistics) {
    SCOPED_TRACE(statistic.OptionText());
    SimulationPlan plan;
    plan.observed = &map;
    plan.dens = load.loaded.dens.data();
    plan.ifsub = ifsub;
    plan.radii = radii;
    plan.statistic = statistic;
    std::vector<double> curve(radii.size());
    // The program's own path for every statistic on the small map; on the
    // large one (slow under the sanitizers) for Delta MCI, the others taken
    // from the direct results by the same StageValue.
    if (map.n < 1000 || statistic.kind == Statistic::Kind::kDelta) {
      ASSERT_EQ(ObservedCurve(plan, curve), -1);
    } else {
      for (std::size_t s = 0; s < radii.size(); ++s) curve[s] = StageValue(direct[s], statistic);
    }
    for (std::size_t s = 0; s < radii.size(); ++s) {
      const stats::StageResult& r = direct[s];
      const float single = static_cast<float>(curve[s]);
      ASSERT_EQ(static_cast<double>(single), curve[s]) << "a curve value is a single-precision number";
      switch (statistic.kind) {
        case Statistic::Kind::kDelta:
          EXPECT_EQ(single, static_cast<float>(r.delta));
          EXPECT_EQ(io::FormatFixed(single, 14, 4), kalvor.delta[s]) << "stage " << s + 1;
          break;
        case Statistic::Kind::kMci:
          EXPECT_EQ(single, static_cast<float>(r.delta) + r.expected);
          EXPECT_EQ(io::FormatFixed(single, 14, 4), kalvor.mci[s]) << "stage " << s + 1;
          break;
        case Statistic::Kind::kSpecies:
          EXPECT_EQ(single, static_cast<float>(r.contribution[statistic.species]));
          EXPECT_EQ(io::FormatFixed(single, 8, 2), kalvor.contribution[statistic.species - 1][s]) << "stage " << s + 1;
          break;
        case Statistic::Kind::kCombined:
        case Statistic::Kind::kSpeciesSet:
          FAIL() << "a combined curve is made of the others";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PublishedMaps, ObservedCurveTest,
                         ::testing::Values(std::make_tuple("lansing", 1), std::make_tuple("amacrine", 1),
                                           std::make_tuple("amacrine", 0), std::make_tuple("amacrine", 2)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) + "_ifsub" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace kalvor::ktest
