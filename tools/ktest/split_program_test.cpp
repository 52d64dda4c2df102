// kalvor-test on tables of plants, maps beyond kalvor's limits and polygon
// windows, and runs split over processes and merged, driven from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"
#include "inference/digest.h"

namespace kalvor::ktest {
namespace {

using suite::support::ProgramResult;
using suite::support::RunProgram;
using suite::support::ScratchFolder;

ProgramResult KalvorTest(const ScratchFolder& folder, std::vector<std::string> args) {
  return RunProgram({KALVOR_TEST_PROGRAM, std::move(args), folder.path()});
}

std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// A table beyond kalvor's limits: 16,000 plants of 120 species, clustered,
// on 0..400 x 0..100; some names hold a comma or a quote.
std::string LargeTable() {
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string t = "easting;northing;taxon\n";
  std::vector<std::pair<double, double>> parents;
  for (int k = 0; k < 120; ++k) parents.push_back({400 * u(random), 100 * u(random)});
  char line[128];
  for (int i = 0; i < 16000; ++i) {
    const int k = static_cast<int>(std::floor(120 * std::pow(u(random), 2.0)));
    const double x = std::clamp(parents[k].first + 30 * (u(random) - 0.5), 0.0, 400.0);
    const double y = std::clamp(parents[k].second + 30 * (u(random) - 0.5), 0.0, 100.0);
    const std::string name = k == 3 ? "\"Acer, rubrum\"" : k == 5 ? "\"the \"\"big\"\" one\"" : "sp" + std::to_string(k);
    std::snprintf(line, sizeof line, "%.2f;%.2f;", x, y);
    t += line + name + "\n";
  }
  return t;
}

// The table and the radii; the window follows.
// Stems recorded to the centimetre: a few stand where another stands.
const std::vector<std::string> kLarge = {"large.csv", "-d",     ";", "--x",   "easting", "--y", "northing",
                                         "--species", "taxon", "--radius", "1", "--max", "6",  "--step", "1",
                                         "--duplicates", "keep"};
const std::vector<std::string> kLargeOptions = With(kLarge, {"--window", "0,400,0,100"});

class SplitProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(AMACRINE_DIR "/map.dat", folder_.Path("map.dat"));
    std::filesystem::copy_file(AMACRINE_DIR "/points.csv", folder_.Path("points.csv"));
    folder_.Write("large.csv", LargeTable());
    folder_.Write("pond.wkt", "POLYGON ((0 0, 400 0, 400 100, 0 100, 0 0), (150 30, 210 30, 210 70, 150 70, 150 30))\n");
    // Ten plants of two species near the centre: at the larger radius some
    // simulated maps have no plot with a nonzero probability.
    std::string few = "0 1 0 1\n";
    for (int i = 0; i < 10; ++i)
      few += std::to_string(1 + i % 2) + " " + std::to_string(0.5 + 0.004 * i) + " " + std::to_string(0.5 - 0.003 * i) + "\n";
    folder_.Write("few.dat", few);
  }
  // What a run leaves: its standard output and the files it names.
  std::string Outputs(const ProgramResult& r, const std::vector<std::string>& files) {
    std::string all = r.out;
    for (const std::string& f : files) all += "\f" + (r.files.count(f) ? r.files.at(f) : std::string("(none)"));
    return all;
  }
  ScratchFolder folder_;
};

