#include "tools/plot/graph_file.h"
#include "tools/plot/text_lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <algorithm>
#include <cstdio>

#include <cmath>
#include <string>
#include <vector>

#include "tools/common/endless_input_test_support.h"
#include "tools/common/text.h"
#include "tools/plot/global_envelope_file.h"
#include "tools/plot/legend_file.h"
#include "tools/plot/typed_report.h"

namespace kalvor::plotter {
namespace {

std::string Fixture(const std::string& name) { return tools::ReadWholeFile(PLOT_TESTDATA "/" + name); }

// Real rows of kalvor's graph data (amacrine, actual map, FULL mode).
const std::string kRow1 = "   1        .04    255      .2962        1.1737        1.3170        -.1433";
const std::string kRow2 = "   2        .08    220      .2447        1.0556         .8726         .1830";
const std::string kSpecies12 = "                    1       2";
const std::string kContrib1 = "     1      .04    -.16    -.13";
const std::string kContrib2 = "     2      .08     .28     .09";
const std::string kEnv1 = "   1        .0500      -.0029       .0050";
const std::string kEnv2 = "   2        .1000      -.0893       .0148";

std::string Asterisks(std::string line, std::size_t begin, std::size_t width) {
  return line.replace(begin, width, std::string(width, '*'));
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// The row repeated as stages 1..count, its stage number in the first width
// columns.
std::string Stages(const std::string& row, std::size_t width, int count) {
  std::string text;
  for (int s = 1; s <= count; ++s) {
    const std::string number = std::to_string(s);
    text += std::string(width - number.size(), ' ') + number + row.substr(width) + "\r\n";
  }
  return text;
}

// The species chunks of a run without stages: species-number lines and
// their empty records.
std::string SpeciesChunks(int species) {
  std::string text;
  for (int k1 = 1; k1 <= species; k1 += 8) {
    char number[16];
    std::snprintf(number, sizeof number, "%6d", k1);
    text += std::string(15, ' ') + number;
    for (int k = k1 + 1; k <= std::min(k1 + 7, species); ++k) {
      std::snprintf(number, sizeof number, "%8d", k);
      text += number;
    }
    text += "\r\n \r\n";
  }
  return text;
}

bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(ReadGraphFile, ReadsTheSummaryRowsAndSpeciesChunksOfASingleMapRun) {
  const GraphFile file = ReadGraphFile(Fixture("amacrine_actual.graph.dat"));
  ASSERT_EQ(file.kind, GraphKind::kSingleMap);
  const SingleMapGraph& g = file.single_map;
  ASSERT_EQ(g.rows.size(), 3u);
  const SummaryRow& r = g.rows[0];
  EXPECT_EQ(r.stage, 1);
  EXPECT_EQ(r.radius, 0.04);
  EXPECT_EQ(r.plots, 255);
  EXPECT_EQ(r.variance, 0.2962);
  EXPECT_EQ(r.mci, 1.1737);
  EXPECT_EQ(r.exp_mci, 1.3170);
  EXPECT_EQ(r.delta_mci, -0.1433);
  EXPECT_EQ(g.rows[2].radius, 0.12);
  EXPECT_EQ(g.rows[2].variance, 0.0);
  EXPECT_EQ(g.species, (std::vector<int>{1, 2}));
  EXPECT_EQ(g.contributions, (std::vector<std::vector<double>>{{-0.16, 0.28, -0.13}, {-0.13, 0.09, -0.13}}));
  EXPECT_TRUE(file.overflows.empty());
}

TEST(ReadGraphFile, ReadsEveryChunkOfManySpecies) {
  const GraphFile file = ReadGraphFile(Fixture("nine_species.graph.dat"));
  const SingleMapGraph& g = file.single_map;
  ASSERT_EQ(g.rows.size(), 2u);
  EXPECT_EQ(g.species, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ASSERT_EQ(g.contributions.size(), 9u);
  EXPECT_EQ(g.contributions[0], (std::vector<double>{0.52, 0.89}));
  EXPECT_EQ(g.contributions[7], (std::vector<double>{0.55, 2.20}));
  EXPECT_EQ(g.contributions[8], (std::vector<double>{3.91, 2.51}));
}

TEST(ReadGraphFile, ReadsTheEnvelopeOfAnEnvelopeRun) {
  const GraphFile file = ReadGraphFile(Fixture("amacrine_envelope.graph.dat"));
  ASSERT_EQ(file.kind, GraphKind::kEnvelope);
  ASSERT_EQ(file.envelope.rows.size(), 3u);
  const EnvelopeRow& last = file.envelope.rows[2];
  EXPECT_EQ(last.stage, 3);
  EXPECT_EQ(last.radius, 0.15);
  EXPECT_EQ(last.low, -0.0102);
  EXPECT_EQ(last.high, 0.0645);
}

TEST(ReadGraphFile, ReadsAsterisksAsGapsAndListsThem) {
  const double gap = std::nan("");
  struct Case {
    const char* what;
    std::string text;
    // first summary row: radius, variance, MCI, Exp, Delta; or envelope row: radius, low, high
    std::vector<double> values;
    std::vector<Overflow> overflows;
  };
  const Case cases[] = {
      {"MCI too wide", Lines({Asterisks(kRow1, 33, 14), kSpecies12, kContrib1, " "}),
       {0.04, 0.2962, gap, 1.3170, -0.1433}, {{1, "MCI"}}},
      {"Delta and Exp", Lines({Asterisks(Asterisks(kRow1, 61, 14), 47, 14), kSpecies12, kContrib1, " "}),
       {0.04, 0.2962, 1.1737, gap, gap}, {{1, "Exp(MCI)"}, {1, "Delta MCI"}}},
      {"radius in both tables", Lines({Asterisks(kRow1, 6, 9), kSpecies12, Asterisks(kContrib1, 6, 9), " "}),
       {gap, 0.2962, 1.1737, 1.3170, -0.1433}, {{1, "Radius"}, {3, "Radius"}}},
      {"a contribution", Lines({kRow1, kSpecies12, Asterisks(kContrib1, 23, 8), " "}),
       {0.04, 0.2962, 1.1737, 1.3170, -0.1433}, {{3, "species 2"}}},
      {"envelope maximum", Lines({Asterisks(kEnv1, 29, 12), kEnv2}), {0.05, -0.0029, gap}, {{1, "Max."}}},
  };
  for (const Case& c : cases) {
    const GraphFile file = ReadGraphFile(c.text);
    std::vector<double> got;
    if (file.kind == GraphKind::kSingleMap) {
      const SummaryRow& r = file.single_map.rows.at(0);
      got = {r.radius, r.variance, r.mci, r.exp_mci, r.delta_mci};
    } else {
      const EnvelopeRow& r = file.envelope.rows.at(0);
      got = {r.radius, r.low, r.high};
    }
    ASSERT_EQ(got.size(), c.values.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Same(got[i], c.values[i])) << c.what << " value " << i;
    ASSERT_EQ(file.overflows.size(), c.overflows.size()) << c.what;
    for (std::size_t i = 0; i < c.overflows.size(); ++i) {
      EXPECT_EQ(file.overflows[i].line, c.overflows[i].line) << c.what;
      EXPECT_EQ(file.overflows[i].column, c.overflows[i].column) << c.what;
    }
  }
  const GraphFile contribution = ReadGraphFile(cases[3].text);
  EXPECT_TRUE(std::isnan(contribution.single_map.contributions[1][0]));
  EXPECT_EQ(contribution.single_map.contributions[0][0], -0.16);
}

TEST(ReadGraphFile, TakesUnixLineEndsAndAMissingLastBlankLine) {
  const GraphFile file = ReadGraphFile(kRow1 + "\n" + kRow2 + "\n" + kSpecies12 + "\n" + kContrib1 + "\n" + kContrib2 + "\n");
  EXPECT_EQ(file.single_map.rows.size(), 2u);
  EXPECT_EQ(file.single_map.contributions[1], (std::vector<double>{-0.13, 0.09}));
}

TEST(ReadGraphFile, ARunWithoutStagesHasSpeciesButNoRows) {
  const GraphFile file = ReadGraphFile(Lines({kSpecies12, " "}));
  EXPECT_EQ(file.kind, GraphKind::kSingleMap);
  EXPECT_TRUE(file.single_map.rows.empty());
  EXPECT_EQ(file.single_map.species.size(), 2u);
}

TEST(ReadGraphFile, NamesTheLineItCannotRead) {
  struct Case {
    const char* what;
    std::string text;
    long line;
    std::string says;
  };
  const Case cases[] = {
      {"empty file", "", 0, "no graph data"},
      {"a typed report", Lines({"", "", "", " INDIVIDUAL-CENTERED PATTERN ANALYSIS BY PROGRAM KALVOR "}), 1,
       "is this a graph data file of kalvor?"},
      {"more stages than kalvor runs", Stages(kRow1, 4, 301), 301, "more than 300 stages"},
      {"more envelope stages than kalvor runs", Stages(kEnv1, 4, 301), 301, "more than 300 stages"},
      {"more species than kalvor has", SpeciesChunks(101), 25, "species number 101: kalvor has at most 100"},
      {"a line far too long", std::string(5000, ' ') + "\r\n", 1, "a line longer than 200 characters"},
      {"NUL bytes", std::string(100, '\0'), 1, "NUL bytes"},
      {"short summary row", Lines({kRow1, kRow2.substr(0, 60), kSpecies12}), 2, "75 characters"},
      {"stages out of order", Lines({kRow2, kRow1}), 1, "stage number 2 where 1"},
      {"letters in a field", Lines({kRow1.substr(0, 40) + "xx" + kRow1.substr(42)}), 1, "column MCI"},
      {"partly asterisks", Lines({kRow1.substr(0, 62) + "**" + kRow1.substr(64)}), 1, "is not a number"},
      {"no blank between fields", Lines({kRow1.substr(0, 22) + "9" + kRow1.substr(23)}), 1, "character 23"},
      {"chunk cut short", Lines({kRow1, kRow2, kSpecies12, kContrib1, " "}), 5, "ends after 1 of 2 stages"},
      {"file cut inside a chunk", Lines({kRow1, kRow2, kSpecies12, kContrib1}), 5, "ends after 1 of 2 stages"},
      {"chunk too long", Lines({kRow1, kSpecies12, kContrib1, kContrib2}), 4, "more rows"},
      {"radius differs", Lines({kRow1, kSpecies12, kContrib2.substr(0, 6) + kContrib1.substr(6)}), 3, "stage number 2 where 1"},
      {"radius differs", Lines({kRow1, kSpecies12, kContrib1.substr(0, 6) + kContrib2.substr(6)}), 3, "radius differs"},
      {"wrong species numbers", Lines({kRow1, "                    2       3", kContrib1}), 2, "species number 2 where 1"},
      {"contribution row width", Lines({kRow1, kSpecies12, kContrib1 + "     .01"}), 3, "31 characters"},
      {"envelope then summary", Lines({kEnv1, kRow2}), 2, "envelope row"},
      {"envelope stage skipped", Lines({kEnv2}), 1, "stage number 2 where 1"},
  };
  for (const Case& c : cases) {
    try {
      ReadGraphFile(c.text);
      ADD_FAILURE() << "accepted: " << c.what;
    } catch (const GraphFileError& e) {
      EXPECT_EQ(e.line(), c.line) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// Every reader of kalvor-plot refuses an endless input (/dev/zero, a line
// that never ends) after a bounded read.
TEST(PlotReaders, RefuseAnEndlessInputAfterABoundedRead) {
  using Reader = std::function<void(std::istream&)>;
  const std::pair<const char*, Reader> readers[] = {
      {"graph data", [](std::istream& in) { ReadGraphFile(in); }},
      {"kalvor-test envelope", [](std::istream& in) { ReadGlobalEnvelopeFile(in); }},
      {"legend", [](std::istream& in) { ReadLegend(in); }},
      {"typed report", [](std::istream& in) { ReadTypedReport(in); }},
  };
  struct Endless {
    std::string pattern;
    std::size_t bound;  // bytes read at most
  };
  const Endless inputs[] = {
      {std::string(1, '\0'), 16384},
      {"x", 16384},
      {"   1        .0400 ", 16384},
      {"\n", kMaxTextBytes + 16384},  // blank lines without end
      {" \r\n", kMaxTextBytes + 16384},
  };
  for (const auto& [what, read] : readers) {
    for (const Endless& input : inputs) {
      tools::EndlessStream in(input.pattern);
      EXPECT_THROW(read(in), GraphFileError) << what;
      EXPECT_LE(in.consumed(), input.bound) << what;
    }
  }
}

}  // namespace
}  // namespace kalvor::plotter
