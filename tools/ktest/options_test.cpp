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
  EXPECT_EQ(c.test, GlobalTestKind::kErl);
  EXPECT_EQ(c.threads, AvailableCores());
  EXPECT_EQ(c.table_path, "");
  EXPECT_EQ(c.graph_path, "");
}

TEST(ParseCommandLine, EveryOption) {
  const ParsedCommandLine p = Parse(With({"--mode", "full-self", "--null", "torus", "--nsim", "99", "--seed",
                                          "18446744073709551615", "--statistic", "species:3", "--alpha", "0.1",
                                          "--threads", "3", "--test", "mad", "-o", "t.csv", "--graph", "g.env"}));
  ASSERT_TRUE(p.config) << p.err;
  const TestConfig& c = *p.config;
  EXPECT_EQ(c.ifsub, 2);
  EXPECT_EQ(c.null_model, NullModel::kTorus);
  EXPECT_EQ(c.nsim, 99);
  EXPECT_EQ(c.seed, 18446744073709551615u);
  EXPECT_EQ(c.statistic.kind, Statistic::Kind::kSpecies);
  EXPECT_EQ(c.statistic.species, 3);
  EXPECT_EQ(c.alpha, 0.1);
  EXPECT_EQ(c.threads, 3);
  EXPECT_EQ(c.test, GlobalTestKind::kMad);
  EXPECT_EQ(c.table_path, "t.csv");
  EXPECT_EQ(c.graph_path, "g.env");
  EXPECT_EQ(Parse(With({"--mode", "full"})).config->ifsub, 0);
}

TEST(ParseCommandLine, UsageErrorsExitWithTwoAndSayWhy) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // part of standard error
  };
  const Case cases[] = {
      {{"map.dat", "--max", "0.2", "--step", "0.012"}, "--radius is required"},
      {With({"--mode", "half"}), "--mode"},
      {With({"--null", "poisson"}), "--null"},
      {With({"--nsim", "0"}), "--nsim"},
      {With({"--nsim", "38"}), "--nsim 38 is too few for --alpha 0.05: at least 39 simulations are needed"},
      {With({"--alpha", "0.5", "--nsim", "2"}), "--nsim 2 is too few for --alpha 0.5: at least 3"},
      {With({"--alpha", "0"}), "--alpha must lie between 0 and 1"},
      {With({"--alpha", "1"}), "--alpha must lie between 0 and 1"},
      {With({"--statistic", "species:0"}), "--statistic: expected delta, mci or species:K"},
      {With({"--threads", "0"}), "--threads"},
      {{"map.dat", "--radius", "0.02x", "--max", "0.2", "--step", "0.012"}, "--radius: not a number: 0.02x"},
      {{"map.dat", "--radius", "0", "--max", "0.2", "--step", "0.012"}, "--radius must be positive"},
      {{"map.dat", "--radius", "-0.1", "--max", "0.2", "--step", "0.012"}, "--radius must be positive"},
      {{"map.dat", "--radius", "nan", "--max", "0.2", "--step", "0.012"}, "--radius: not a number"},
      {{"map.dat", "--radius", "0.02", "--max", "1e39", "--step", "0.012"}, "--max: not a number: 1e39"},
      {{"map.dat", "--radius", "0.02", "--max", "0.2", "--step", "inf"}, "--step: not a number"},
      {With({"extra"}), "extra"},
      {With({"--seed", "-1"}), "--seed: expected a whole number from 0 to 18446744073709551615, got -1"},
      {With({"--seed", "18446744073709551616"}), "--seed: expected a whole number"},
      {With({"--seed", "12abc"}), "--seed: expected a whole number"},
      {With({"--nsim", "99999999999"}), "--nsim"},
      {With({"--nsim", "1e3"}), "--nsim"},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine p = Parse(c.args);
    EXPECT_FALSE(p.config) << c.message;
    EXPECT_EQ(p.exit_status, 2) << c.message;
    EXPECT_NE(p.err.find(c.message), std::string::npos) << "expected \"" << c.message << "\" in: " << p.err;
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
  for (const char* text : {"0.02", "0.1", "1e-3", "2.", ".5", "+0.25", "0.012", "123456789.123456789"}) {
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
  for (const char* text : {"", "abc", "1,2", "1 2", "0x10", "1e", "nan", "-inf"}) {
    EXPECT_EQ(ReadParameterDouble(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace kalvor::ktest