// Every slice computed by a process of its own, merged in another order:
// the same bytes as the whole run in one process.
TEST_F(SplitProgramTest, MergedPartsGiveTheBytesOfOneProcess) {
  struct Run {
    std::vector<std::string> args;
    std::vector<std::string> files;
    int slices;
    int status = 0;
  };
  const std::vector<std::string> amacrine = {"map.dat", "--radius", "0.05", "--max", "0.2", "--step", "0.05"};
  const std::vector<std::string> few = {"few.dat", "--radius", "0.1", "--max", "0.46", "--step", "0.35", "--nsim", "39"};
  const Run runs[] = {
      // Simulated maps with an undefined stage, dropped or stopping the run.
      {With(few, {"-o", "t.csv", "--curves", "c.csv"}), {"t.csv", "c.csv"}, 4},
      {With(few, {"--undefined", "stop", "--curves", "c.csv"}), {"c.csv"}, 4, 1},
      {With(amacrine, {"--null", "torus", "--nsim", "39", "--seed", "7", "-o", "t.csv", "--curves", "c.csv", "--graph",
                       "g.env"}),
       {"t.csv", "c.csv", "g.env"}, 4},
      {With(kLargeOptions, {"--nsim", "39", "--seed", "3", "--statistic", "combined", "--test", "mad", "-o", "t.csv",
                            "--curves", "c.csv"}),
       {"t.csv", "c.csv"}, 3},
      {With(kLarge, {"--window-file", "pond.wkt", "--drop-outside", "--null", "labels", "--nsim", "39",
                            "--statistic", "species:Acer, rubrum", "-o", "t.csv", "--graph", "g.env"}),
       {"t.csv", "g.env"}, 5},
      // The fits made alike in every process, in a rectangle and in a polygon window.
      {With(amacrine, {"--null", "thomas", "--nsim", "39", "-o", "t.csv", "--fits", "f.tsv"}), {"t.csv", "f.tsv"}, 3},
      {With(kLarge, {"--window-file", "pond.wkt", "--drop-outside", "--null", "thomas", "--nsim", "39", "--fits",
                     "f.tsv", "--curves", "c.csv"}),
       {"f.tsv", "c.csv"}, 2},
      // Each part carries the second stage of its simulations.
      {With(amacrine, {"--null", "thomas", "--nsim", "39", "--composite", "19", "--graph", "g.env"}), {"g.env"}, 3},
      // The inhomogeneous and the focal fits, their second stage and the corrected p in -o; on
      // the large-map path on the table's grid.
      {With(amacrine, {"--null", "thomas,hpp:0.1", "--nsim", "39", "--composite", "4", "-o", "t.csv", "--fits",
                       "f.tsv"}),
       {"t.csv", "f.tsv"}, 3},
      {With(amacrine, {"--null", "focal:2,thomas", "--nsim", "39", "--composite", "9", "-o", "t.csv", "--fits",
                       "f.tsv"}),
       {"t.csv", "f.tsv"}, 2},
      {With(kLargeOptions, {"--null", "thomas,hpp:8", "--nsim", "39", "-o", "t.csv", "--fits", "f.tsv"}),
       {"t.csv", "f.tsv"}, 2},
      {With(kLarge, {"--window-file", "pond.wkt", "--drop-outside", "--null", "focal:Acer, rubrum,thomas", "--nsim",
                     "39", "--statistic", "species:Acer, rubrum", "--curves", "c.csv", "--fits", "f.tsv"}),
       {"c.csv", "f.tsv"}, 2},
      // The kernel and focal models, on kalvor's map and in the polygon.
      {With(amacrine, {"--null", "hpp:auto", "--nsim", "39", "--curves", "c.csv", "--intensity", "i.txt"}),
       {"c.csv", "i.txt"}, 3},
      {With(amacrine, {"--null", "focal:2,hpp:0.1", "--nsim", "39", "--statistic", "species:2", "-o", "t.csv"}),
       {"t.csv"}, 2},
      {With(kLarge, {"--window-file", "pond.wkt", "--drop-outside", "--null", "hpp:8", "--nsim", "39", "--curves",
                     "c.csv", "--intensity", "i.txt"}),
       {"c.csv", "i.txt"}, 3},
      {With(kLarge, {"--window-file", "pond.wkt", "--drop-outside", "--null", "focal:Acer, rubrum,hpp:auto", "--nsim",
                     "39", "--statistic", "species:Acer, rubrum", "-o", "t.csv"}),
       {"t.csv"}, 4},
      // Every species at once, named species (with a comma, a quote) and rare ones.
      {With(kLargeOptions, {"--nsim", "39", "--statistic", "species:all", "--min-tested", "60", "--species-table",
                            "s.csv", "--departures", "d.csv", "--local", "l.csv", "--local-radii", "5,2",
                            "--fdr-envelope", "atse"}),
       {"s.csv", "d.csv", "l.csv"}, 3},
      // The null envelope of the local terms: every centre kept (labels on kalvor's map), the centres of
      // the other species kept (focal by its kernel in the polygon).
      {With(amacrine, {"--null", "labels", "--nsim", "39", "--local", "l.csv", "--local-radii", "0.1,0.15"}),
       {"l.csv"}, 3},
      {With(kLarge, {"--window-file", "pond.wkt", "--drop-outside", "--null", "focal:sp0,hpp:8", "--nsim", "39",
                     "--local", "l.csv", "--local-radii", "5"}),
       {"l.csv"}, 2},
      // Each species in turn as the focal one, uniformly and by its kernel.
      {With(kLargeOptions, {"--null", "focal", "--nsim", "39", "--statistic", "species:all", "--min-tested", "60",
                            "--species-table", "s.csv", "--departures", "d.csv", "--curves", "c.csv"}),
       {"s.csv", "d.csv", "c.csv"}, 3},
      {With(amacrine, {"--null", "focal,hpp:0.1", "--nsim", "39", "--statistic", "species:all", "--species-table",
                       "s.csv"}),
       {"s.csv"}, 2},
  };
  for (const Run& run : runs) {
    const std::vector<std::string> one = With(run.args, {"--threads", "3"});
    const ProgramResult whole = KalvorTest(folder_, one);
    ASSERT_EQ(whole.status, run.status) << whole.err;
    const std::string expected = Outputs(whole, run.files);
    for (const std::string& f : run.files) std::filesystem::remove(folder_.Path(f));

    std::vector<std::string> parts;
    for (int k = 1; k <= run.slices; ++k) {
      const std::string part = "part" + std::to_string(k) + ".ktp";
      const ProgramResult r = KalvorTest(
          folder_, With(run.args, {"--threads", std::to_string(k % 2 + 1), "--shard",
                                   std::to_string(k) + "/" + std::to_string(run.slices), "--save", part}));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("slice " + std::to_string(k) + " of " + std::to_string(run.slices)), std::string::npos);
      for (const std::string& f : run.files) EXPECT_EQ(r.files.count(f), 0u) << "a slice wrote " << f;
      parts.push_back(part);
    }
    std::reverse(parts.begin(), parts.end());
    const ProgramResult merged = KalvorTest(folder_, With({"merge", "--quiet"}, parts));
    ASSERT_EQ(merged.status, run.status) << merged.err;
    EXPECT_EQ(Outputs(merged, run.files), expected) << run.args[0];
    // The merge names the outputs the parts record before the run's messages.
    std::string named;
    for (const char* option : {"-o", "--curves", "--graph", "--intensity"}) {
      const auto at = std::find(run.args.begin(), run.args.end(), option);
      if (at != run.args.end())
        named += std::string("kalvor-test merge: the parts name ") + option + " " + at[1] + ": written in the current folder\n";
    }
    EXPECT_EQ(merged.err, named + whole.err);
    for (const std::string& f : run.files) std::filesystem::remove(folder_.Path(f));
  }
}

