// Every p-value and envelope of kalvor-test recomputed from the curves it
// wrote (--curves), by the plain reference of the tests, which shares no
// code with the program: what a user does who checks the program in R or
// Python. The program's table (-o) and summary must say exactly the same.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"
#include "tests/reference/envelope_reference.h"

namespace kalvor::ktest {
namespace {

using suite::support::ProgramResult;
using suite::support::RunProgram;
using suite::support::ScratchFolder;


std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return parts;
    at = end + 1;
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines = Split(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

double Value(const std::string& text) {
  if (text == "Inf") return reference::kInf;
  if (text == "-Inf") return -reference::kInf;
  if (text == "NA") return std::nan("");
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << "not a number: " << text;
  return v;
}

// A CSV file as a table of columns by name.
struct Table {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rows;
  std::size_t Column(const std::string& name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
};

Table ReadCsv(const std::string& text) {
  Table t;
  const std::vector<std::string> lines = Lines(text);
  t.names = Split(lines.at(0), ',');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    t.rows.push_back(Split(lines[i], ','));
    EXPECT_EQ(t.rows.back().size(), t.names.size()) << lines[i];
  }
  return t;
}

std::string Sig(double value, const char* format) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

const std::map<std::string, std::string> kTitles = {
    {"erl", "ERL (extreme rank length)"},       {"rank", "extreme rank"},
    {"mad", "MAD (maximum absolute deviation)"}, {"st", "studentised MAD"},
    {"qdir", "directional quantile MAD"},       {"dclf", "DCLF (integrated squared deviation)"}};

struct Case {
  std::string map;  // "amacrine", "lansing", or "few" for a map written here
  std::vector<std::string> args;
  std::string test = "erl";
  std::string alternative = "two.sided";
  double alpha = 0.05;
};

class Recompute : public ::testing::TestWithParam<Case> {};

TEST_P(Recompute, EveryPValueAndEnvelopeFromTheCurvesFile) {
  const Case& c = GetParam();
  ScratchFolder folder;
  if (c.map == "few") {
    // Plots of radius 0.45 exist on few simulated maps: undefined stages.
    std::string few = "0 1 0 1\n";
    for (int i = 0; i < 10; ++i)
      few += std::to_string(1 + i % 2) + " " + std::to_string(0.5 + 0.004 * i) + " " + std::to_string(0.5 - 0.003 * i) + "\n";
    folder.Write("map.dat", few);
  } else {
    std::filesystem::copy_file(c.map == "lansing" ? LANSING_MAP : AMACRINE_MAP, folder.Path("map.dat"));
  }
  std::vector<std::string> args = {"map.dat", "--test", c.test, "--alternative", c.alternative,
                                   "--curves", "curves.csv", "-o", "table.csv"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProgramResult run = RunProgram({KALVOR_TEST_PROGRAM, args, folder.path()});
  ASSERT_EQ(run.status, 0) << run.err;

  // The curves of the test: the rows marked in_test, read as doubles.
  const Table curves = ReadCsv(run.files.at("curves.csv"));
  const std::size_t first_curve = curves.Column("observed");
  const std::size_t in_test = curves.Column("in_test");
  reference::Curves rows(curves.names.size() - first_curve);
  std::vector<std::string> labels;
  // A combined curve is tested in two steps unless asked otherwise: the
  // parts are the statistics of the rows.
  const bool two_step = std::find(c.args.begin(), c.args.end(), "combined") != c.args.end() &&
                        std::find(c.args.begin(), c.args.end(), "one-step") == c.args.end();
  std::vector<int> parts;
  std::vector<std::string> part_names;
  for (const auto& row : curves.rows) {
    if (row[in_test] != "1") continue;
    const std::string& statistic = row[curves.Column("statistic")];
    if (part_names.empty() || part_names.back() != statistic) part_names.push_back(statistic);
    if (two_step) parts.push_back(static_cast<int>(part_names.size()));
    labels.push_back(statistic + "," + row[curves.Column("radius")]);
    for (std::size_t col = first_curve; col < row.size(); ++col) {
      rows[col - first_curve].push_back(Value(row[col]));
      ASSERT_FALSE(std::isnan(rows[col - first_curve].back())) << "an undefined value in the test";
    }
  }
  ASSERT_FALSE(labels.empty());
  const int s = static_cast<int>(rows.size());

  // The table: one row per tested point, in the same order.
  const Table table = ReadCsv(run.files.at("table.csv"));
  ASSERT_EQ(table.rows.size(), labels.size());
  const reference::Scaling centre = reference::ScalingOf(rows, "mad");
  std::vector<double> low, high;
  reference::Pointwise(rows, c.alpha, c.alternative, &low, &high);
  for (std::size_t q = 0; q < labels.size(); ++q) {
    const auto& row = table.rows[q];
    EXPECT_EQ(row[0] + "," + row[1], labels[q]);
    EXPECT_EQ(Value(row[table.Column("observed")]), rows[0][q]);
    EXPECT_EQ(Value(row[table.Column("central")]), centre.centre[q]) << labels[q];
    EXPECT_EQ(Value(row[table.Column("pointwise_low")]), low[q]) << labels[q];
    EXPECT_EQ(Value(row[table.Column("pointwise_high")]), high[q]) << labels[q];
    const int exit = rows[0][q] > high[q] ? 1 : rows[0][q] < low[q] ? -1 : 0;
    EXPECT_EQ(row[table.Column("pointwise_exit")], std::to_string(exit)) << labels[q];
  }

  for (const auto& [key, title] : kTitles) {
    SCOPED_TRACE(key);
    const reference::Outcome o = reference::Test(rows, key, c.alpha, c.alternative, parts);
    if (key != "dclf") {
      for (std::size_t q = 0; q < labels.size(); ++q) {
        const auto& row = table.rows[q];
        EXPECT_EQ(Value(row[table.Column(key + "_low")]), o.low[q]) << labels[q];
        EXPECT_EQ(Value(row[table.Column(key + "_high")]), o.high[q]) << labels[q];
        EXPECT_EQ(row[table.Column(key + "_exit")], std::to_string(o.exits[q])) << labels[q];
      }
    }
    // The summary: the chosen test with its count (for the extreme rank
    // test its p-interval) and error, the others with p (or its interval
    // over ties) and error; at the floor a bound instead of an error.
    const std::string p = o.p_low < o.p ? Sig(o.p_low, "%.4g") + " to " + Sig(o.p, "%.4g") : Sig(o.p, "%.4g");
    const bool floor = std::isnan(o.standard_error);
    const int n = s - 1;
    const double bound = 1 - std::pow(0.05, 1.0 / n);
    std::string expected;
    if (key == c.test) {
      const int count = static_cast<int>(std::lround(o.p * s));
      expected = key == "rank" ? "p-value      " + p + " (the p-interval: " +
                                     std::to_string(static_cast<int>(std::lround(o.p_low * s))) + " of " +
                                     std::to_string(s) + " curves more extreme, " + std::to_string(count) +
                                     " at least as extreme"
                               : "p-value      " + Sig(o.p, "%.4g") + " (" + std::to_string(count) + " of " +
                                     std::to_string(s) + " curves at least as extreme";
      const std::string error = floor ? "MC error     none at the floor: no simulated curve is as extreme as the "
                                        "observed one, and p = 1/(N+1) = " + Sig(o.p, "%.4g") + " is the smallest " +
                                            std::to_string(n) + " simulations can give; the p of unlimited "
                                            "simulations is below " + Sig(bound, "%.3g") + " (upper 95% bound"
                                      : "MC error     standard error " + Sig(o.standard_error, "%.2g") + " (";
      EXPECT_NE(run.out.find(error), std::string::npos) << error << "\n" << run.out;
      if (two_step) {
        std::string line = "Parts        p alone: ";
        for (std::size_t k = 0; k < o.part_p.size(); ++k)
          line += (k == 0 ? "" : ", ") + (part_names[k] == "delta" ? "Delta MCI" : "species " + part_names[k].substr(8)) +
                  " " + Sig(o.part_p[k], "%.4g");
        EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << run.out;
      }
    } else {
      expected = title + ": p = " + p + ", " +
                 (floor ? "at the floor, below " + Sig(bound, "%.3g") + " at 95%" : "se " + Sig(o.standard_error, "%.2g")) +
                 "\n";
    }
    EXPECT_NE(run.out.find(expected), std::string::npos) << "expected \"" << expected << "\" in\n" << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, Recompute,
    ::testing::Values(
        Case{"amacrine", {"--radius", "0.02", "--max", "0.2", "--step", "0.012", "--nsim", "99", "--seed", "3"}},
        Case{"amacrine",
             {"--radius", "0.02", "--max", "0.2", "--step", "0.012", "--null", "torus", "--statistic", "mci",
              "--test-radii", "0.05", "0.15", "--nsim", "39", "--alpha", "0.1"},
             "mad", "greater", 0.1},
        Case{"amacrine",
             {"--radius", "0.04", "--max", "0.2", "--step", "0.04", "--null", "labels", "--statistic", "species:1",
              "--mode", "full", "--nsim", "79"},
             "rank", "less"},
        // Delta MCI and both contributions as one curve: ties where most
        // plots hold every species.
        Case{"amacrine",
             {"--radius", "0.05", "--max", "0.35", "--step", "0.1", "--null", "torus:2", "--statistic", "combined",
              "--nsim", "39"},
             "st"},
        // The same, and qdir, in one step and in two.
        Case{"amacrine",
             {"--radius", "0.05", "--max", "0.35", "--step", "0.1", "--null", "torus:2", "--statistic", "combined",
              "--combined", "one-step", "--nsim", "39"},
             "qdir"},
        Case{"amacrine",
             {"--radius", "0.02", "--max", "0.2", "--step", "0.03", "--null", "labels", "--statistic", "combined",
              "--nsim", "99"},
             "qdir", "greater"},
        Case{"lansing",
             {"--radius", "0.04", "--max", "0.2", "--step", "0.04", "--null", "torus", "--statistic", "combined",
              "--nsim", "39"},
             "rank"},
        Case{"lansing",
             {"--radius", "0.04", "--max", "0.2", "--step", "0.04", "--null", "labels:1,3", "--nsim", "39"}, "qdir"},
        Case{"few", {"--radius", "0.1", "--max", "0.46", "--step", "0.35", "--nsim", "39"}, "dclf", "greater"}),
    [](const auto& info) {
      return info.param.map + "_" + std::to_string(info.index) + "_" + info.param.test + "_" +
             (info.param.alternative == "two.sided" ? std::string("two_sided") : info.param.alternative);
    });

}  // namespace
}  // namespace kalvor::ktest
