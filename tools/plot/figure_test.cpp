#include "tools/plot/figure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "tools/common/text.h"
#include "tools/plot/legend_file.h"
#include "tools/plot/typed_report.h"

namespace kalvor::plotter {
namespace {

const double kGap = std::nan("");

SummaryRow Row(int stage, double radius, double delta) { return SummaryRow{stage, radius, 10, 0.1, 1.0 + delta, 1.0, delta}; }

SingleMapGraph Actual(const std::vector<SummaryRow>& rows) {
  SingleMapGraph g;
  g.rows = rows;
  g.species = {1};
  g.contributions = {std::vector<double>(rows.size(), 0.0)};
  return g;
}

std::vector<std::string> Labels(const Panel& p) {
  std::vector<std::string> labels;
  for (const Line& l : p.lines) labels.push_back(l.label);
  return labels;
}

TEST(BuildFigure, DrawsTheRealRunAsThreePanelsOfSeries) {
  PlotInput input;
  input.single_map = ReadGraphFile(tools::ReadWholeFile(PLOT_TESTDATA "/amacrine_actual.graph.dat")).single_map;
  input.species_names = ReadLegend("id\tspecies\tcount\r\n1\toff\t142\r\n");
  input.title = "amacrine";
  std::vector<std::string> notes;
  const Figure figure = BuildFigure(input, &notes);
  ASSERT_EQ(figure.panels.size(), 3u);
  EXPECT_EQ(Labels(figure.panels[0]), (std::vector<std::string>{"MCI", "Exp(MCI)"}));
  EXPECT_EQ(figure.panels[0].lines[0].y, (std::vector<double>{1.1737, 1.0556, 0.0320}));
  EXPECT_EQ(figure.panels[0].lines[1].y, (std::vector<double>{1.3170, 0.8726, 0.1627}));
  EXPECT_EQ(figure.panels[0].lines[1].stroke, Stroke::kDashed);
  EXPECT_EQ(Labels(figure.panels[1]), std::vector<std::string>{"Delta MCI"});
  EXPECT_EQ(figure.panels[1].lines[0].y, (std::vector<double>{-0.1433, 0.1830, -0.1307}));
  EXPECT_FALSE(figure.panels[1].band.has_value());
  // Named from the legend where it has the species, by number otherwise.
  EXPECT_EQ(Labels(figure.panels[2]), (std::vector<std::string>{"off", "species 2"}));
  EXPECT_EQ(figure.panels[2].lines[1].y, (std::vector<double>{-0.13, 0.09, -0.13}));
  EXPECT_EQ(figure.panels[2].lines[0].x, (std::vector<double>{0.04, 0.08, 0.12}));
  EXPECT_TRUE(notes.empty());
}

TEST(BuildFigure, TakesTheMostExactRadiusKnownForEachStage) {
  // The graph file holds F9.2 radii; the report has six decimals, the
  // envelope four. A radius from elsewhere is taken only when it rounds to
  // the graph file's.
  PlotInput input;
  input.single_map = Actual({Row(1, 0.02, 0), Row(2, 0.03, 0), Row(3, 0.04, 0), Row(4, kGap, 0)});
  EnvelopeGraph envelope;
  envelope.rows = {{1, 0.0200, -1, 1}, {2, 0.0320, -1, 1}, {3, 0.0440, -1, 1}, {4, 0.0560, -1, 1}};
  input.envelope = envelope;
  input.report_radii = {{1, 0.020000}, {3, 0.061}, {4, 0.056000}};
  std::vector<std::string> notes;
  const std::vector<double> x = BuildFigure(input, &notes).panels[0].lines[0].x;
  EXPECT_EQ(x[0], 0.02);    // report
  EXPECT_EQ(x[1], 0.032);   // envelope (no report line)
  EXPECT_EQ(x[2], 0.044);   // the report's 0.061 does not round to .04: envelope
  EXPECT_EQ(x[3], 0.056);   // radius overflowed in the graph file: the report still knows it
}

TEST(OutsideEnvelope, MarksTheRadiiWhereDeltaMciLeavesTheBand) {
  struct Case {
    const char* what;
    SummaryRow row;
    EnvelopeRow envelope;
    int marks;  // 0 inside, 1 above, -1 below, 2 not compared
  };
  const Case cases[] = {
      {"inside", Row(1, 0.05, 0.01), {1, 0.05, -0.02, 0.02}, 0},
      {"on the upper edge", Row(1, 0.05, 0.02), {1, 0.05, -0.02, 0.02}, 0},
      {"on the lower edge", Row(1, 0.05, -0.02), {1, 0.05, -0.02, 0.02}, 0},
      {"above", Row(1, 0.05, 0.0201), {1, 0.05, -0.02, 0.02}, 1},
      {"below", Row(1, 0.05, -0.5), {1, 0.05, -0.02, 0.02}, -1},
      {"envelope radius within rounding", Row(1, 0.03, 0.5), {1, 0.032, -0.02, 0.02}, 1},
      {"other stage number, same radius", Row(2, 0.05, 0.5), {1, 0.05, -0.02, 0.02}, 1},
      {"radii apart", Row(1, 0.04, 0.5), {1, 0.05, -0.02, 0.02}, 2},
      {"Delta MCI overflowed", Row(1, 0.05, kGap), {1, 0.05, -0.02, 0.02}, 2},
      {"envelope overflowed", Row(1, 0.05, 0.5), {1, 0.05, -0.02, kGap}, 2},
      {"radius overflowed", Row(1, kGap, 0.5), {1, 0.05, -0.02, 0.02}, 2},
  };
  for (const Case& c : cases) {
    EnvelopeGraph envelope;
    envelope.rows = {c.envelope};
    int unmatched = -1;
    const std::vector<OutsideMark> marks = OutsideEnvelope(Actual({c.row}), envelope, &unmatched);
    EXPECT_EQ(unmatched, c.marks == 2 ? 1 : 0) << c.what;
    ASSERT_EQ(marks.size(), c.marks == 1 || c.marks == -1 ? 1u : 0u) << c.what;
    if (!marks.empty()) {
      EXPECT_EQ(marks[0].side, c.marks == 1 ? Side::kAbove : Side::kBelow) << c.what;
    }
  }
}

TEST(OutsideEnvelope, PrefersTheStageOfTheSameNumberThenTheNearestRadius) {
  EnvelopeGraph envelope;
  // Close radii: 0.041 and 0.044 both round to .04.
  envelope.rows = {{1, 0.041, 0.0, 1.0}, {2, 0.044, -1.0, -0.5}, {3, 0.047, -1.0, 1.0}};
  int unmatched = 0;
  // Stage 2 at .04 goes with envelope stage 2 (same number): Delta 0 is above its band.
  EXPECT_EQ(OutsideEnvelope(Actual({Row(1, 0.10, 0), Row(2, 0.04, 0)}), envelope, &unmatched).size(), 1u);
  // Stage 5 at .04 has no stage 5 in the envelope: the nearest radius, 0.041, where 0 is inside.
  EXPECT_TRUE(OutsideEnvelope(Actual({Row(1, 0.1, 0), Row(2, 0.1, 0), Row(3, 0.1, 0), Row(4, 0.1, 0), Row(5, 0.04, 0)}),
                              envelope, &unmatched)
                  .empty());
}

TEST(BuildFigure, PutsTheMarksOnTheDeltaLineAndNotesWhatWasNotCompared) {
  PlotInput input;
  input.single_map = Actual({Row(1, 0.02, 0.3), Row(2, 0.03, 0.0), Row(3, 0.05, -0.3)});
  EnvelopeGraph envelope;
  envelope.rows = {{1, 0.0200, -0.1, 0.1}, {2, 0.0320, -0.1, 0.1}};
  input.envelope = envelope;
  std::vector<std::string> notes;
  const Figure figure = BuildFigure(input, &notes);
  const Panel& delta = figure.panels[1];
  ASSERT_TRUE(delta.band.has_value());
  EXPECT_EQ(delta.band->x, (std::vector<double>{0.02, 0.032}));
  ASSERT_EQ(delta.marks.size(), 1u);
  EXPECT_EQ(delta.marks[0].radius, delta.lines[0].x[0]);
  EXPECT_EQ(delta.marks[0].delta_mci, 0.3);
  EXPECT_EQ(delta.compared_stages, 2);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("1 of 3 radii"), std::string::npos) << notes[0];
}

TEST(BuildFigure, AnEnvelopeAloneIsOneBand) {
  PlotInput input;
  EnvelopeGraph envelope;
  envelope.rows = {{1, 0.05, -0.1, 0.1}};
  input.envelope = envelope;
  std::vector<std::string> notes;
  const Figure figure = BuildFigure(input, &notes);
  ASSERT_EQ(figure.panels.size(), 1u);
  EXPECT_TRUE(figure.panels[0].lines.empty());
  EXPECT_TRUE(figure.panels[0].band.has_value());
}

TEST(SpeciesStyle, TellsAHundredSpeciesApartByColourAndLineStyle) {
  std::set<std::tuple<long, long, long, int>> seen;
  std::set<std::tuple<long, long, long>> first_colours;
  const auto rgb = [](const Color& c) {
    return std::make_tuple(std::lround(c.r * 255), std::lround(c.g * 255), std::lround(c.b * 255));
  };
  for (int i = 0; i < 100; ++i) {
    const LineStyle s = SpeciesStyle(i);
    const auto [r, g, b] = rgb(s.color);
    EXPECT_TRUE(seen.emplace(r, g, b, static_cast<int>(s.stroke)).second) << "species " << i;
    EXPECT_LT(s.color.r + s.color.g + s.color.b, 2.5) << "too pale to see on white: species " << i;
    if (i < 20) {
      EXPECT_EQ(s.stroke, Stroke::kSolid) << "a few species need no line styles";
      EXPECT_TRUE(first_colours.insert(rgb(s.color)).second) << "species " << i;
    }
  }
  for (const Color& c : {kMciColor, kExpMciColor, kDeltaColor}) EXPECT_EQ(first_colours.count(rgb(c)), 0u);
}

TEST(BuildFigure, NamesTheLargestContributionsAndDrawsTheRestGreyUnderOneEntry) {
  PlotInput input;
  SingleMapGraph g = Actual({Row(1, 1, 0.1), Row(2, 2, 0.2)});
  g.species.clear();
  g.contributions.clear();
  // Species k has a largest magnitude of k/100; species 7 is the largest of
  // all by a negative contribution.
  for (int k = 1; k <= 25; ++k) {
    g.species.push_back(k);
    g.contributions.push_back({k / 200.0, k == 7 ? -0.5 : k / 100.0});
  }
  input.single_map = g;
  input.named_species = 8;
  std::vector<std::string> notes;
  const Figure f = BuildFigure(input, &notes);
  const Panel& species = f.panels.at(2);
  ASSERT_EQ(species.lines.size(), 25u);
  EXPECT_EQ(species.others_label, "17 other species");
  std::vector<std::string> named;
  for (std::size_t k = 0; k < species.lines.size(); ++k) {
    const Line& l = species.lines[k];
    if (!l.in_legend) {
      EXPECT_LT(k, 17u) << "grey lines are drawn first, under the named ones";
      EXPECT_EQ(l.color, kOtherSpeciesColor) << l.label;
      continue;
    }
    EXPECT_EQ(l.color, SpeciesStyle(static_cast<int>(named.size())).color) << l.label;
    named.push_back(l.label);
  }
  EXPECT_EQ(named, (std::vector<std::string>{"species 7", "species 25", "species 24", "species 23", "species 22",
                                             "species 21", "species 20", "species 19"}));
  // As many species as named, or every one asked for: all named in their order.
  for (const int n : {25, 0}) {
    input.named_species = n;
    const Panel all = BuildFigure(input, &notes).panels.at(2);
    EXPECT_EQ(all.others_label, "");
    EXPECT_EQ(all.lines.at(0).label, "species 1");
  }
}

TEST(BuildFigure, ShowsTheChosenPanelsInTheOrderGivenWithTheirUnits) {
  PlotInput input;
  input.single_map = Actual({Row(1, 1, 0.1), Row(2, 2, 0.2)});
  std::vector<std::string> notes;
  std::vector<std::string> titles, units;
  for (const Panel& p : BuildFigure(input, &notes).panels) units.push_back(p.y_label);
  EXPECT_EQ(units, (std::vector<std::string>{"information (nats)", "Delta MCI (nats)", "contribution (nats)"}));
  input.panels = {PanelKind::kSpecies, PanelKind::kDeltaMci};
  for (const Panel& p : BuildFigure(input, &notes).panels) titles.push_back(p.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Species contributions to Delta MCI", "Delta MCI"}));
}

TEST(BuildFigure, AKalvorTestEnvelopeFileIsOnePanelWithTheExitsMarked) {
  PlotInput input;
  input.global_envelope = ReadGraphFile(tools::ReadWholeFile(PLOT_TESTDATA "/amacrine_labels.env")).global_envelope;
  std::vector<std::string> notes;
  const Figure figure = BuildFigure(input, &notes);
  EXPECT_EQ(figure.title, "kalvor-test: Delta MCI against the labels null model");
  EXPECT_EQ(figure.subtitle,
            "ERL test of Delta MCI against the labels null model: p = 0.01 (99 simulations), rejected at level 0.05");
  ASSERT_EQ(figure.panels.size(), 1u);
  const Panel& p = figure.panels[0];
  ASSERT_TRUE(p.band.has_value());
  EXPECT_EQ(p.band->label, "global envelope (ERL)");
  EXPECT_EQ(p.band->x, (std::vector<double>{0.04, 0.08, 0.12, 0.16, 0.2}));
  EXPECT_EQ(p.band->low[0], -0.11134324);
  EXPECT_EQ(p.band->high[1], 0.26465482);
  EXPECT_EQ(Labels(p), (std::vector<std::string>{"observed", "mean of the simulations", "pointwise band"}));
  EXPECT_EQ(p.lines[0].y[1], -0.23291472);
  EXPECT_EQ(p.lines[1].stroke, Stroke::kDashed);
  // The pointwise band: its low edge, a gap, its high edge, in one series.
  ASSERT_EQ(p.lines[2].x.size(), 11u);
  EXPECT_TRUE(std::isnan(p.lines[2].y[5]));
  EXPECT_EQ(p.lines[2].y[0], -0.09642071);
  EXPECT_EQ(p.lines[2].y[6], -0.03783115);
  ASSERT_EQ(p.marks.size(), 2u);
  EXPECT_EQ(p.marks[0].radius, 0.04);
  EXPECT_EQ(p.marks[0].side, Side::kAbove);
  EXPECT_EQ(p.marks[1].radius, 0.08);
  EXPECT_EQ(p.marks[1].side, Side::kBelow);
  EXPECT_EQ(p.marks[1].delta_mci, -0.23291472);
  EXPECT_EQ(p.compared_stages, 5);
  EXPECT_TRUE(p.zero_line);
  EXPECT_EQ(figure.footnotes,
            std::vector<std::string>{"map amacrine.dat, 99 simulated maps, seed 1; envelopes at level 0.05"});
  EXPECT_TRUE(notes.empty());
}

}  // namespace
}  // namespace kalvor::plotter