TEST_F(SplitProgramTest, MergeRefusesWhatIsNotOneWholeRun) {
  const std::vector<std::string> run = {"map.dat", "--radius", "0.05", "--max", "0.2", "--step", "0.05", "--nsim", "39"};
  for (int k = 1; k <= 3; ++k)
    ASSERT_EQ(KalvorTest(folder_, With(run, {"--shard", std::to_string(k) + "/3", "--save", "p" + std::to_string(k)})).status, 0);
  ASSERT_EQ(KalvorTest(folder_, With(run, {"--seed", "2", "--shard", "2/3", "--save", "other"})).status, 0);
  folder_.Write("damaged", folder_.Read("p3").substr(0, 300));
  struct Case {
    std::vector<std::string> parts;
    const char* message;
  };
  const Case cases[] = {
      {{"p1", "p3"}, "slice 2 of 3 is missing"},
      {{"p1", "p2", "p3", "p2"}, "slice 2 of 3 is given twice: p2 and p2"},
      {{"p1", "other", "p3"},
       "other and p1 are parts of different runs: their options differ: --seed 2 in other, no --seed in p1"},
      {{"p1", "p2", "damaged"}, "damaged: the part ends early"},
      {{"p1", "p2", "map.dat"}, "map.dat: not a part of a kalvor-test run"},
      {{"p1", "p2", "nothing"}, "nothing"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = KalvorTest(folder_, With({"merge"}, c.parts));
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The map changed since the parts were computed.
  folder_.Write("map.dat", folder_.Read("map.dat") + "\n");
  const ProgramResult changed = KalvorTest(folder_, {"merge", "p1", "p2", "p3"});
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.err.find("map.dat is not the file the parts were computed from"), std::string::npos) << changed.err;
  EXPECT_EQ(KalvorTest(folder_, {"merge"}).status, 2);
}

// A part changed by `change` and sealed again as kalvor-test seals it: the
// run line the digest of its lines from the first argument to "points:",
// the end line the digest of all before it.
std::string Resealed(std::string part, const std::function<void(std::string&)>& change) {
  change(part);
  const std::size_t identity = part.find("argument: "), slice = part.find("slice: ");
  const std::size_t run = part.find("run: ") + 5;
  part.replace(run, 64, forest::Sha256Hex(std::string_view(part).substr(identity, slice - identity)));
  const std::size_t end = part.rfind("end: ");
  return part.substr(0, end) + "end: " + forest::Sha256Hex(std::string_view(part).substr(0, end)) + "\n";
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The check lines guard against damage, not against a part written anew:
// a merge checks simulations again and writes only where its own command
// line says, whatever a part records.
TEST_F(SplitProgramTest, MergeRefusesResealedPartsAndOutputsOutsideTheCurrentFolder) {
  const std::vector<std::string> run = {"map.dat", "--radius", "0.05", "--max", "0.2", "--step", "0.05",
                                        "--nsim", "39", "-o", "t.csv"};
  for (int k = 1; k <= 3; ++k)
    ASSERT_EQ(KalvorTest(folder_, With(run, {"--shard", std::to_string(k) + "/3", "--save", "p" + std::to_string(k)})).status, 0);
  const std::string p2 = folder_.Read("p2");
  // Every value of the slice moved in its last digit, or one simulation only.
  const auto every_value = [](std::string& part) {
    for (std::size_t at = part.find("simulation "); at != std::string::npos; at = part.find("simulation ", at + 1)) {
      const std::size_t digit = part.find_last_of("0123456789", part.find('\n', at));
      part[digit] = part[digit] == '1' ? '2' : '1';
    }
  };
  const auto one_simulation = [](std::string& part) {
    const std::size_t line = part.find("simulation 20:");
    const std::size_t digit = part.find_last_of("0123456789", part.find('\n', line));
    part[digit] = part[digit] == '1' ? '2' : '1';
  };
  const auto redirect = [](const std::string& to) {
    return [to](std::string& part) { ReplaceAll(part, "argument: t.csv\n", "argument: " + to + "\n"); };
  };
  struct Case {
    std::function<void(std::string&)> change;  // to every part, or to p2 alone
    bool every_part;
    std::vector<std::string> options;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {every_value, false, {}, 1, "p2.changed: simulation "},
      {one_simulation, false, {"--verify", "13"}, 1,
       "p2.changed: simulation 20 differs from the same simulation computed again: the part was changed, or computed "
       "by another kalvor-test; nothing was written"},
      {redirect("../victim.csv"), true, {}, 2, "the parts name -o ../victim.csv: a merge writes the outputs its parts "
                                               "name only as plain file names in the current folder"},
      {redirect(folder_.Path("victim.csv")), true, {}, 2, "the parts name -o " + folder_.Path("victim.csv")},
      {redirect("victim.csv"), true, {}, 0, "kalvor-test merge: the parts name -o victim.csv: written in the current folder"},
      {redirect("../victim.csv"), true, {"-o", "mine.csv"}, 0, ""},
  };
  for (const Case& c : cases) {
    for (const char* name : {"p1", "p2", "p3"}) {
      const std::string original = folder_.Read(name);
      const bool changed = c.every_part || std::string(name) == "p2";
      folder_.Write(std::string(name) + ".changed", changed ? Resealed(original, c.change) : original);
    }
    const ProgramResult r = KalvorTest(folder_, With(With({"merge", "p1.changed", "p2.changed", "p3.changed"}, c.options), {"--quiet"}));
    EXPECT_EQ(r.status, c.status) << c.message << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(folder_.path().parent_path() / "victim.csv"));
    EXPECT_EQ(r.files.count("t.csv"), 0u);
    EXPECT_EQ(r.files.count("victim.csv"), c.message.find("victim.csv: written") != std::string::npos ? 1u : 0u);
    std::filesystem::remove(folder_.Path("victim.csv"));
    std::filesystem::remove(folder_.Path("mine.csv"));
  }
  EXPECT_EQ(folder_.Read("p2"), p2);
}

// --verify computes a composite part's second stage again: a second-stage
// p-value changed (the last value of a simulation's line) is found.
TEST_F(SplitProgramTest, MergeVerifiesTheSecondStageOfACompositeRun) {
  const std::vector<std::string> run = {"map.dat", "--radius", "0.05", "--max", "0.2", "--step", "0.05", "--null",
                                        "focal:2,thomas", "--nsim", "39", "--composite", "5"};
  for (int k = 1; k <= 2; ++k)
    ASSERT_EQ(KalvorTest(folder_, With(run, {"--shard", std::to_string(k) + "/2", "--save", "p" + std::to_string(k)})).status, 0);
  folder_.Write("p2.changed", Resealed(folder_.Read("p2"), [](std::string& part) {
    const std::size_t line = part.find("simulation 30:");
    const std::size_t digit = part.find_last_of("0123456789", part.find('\n', line));
    part[digit] = part[digit] == '1' ? '2' : '1';
  }));
  const ProgramResult r = KalvorTest(folder_, {"merge", "p1", "p2.changed", "--verify", "20", "--quiet"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("p2.changed: simulation 30 differs from the same simulation computed again"), std::string::npos)
      << r.err;
  EXPECT_EQ(KalvorTest(folder_, {"merge", "p1", "p2", "--verify", "20", "--quiet"}).status, 0);
}

// A table kalvor can hold takes kalvor's path: the point map kalvor-import
// writes for it, read with kalvor's reader, gives every byte of the map's own run.
TEST_F(SplitProgramTest, TableWithinKalvorsLimitsGivesTheRunOfItsPointMap) {
  const std::vector<std::string> tail = {"--radius", "0.02", "--max", "0.2", "--step", "0.012", "--null", "labels",
                                         "--nsim", "39", "-o", "t.csv", "--curves", "c.csv"};
  const ProgramResult map = KalvorTest(folder_, With({"map.dat"}, tail));
  ASSERT_EQ(map.status, 0) << map.err;
  const std::string t = map.files.at("t.csv"), c = map.files.at("c.csv");
  const ProgramResult table = KalvorTest(folder_, With({"points.csv", "--sort", "--window", "0,1.601209,0,1"}, tail));
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.files.at("t.csv"), t);
  EXPECT_EQ(table.files.at("c.csv"), c);
  EXPECT_NE(table.out.find("points.csv: 294 individuals, 2 species, rectangle 0..1.601209 x 0..1"), std::string::npos)
      << table.out;
}

// Species are numbered by name whatever the order in which they first
// appear ("on" comes first in the amacrine table, "off" first by name), so
// --sort changes nothing, on kalvor's path and on the large-map path; the
// torus model draws its shifts species by species, so another numbering
// would give other maps.
TEST_F(SplitProgramTest, SpeciesAreNumberedByNameWithOrWithoutSort) {
  const std::vector<std::string> amacrine = {"points.csv", "--window", "0,1.601209,0,1", "--radius", "0.02", "--max",
                                             "0.2", "--step", "0.012"};
  for (const std::vector<std::string>& table : {amacrine, kLargeOptions}) {
    const std::vector<std::string> args =
        With(table, {"--null", "torus", "--nsim", "39", "--statistic", "combined", "-o", "t.csv"});
    const ProgramResult plain = KalvorTest(folder_, args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const ProgramResult sorted = KalvorTest(folder_, With(args, {"--sort"}));
    ASSERT_EQ(sorted.status, 0) << sorted.err;
    EXPECT_EQ(Outputs(sorted, {"t.csv"}), Outputs(plain, {"t.csv"}));
  }
  const ProgramResult r = KalvorTest(folder_, With(amacrine, {"--nsim", "39"}));
  EXPECT_NE(r.out.find("\nSpecies      numbered in the order of their names: 1 off; 2 on\n"), std::string::npos) << r.out;
  const ProgramResult large = KalvorTest(folder_, With(kLargeOptions, {"--nsim", "39"}));
  EXPECT_NE(large.out.find("\nSpecies      numbered in the order of their names: 1 Acer, rubrum; 2 sp0; 3 sp1; "
                           "4 sp10; 5 sp100;"),
            std::string::npos)
      << large.out;
  EXPECT_NE(large.out.find("; ...; 120 the \"big\" one\n"), std::string::npos) << large.out;
}

// A table recorded to 0.1 m whose plants 1 and 2 lie exactly 1 m apart:
// kalvor's path warns of them, --exact decides them on the grid.
TEST_F(SplitProgramTest, PairsAtExactlyAStageRadiusAreNamedOrDecidedExactly) {
  folder_.Write("tie.csv", "x,y,species\n5,5,a\n5.6,5.8,b\n2,2,a\n8,8,b\n3,7,a\n7,3,b\n5,2.5,a\n");
  const std::vector<std::string> tie = {"tie.csv", "--window", "0,10,0,10", "--radius", "1", "--max", "3",
                                        "--step", "1", "--null", "labels", "--nsim", "39"};
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;  // in the summary, or on standard error
  };
  const Case cases[] = {
      {tie, 0,
       "\nResolution   0.1 (the largest power of ten that holds every coordinate); kalvor's single-precision rule "
       "decides the distances\nWarning      28.6% of the plants (2 of 7) have another at exactly a stage radius (at 1 "
       "of 3 radii); kalvor's single-precision rule counts some such pairs within the radius and some not, and the "
       "simulated maps of csr and torus have almost none: --exact decides them exactly, for the observed map and "
       "every simulated one\n"},
      {With(tie, {"--exact"}), 0,
       "\nResolution   0.1 (the largest power of ten that holds every coordinate): a distance at exactly a stage "
       "radius is within it, decided exactly on this grid for the observed map and every simulated one (csr places "
       "plants at its points, torus shifts by whole steps)\nRadii"},
      {With(tie, {"--exact", "--resolution", "0.01"}), 0, "\nResolution   0.01 (--resolution): a distance at exactly"},
      {With(tie, {"--exact", "--resolution", "1e-9"}), 0,
       "\nResolution   1e-9 (--resolution): too fine to decide distances in whole steps up to radius 3, so "
       "they are compared in double precision\n"},
      {With(tie, {"--methods"}), 0,
       "(SUB mode). Distances were decided in kalvor's single precision; 28.6% of the plants had another at exactly "
       "one of the radii (coordinates recorded to 0.1). At each radius"},
      {With(tie, {"--exact", "--methods"}), 0,
       "(SUB mode). A plant at exactly r counted as within r: distances were decided exactly on the coordinates' "
       "measurement resolution of 0.1, for the observed map and every simulated one (csr placing plants at its grid "
       "points, torus shifting by whole steps). At each radius"},
      {With(tie, {"--resolution", "1"}), 1, "tie.csv:3: the coordinate 5.6 is no whole multiple of --resolution 1\n"},
      {With(tie, {"--resolution", "0.5"}), 2, "--resolution: expected a power of ten from 1e-22 to 1e7"},
      {{"map.dat", "--radius", "0.05", "--max", "0.2", "--step", "0.05", "--exact"}, 2,
       "--exact applies to a table of plants"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = KalvorTest(folder_, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.message), std::string::npos) << r.out << r.err;
  }
  // A point map file says nothing of a resolution.
  const ProgramResult map = KalvorTest(folder_, {"map.dat", "--radius", "0.05", "--max", "0.2", "--step", "0.05"});
  EXPECT_EQ(map.out.find("Resolution"), std::string::npos) << map.out;
}

TEST_F(SplitProgramTest, LargeTablesUseTheSpeciesNames) {
  const ProgramResult r = KalvorTest(folder_, With(kLargeOptions, {"--nsim", "39", "--statistic", "combined", "-o", "t.csv"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("large.csv: 16000 individuals, 120 species, rectangle 0..400 x 0..100"), std::string::npos) << r.out;
  const std::string& table = r.files.at("t.csv");
  EXPECT_NE(table.find("\n\"species:Acer, rubrum\",1,"), std::string::npos);
  EXPECT_NE(table.find("\n\"species:the \"\"big\"\" one\",1,"), std::string::npos);
  EXPECT_NE(table.find("\nspecies:sp0,1,"), std::string::npos);
  const ProgramResult kernel = KalvorTest(folder_, With(kLargeOptions, {"--nsim", "39", "--null", "hpp:auto"}));
  ASSERT_EQ(kernel.status, 0) << kernel.err;
  EXPECT_NE(kernel.err.find("kalvor-test: bandwidths by likelihood cross-validation: "), std::string::npos) << kernel.err;
  EXPECT_NE(kernel.err.find(") over 120 species\n"), std::string::npos) << kernel.err;

  folder_.Write("bowtie.txt", "outer\n0 0\n400 100\n400 0\n0 100\n");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {With(kLarge, {"--window-file", "pond.wkt", "--null", "torus"}), "plants outside the window (--drop-outside leaves them out)"},
      {With(kLarge, {"--window-file", "pond.wkt", "--drop-outside", "--null", "torus"}),
       "--null torus: the torus null model needs a rectangular window"},
      {With(kLarge, {"--window-file", "bowtie.txt"}), "bowtie.txt: polygon 1's outer ring crosses or touches itself"},
      {With(kLarge, {"--window-file", "missing.wkt"}), "missing.wkt: cannot open"},
      {With(kLargeOptions, {"--statistic", "species:Oak"}), "--statistic species:Oak: the table has no species of that name"},
      {With(kLargeOptions, {"--statistic", "species:121"}), "--statistic species:121: the map has species 1..120 only"},
      {With(kLargeOptions, {"--null", "focal:Oak"}), "--null focal:Oak: the table has no species of that name"},
      {With(kLargeOptions, {"--null", "focal:121"}), "--null focal:121: the map has no species 121"},
      {With({"map.dat", "--radius", "0.05", "--max", "0.2", "--step", "0.05"}, {"--null", "focal:on"}),
       "--null focal:on: a point map file numbers its species"},
      {{"far.dat", "--radius", "0.05", "--max", "0.2", "--step", "0.05", "--null", "hpp:0.01", "--allow-outside"},
       "--null hpp:0.01: 1 plant lies so far outside the window that its kernel has almost no mass inside"},
      {With({"map.dat", "--radius", "0.05", "--max", "0.2", "--step", "0.05"}, {"--statistic", "species:on"}),
       "a point map file numbers its species"},
  };
  // A plant 0.1 beyond the right edge: 10 bandwidths of 0.01.
  folder_.Write("far.dat", "0 1 0 1\n1 0.2 0.3\n1 0.6 0.7\n2 0.4 0.5\n2 1.1 0.5\n0\n");
  for (const Case& c : cases) {
    const ProgramResult bad = KalvorTest(folder_, c.args);
    EXPECT_EQ(bad.status, 1) << c.message;
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
}

}  // namespace
}  // namespace kalvor::ktest
