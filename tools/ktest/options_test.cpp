#include "tools/ktest/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/io/reader.h"

namespace kalvor::ktest {
namespace {

ParsedCommandLine Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "kalvor-test");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

const std::vector<std::string> kRequired = {"map.dat", "--radius", "0.02", "--max", "0.2", "--step", "0.012"};

// The required options for a table of plants, and `extra`.
std::vector<std::string> Table(std::vector<std::string> extra) {
  std::vector<std::string> args = {"plants.csv", "--radius", "0.02", "--max", "0.2", "--step", "0.012"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::vector<std::string> With(std::vector<std::string> extra) {
  std::vector<std::string> args = kRequired;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(ParseCommandLine, DefaultsAndRadiiAsKalvorReadsThem) {
  const ParsedCommandLine p = Parse(kRequired);
  ASSERT_TRUE(p.config) << p.err;
  const TestConfig& c = *p.config;
  EXPECT_EQ(c.map_path, "map.dat");
  // The first radius in double precision, the others in single precision.
  EXPECT_EQ(c.radius, 0.02);
  EXPECT_EQ(c.max, 0.2f);
  EXPECT_EQ(c.step, 0.012f);
  EXPECT_EQ(c.ifsub, 1);
  EXPECT_EQ(c.null_model, NullModel::kCsr);
  EXPECT_EQ(c.nsim, 2499);
  EXPECT_EQ(c.seed, 1u);
  EXPECT_EQ(c.statistic.kind, Statistic::Kind::kDelta);
  EXPECT_EQ(c.alpha, 0.05);
  EXPECT_EQ(c.test, TestKind::kErl);
  EXPECT_EQ(c.alternative, Alternative::kTwoSided);
  EXPECT_FALSE(c.test_from);
  EXPECT_FALSE(c.stop_at_undefined);
  EXPECT_FALSE(c.allow_outside);
  EXPECT_EQ(c.progress, ProgressBar::kAuto);
  EXPECT_EQ(c.threads, AvailableCores());
  EXPECT_EQ(c.table_path, "");
  EXPECT_EQ(c.curves_path, "");
  EXPECT_EQ(c.graph_path, "");
  EXPECT_TRUE(c.InTest(0.02));
}

TEST(ParseCommandLine, EveryOption) {
  const ParsedCommandLine p = Parse(With({"--mode", "full-self", "--null", "torus:2", "--nsim", "99", "--seed",
                                          "18446744073709551615", "--statistic", "species:3", "--alpha", "1D-1",
                                          "--threads", "3", "--test", "qdir", "--alternative", "less", "--test-radii",
                                          "0.05", ".1", "--undefined", "stop", "--allow-outside", "--quiet", "-o",
                                          "t.csv", "--curves", "c.csv", "--graph", "g.env"}));
  ASSERT_TRUE(p.config) << p.err;
  const TestConfig& c = *p.config;
  EXPECT_EQ(c.ifsub, 2);
  EXPECT_EQ(c.null_model, NullModel(NullModel::kTorus, 2));
  EXPECT_EQ(c.nsim, 99);
  EXPECT_EQ(c.seed, 18446744073709551615u);
  EXPECT_EQ(c.statistic.kind, Statistic::Kind::kSpecies);
  EXPECT_EQ(c.statistic.species, 3);
  EXPECT_EQ(c.alpha, 0.1);
  EXPECT_EQ(c.threads, 3);
  EXPECT_EQ(c.test, TestKind::kQdir);
  EXPECT_EQ(c.alternative, Alternative::kLess);
  EXPECT_EQ(c.test_from, 0.05f);
  EXPECT_EQ(c.test_to, 0.1f);
  EXPECT_TRUE(c.stop_at_undefined);
  EXPECT_TRUE(c.allow_outside);
  EXPECT_EQ(c.progress, ProgressBar::kOff);
  EXPECT_EQ(c.table_path, "t.csv");
  EXPECT_EQ(c.curves_path, "c.csv");
  EXPECT_EQ(c.graph_path, "g.env");
  // The test radii compared in single precision: the sums of the step
  // land a little off the decimal values and still count.
  EXPECT_TRUE(c.InTest(0.05000000074505806));
  EXPECT_TRUE(c.InTest(0.1000000015));
  EXPECT_FALSE(c.InTest(0.044));
  EXPECT_FALSE(c.InTest(0.112));
  EXPECT_EQ(Parse(With({"--mode", "full"})).config->ifsub, 0);
  EXPECT_EQ(Parse(With({"--null", "labels:3,1"})).config->null_model, NullModel(NullModel::kLabels, 3, 1));
  EXPECT_EQ(Parse(With({"--progress"})).config->progress, ProgressBar::kOn);
  const std::optional<TestConfig> thomas =
      Parse(With({"--null", "thomas", "--fit-range", "0.1", "--fit-exponents", "0.5", "1", "--fits", "f.tsv"})).config;
  ASSERT_TRUE(thomas);
  EXPECT_EQ(thomas->null_model.kind, NullModel::kThomas);
  EXPECT_EQ(thomas->thomas_fit.rmax, 0.1);
  EXPECT_EQ(thomas->thomas_fit.q, 0.5);
  EXPECT_EQ(thomas->thomas_fit.p, 1.0);
  EXPECT_EQ(thomas->fits_path, "f.tsv");
  EXPECT_EQ(Parse(With({"--statistic", "combined"})).config->statistic.kind, Statistic::Kind::kCombined);
  EXPECT_EQ(Parse(With({"--statistic", "combined"})).config->combination, Combination::kTwoStep);
  EXPECT_EQ(Parse(With({"--statistic", "combined", "--combined", "one-step"})).config->combination,
            Combination::kOneStep);
  EXPECT_EQ(Parse(With({})).config->fdr_algorithm, FdrAlgorithm::kIatse);
  EXPECT_EQ(Parse(With({"--fdr-envelope", "atse"})).config->fdr_algorithm, FdrAlgorithm::kAtse);
  // One-sided tests need half the simulations of two-sided ones.
  EXPECT_TRUE(Parse(With({"--alternative", "greater", "--nsim", "19"})).config);
  // No simulation: the observed curve alone, whatever the test and level.
  EXPECT_EQ(Parse(With({"--nsim", "0", "--alpha", "0.001", "--test", "dclf", "--graph", "g.env"})).config->nsim, 0);
}

TEST(ParseCommandLine, UsageErrorsExitWithTwoAndSayWhy) {
  // The message of a --null that names no model, in full, before the text given.
  const std::string kNullExpected =
      "--null: expected csr, labels, torus, torus:K, labels:K,J with distinct species numbers K and J, hpp:SIGMA, "
      "hpp:auto, thomas, thomas,hpp:SIGMA, thomas,hpp:auto, focal:K, focal:K,hpp:SIGMA, focal:K,thomas, focal or "
      "focal,hpp:SIGMA with SIGMA a positive bandwidth and K a species number or name, got ";
  struct Case {
    std::vector<std::string> args;
    std::string message;  // what standard error says after the program's name
  };
  const Case cases[] = {
      {{"map.dat", "--max", "0.2", "--step", "0.012"}, "--radius is required"},
      {With({"--mode", "half"}), "--mode: half not in {sub,full,full-self}"},
      {With({"--null", "poisson"}), "--null: expected csr, labels, torus, torus:K, labels:K,J with distinct species numbers"},
      {With({"--intensity", "i.txt"}), "--intensity writes the kernel estimates of hpp, thomas,hpp and focal:K,hpp: --null csr uses none"},
      {With({"--null", "hpp:2", "--intensity", ""}), "--intensity: an empty file name"},
      {With({"--null", "focal:1,hpp:2", "--intensity", "map.dat"}), "map.dat is the point map itself"},
      {With({"--fits", "fits.tsv"}), "--fits needs a fitted null model: --null thomas, thomas,hpp:SIGMA or focal:K,thomas"},
      {With({"--null", "focal"}), "--null focal places each tested species in turn: it goes with --statistic species:all"},
      {With({"--null", "focal,hpp:2", "--statistic", "species:all", "-o", "t.csv"}),
       "-o writes the envelopes of the family's curve, and with --null focal,hpp:2 each species is tested against"},
      {With({"--null", "csr", "--fit-range", "5"}), "--fit-range needs a fitted null model: --null thomas, thomas,hpp:SIGMA or focal:K,thomas"},
      {With({"--null", "focal:2,hpp:3", "--fit-range", "5"}), "--fit-range needs a fitted null model: --null thomas, thomas,hpp:SIGMA or focal:K,thomas"},
      {With({"--null", "thomas", "--fit-range", "0"}), "--fit-range: expected a positive number, got 0"},
      {With({"--null", "thomas", "--fit-exponents", "0.25", "-2"}), "--fit-exponents: expected two positive numbers"},
      {With({"--null", "thomas", "--fits", ""}), "--fits: an empty file name"},
      {With({"--composite", "99"}), "--composite needs a fitted null model: --null thomas, thomas,hpp:SIGMA or focal:K,thomas"},
      // The message in full for a fault in each new form.
      {With({"--null", "thomas,hpp:0"}), kNullExpected + "thomas,hpp:0"},
      {With({"--null", "focal:0,thomas"}), kNullExpected + "focal:0,thomas"},
      {With({"--null", "thomas,hpp:"}), kNullExpected + "thomas,hpp:"},
      {With({"--null", "focal,thomas"}), kNullExpected + "focal,thomas"},
      {With({"--null", "thomas", "--composite", "0"}), "--composite: expected a whole number from 1 to 999999, got 0"},
      {With({"--null", "torus:0"}), "--null: expected"},
      {With({"--null", "labels:2,2"}), "--null: expected"},
      {With({"--null", "labels:2"}), "--null: expected"},
      {With({"--nsim", "-1"}), "--nsim: expected a whole number from 0 to 999999, got -1"},
      {With({"--nsim", "abc"}), "--nsim: expected a whole number from 0 to 999999, got abc"},
      {With({"--nsim", "1e3"}), "--nsim: expected a whole number from 0 to 999999, got 1e3"},
      {With({"--nsim", "0", "--shard", "1/2", "--save", "p.ktp"}), "--shard splits the simulations, and --nsim 0 runs none"},
      {With({"--nsim", "99999999999"}), "--nsim: expected a whole number"},
      {With({"--nsim", "38"}), "--nsim 38 is too few for --alpha 0.05: at least 39 simulations are needed"},
      {With({"--alpha", "0.5", "--nsim", "2"}), "--nsim 2 is too few for --alpha 0.5: at least 3"},
      {With({"--alpha", "0.05", "--nsim", "18", "--alternative", "less"}), "--nsim 18 is too few for --alpha 0.05: at least 19 simulations"},
      // The count needed is not capped at what can run.
      {With({"--alpha", "1e-6", "--nsim", "999999"}),
       "--alpha 1e-6 needs at least 1999999 simulations for its pointwise band, more than the 999999 kalvor-test "
       "runs; choose a larger --alpha"},
      {With({"--alpha", "1e-300", "--nsim", "39"}), "--alpha 1e-300 needs at least 2e+300 simulations"},
      {With({"--alpha", "0"}), "--alpha must lie between 0 and 1"},
      {With({"--alpha", "1"}), "--alpha must lie between 0 and 1"},
      {With({"--alpha", "five"}), "--alpha: not a number: five"},
      {With({"--statistic", "species:0"}), "--statistic: expected delta, mci, combined, species:K with K a species number or species:NAME"},
      {With({"--test", "ks"}), "--test: ks not in {erl,rank,mad,st,qdir,dclf}"},
      {With({"--combined", "one-step"}), "--combined one-step says how to test --statistic combined or several species, and the "
                                         "statistic is delta"},
      {With({"--statistic", "combined", "--combined", "both"}), "--combined: both not in {two-step,one-step}"},
      {With({"--fdr-envelope", "bh"}), "--fdr-envelope: bh not in {iatse,atse}"},
      {With({"--alternative", "above"}), "--alternative: above not in {two.sided,greater,less}"},
      {With({"--threads", "0"}), "--threads: expected a whole number from 1 to 1024, got 0"},
      {With({"--threads", "many"}), "--threads: expected a whole number from 1 to 1024, got many"},
      {{"map.dat", "--radius", "0.02x", "--max", "0.2", "--step", "0.012"}, "--radius: not a number: 0.02x"},
      {{"map.dat", "--radius", "0", "--max", "0.2", "--step", "0.012"}, "--radius must be positive"},
      {{"map.dat", "--radius", "-0.1", "--max", "0.2", "--step", "0.012"}, "--radius must be positive"},
      {{"map.dat", "--radius", "nan", "--max", "0.2", "--step", "0.012"}, "--radius: not a number"},
      {{"map.dat", "--radius", "3*0.1", "--max", "0.2", "--step", "0.012"}, "--radius: not a number: 3*0.1"},
      {{"map.dat", "--radius", "0.1 0.2", "--max", "0.2", "--step", "0.012"}, "--radius: not a number"},
      {{"map.dat", "--radius", "0.02", "--max", "1e39", "--step", "0.012"}, "--max: not a number: 1e39"},
      {{"map.dat", "--radius", "0.02", "--max", "0.2", "--step", "inf"}, "--step: not a number"},
      {{"map.dat", "--radius", "0.3", "--max", "0.2", "--step", "0.1"}, "no stage: --radius 0.3 is above --max 0.2"},
      {{"map.dat", "--radius", "0.001", "--max", "0.4", "--step", "0.001"},
       "NO. OF STAGES EXCEEDS LIMIT: more than 300 stages; choose a larger --step"},
      {With({"--test-radii", "0.1"}), "--test-radii: At least 2 required but received 1"},
      {With({"--test-radii", "0.2", "0.1"}), "--test-radii: FROM 0.2 is above TO 0.1"},
      {With({"--test-radii", "0.3", "0.4"}), "--test-radii 0.3 0.4 holds no stage radius (0.02 to 0.2)"},
      {With({"--test-radii", "a", "0.4"}), "--test-radii: not two numbers: a 0.4"},
      {With({"--undefined", "skip"}), "--undefined: skip not in {drop,stop}"},
      {With({"--progress", "--quiet"}), "--progress excludes --quiet"},
      {With({"--test", "dclf", "--graph", "g.env"}), "--graph draws a global envelope, and the dclf test has none"},
      {With({"--statistic", "combined", "--graph", "g.env"}), "--graph draws one curve"},
      {With({"--statistic", "species:all", "--graph", "g.env"}), "--graph draws one curve, and --statistic species:all"},
      {With({"--species-table", "t.csv"}), "--species-table goes with --statistic species:all or species:A,B,..."},
      {With({"--departures", "d.csv"}), "--departures goes with --statistic species:all or species:A,B,..."},
      {With({"--statistic", "species:all", "--departures", "t.csv", "--species-table", "t.csv"}),
       "two outputs name the same file: t.csv"},
      {With({"--min-tested", "5"}), "--min-tested goes with --statistic species:all"},
      {With({"--statistic", "species:all", "--min-tested", "-1"}), "--min-tested: expected a whole number from 0, got -1"},
      {With({"--statistic", "species:all", "--min-tested", "ten"}), "--min-tested: expected a whole number"},
      {With({"--statistic", "species:1,2", "--species-table", ""}), "--species-table: an empty file name"},
      {With({"--statistic", "species:all", "--species-table", "t.csv", "-o", "t.csv"}), "two outputs name the same file: t.csv"},
      {With({"--local-radii", "0.1"}), "--local-radii goes with --local"},
      {With({"--local", "l.csv", "--local-radii", "0.1,,0.2"}), "--local-radii: expected positive radii separated by commas, got 0.1,,0.2"},
      {With({"--local", "l.csv", "--local-radii", "0,0.1"}), "--local-radii: expected positive radii"},
      {With({"--local", "map.dat"}), "map.dat is the point map itself"},
      {With({"--local", ""}), "--local: an empty file name"},
      {With({"-o", "same", "--curves", "same"}), "two outputs name the same file: same"},
      {With({"--graph", "map.dat"}), "map.dat is the point map itself"},
      {With({"extra"}), "The following argument was not expected: extra"},
      {{"", "--radius", "0.02", "--max", "0.2", "--step", "0.012"}, "MAP: the point map needs a file name"},
      {{"  ", "--radius", "0.02", "--max", "0.2", "--step", "0.012"}, "MAP: the point map needs a file name"},
      {With({"-o", ""}), "-o: an empty file name"},
      {With({"--curves", ""}), "--curves: an empty file name"},
      {With({"--graph", ""}), "--graph: an empty file name"},
      {With({"--seed", "-1"}), "--seed: expected a whole number from 0 to 18446744073709551615, got -1"},
      {With({"--seed", "18446744073709551616"}), "--seed: expected a whole number"},
      {With({"--seed", "12abc"}), "--seed: expected a whole number"},
      // Tables of plants and split runs.
      {With({"--species", "tree"}), "--species applies to a table of plants (a .csv or .tsv file, or --table)"},
      {With({"--window-file", "w.wkt"}), "--window-file applies to a table of plants"},
      {Table({"--window", "0,1,0,1", "--window-file", "w.wkt"}), "--window and --window-file name two windows"},
      {Table({"--window", "0,1,1,1"}), "--window must have XMIN < XMAX and YMIN < YMAX"},
      {Table({"-d", "::"}), "--delimiter: wants one character (or \"tab\"), got \"::\""},
      {With({"--skip-bad"}), "--skip-bad applies to a table of plants"},
      {Table({"--duplicates", "first"}), "--duplicates: first not in {refuse,keep,drop-later}"},
      {Table({"--status", "state"}), "--status requires --alive"},
      {Table({"--status", "state", "--alive", " , "}), "--alive: give the status values of live stems"},
      {Table({"--min-dbh", "10"}), "--min-dbh requires --dbh"},
      {Table({"--dbh", "d", "--min-dbh", "ten"}), "--min-dbh: \"ten\" is not a number"},
      {Table({"--min-plants", "0"}), "--min-plants: expected a whole number from 1 up, got \"0\""},
      {Table({"--rejects", "plants.csv"}), "plants.csv is the point map itself"},
      {Table({"--rejects", "r.csv", "-o", "r.csv"}), "two outputs name the same file: r.csv"},
      {With({"--shard", "1/4"}), "--shard and --save go together"},
      {With({"--save", "p.ktp"}), "--shard and --save go together"},
      {With({"--shard", "5/4", "--save", "p.ktp"}), "--shard: expected K/N with 1 <= K <= N, got 5/4"},
      {With({"--shard", "1/4", "--save", "map.dat"}), "map.dat is an input of the run"},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine p = Parse(c.args);
    EXPECT_FALSE(p.config) << c.message;
    EXPECT_EQ(p.exit_status, 2) << c.message;
    EXPECT_TRUE(p.err.starts_with("kalvor-test: ")) << p.err;
    EXPECT_TRUE(p.err.ends_with("\nRun with --help for more information.\n")) << p.err;
    EXPECT_NE(p.err.find("kalvor-test: " + c.message), std::string::npos)
        << "expected \"" << c.message << "\" in: " << p.err;
  }
}

TEST(ParseCommandLine, TablesOfPlantsAndSplitRuns) {
  struct Case {
    std::vector<std::string> args;
    bool table;
    char delimiter;
  };
  const Case cases[] = {
      {With({}), false, ','},
      {Table({}), true, ','},
      {{"PLANTS.TSV", "--radius", "1", "--max", "2", "--step", "1"}, true, '\t'},
      {With({"--table", "-d", ";", "--species", "tree", "--drop-outside"}), true, ';'},
      {Table({"--delimiter", "tab", "--window-file", "plot.wkt"}), true, '\t'},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine p = Parse(c.args);
    ASSERT_TRUE(p.config) << p.err;
    EXPECT_EQ(p.config->table, c.table) << c.args[0];
    EXPECT_EQ(p.config->import.delimiter, c.delimiter) << c.args[0];
  }
  const ParsedCommandLine split =
      Parse(Table({"--species", "tree", "--threads", "3", "--shard", "2/5", "--save=part2.ktp", "--seed=9", "--quiet"}));
  ASSERT_TRUE(split.config) << split.err;
  EXPECT_EQ(split.config->slice, 2);
  EXPECT_EQ(split.config->slices, 5);
  EXPECT_EQ(split.config->save_path, "part2.ktp");
  EXPECT_EQ(split.config->import.species_column, "tree");
  // What the parts of one run share: the options that change a value.
  EXPECT_EQ(split.config->command, (std::vector<std::string>{"plants.csv", "--radius", "0.02", "--max", "0.2", "--step",
                                                             "0.012", "--species", "tree", "--seed=9"}));
}

TEST(ParseCommandLine, ControlBytesOfTheArgumentsAreShownEscaped) {
  for (const std::vector<std::string>& args :
       {With({"--nsim", "\x1b]0;title\a"}), With({"--null", "\x1b[31mred"}), With({"--\x1b[2J"})}) {
    const ParsedCommandLine p = Parse(args);
    EXPECT_EQ(p.exit_status, 2);
    EXPECT_EQ(p.err.find('\x1b'), std::string::npos) << p.err;
    EXPECT_NE(p.err.find("\\x1b"), std::string::npos) << p.err;
  }
}

TEST(ParseCommandLine, HelpAndVersion) {
  const ParsedCommandLine help = Parse({"--help"});
  EXPECT_FALSE(help.config);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("Usage: kalvor-test [OPTIONS] MAP"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--null"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  const ParsedCommandLine version = Parse({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, std::string("kalvor-test ") + SUITE_VERSION + "\n");
}

TEST(ReadParameter, TheValuesOfKalvorsReader) {
  // Whatever text the reader accepts, the value is the one kalvor's reader
  // gives for the same text in its parameter file.
  for (const char* text : {"0.02", "0.1", "1e-3", "2.", ".5", "+0.25", "0.012", "123456789.123456789", "1.5D0",
                           "2d-2", "1.5+1"}) {
    io::RecordReader reader(text);
    double d = 0.0;
    float f = 0.0f;
    const io::Target targets[] = {&d};
    ASSERT_EQ(reader.ReadFree(targets), io::kReadOk) << text;
    io::RecordReader reader2(text);
    const io::Target targets2[] = {&f};
    ASSERT_EQ(reader2.ReadFree(targets2), io::kReadOk) << text;
    EXPECT_EQ(ReadParameterDouble(text), d) << text;
    EXPECT_EQ(ReadParameterFloat(text), f) << text;
  }
  for (const char* text : {"", "abc", "1,2", "1 2", "0x10", "1e", "nan", "-inf", "3*0.1", "/", ",", "'1'"}) {
    EXPECT_EQ(ReadParameterDouble(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace kalvor::ktest
