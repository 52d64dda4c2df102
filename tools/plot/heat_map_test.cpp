#include "tools/plot/heat_map.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/plot/heat_map_render.h"

namespace kalvor::plotter {
namespace {

const std::string kHeader = std::string(kSpeciesTableHeader) + "\n";

// Four species: the radii named are 0.04, 0.06, 0.1 (also written 0.10)
// and 0.20000001 (a sum of single-precision steps, labelled 0.2); two
// species tie on plants and keep the table's order.
const std::string kTable = kHeader +
                           "oak,30,tested,0.001,0.01,0.01,0.004,0.04 0.06,,4.2,0.06\n"
                           "ash,80,tested,0.2,0.6,0.8,0.3,,,-1.5,0.10\n"
                           "elm,30,tested,0.01,0.05,0.03,0.02,,0.1 0.20000001,-3,0.20000001\n"
                           "yew,3,rare,NA,NA,NA,NA,,,NA,NA\n"
                           "fir,12,tested,0.9,1,1,0.9,,,0.5,0.04\n";

// The departures of kTable's run: oak leaves its envelope above at 0.04 and
// 0.06 and is not tested at 0.2; elm below at 0.1 and 0.2.
const std::string kDepartures = std::string(kDeparturesHeader) + "\n" +
                                "oak,0.04,2.5,above\noak,0.06,4.2,above\noak,0.1,1,inside\noak,0.20000001,NA,NA\n"
                                "ash,0.04,0.25,inside\nash,0.06,-1,inside\nash,0.1,-1.5,inside\nash,0.20000001,0.75,inside\n"
                                "elm,0.04,-0.5,inside\nelm,0.06,-1,inside\nelm,0.1,-2.5,below\nelm,0.20000001,-3,below\n"
                                "fir,0.04,0.5,inside\nfir,0.06,0.25,inside\nfir,0.1,0,inside\nfir,0.20000001,-0.25,inside\n";

// The departure of every cell, row by row (abundance order: ash, oak, elm, fir).
const std::vector<std::vector<double>> kCells = {
    {0.25, -1, -1.5, 0.75}, {2.5, 4.2, 1, NAN}, {-0.5, -1, -2.5, -3}, {0.5, 0.25, 0, -0.25}};

std::vector<std::string> Names(const HeatMap& map) {
  std::vector<std::string> names;
  for (const HeatRow& r : map.rows) names.push_back(r.species);
  return names;
}

TEST(HeatMap, ColumnsAreTheRadiiNamedInAscendingOrderAndTheCellsWhatTheTableGives) {
  const HeatMap map = BuildHeatMap(ReadSpeciesTableFile(kTable), SpeciesOrder::kAbundance);
  EXPECT_EQ(map.radii, (std::vector<std::string>{"0.04", "0.06", "0.1", "0.2"}));
  EXPECT_EQ(Names(map), (std::vector<std::string>{"ash", "oak", "elm", "fir"}));
  // Per row: the departure (NaN none) and the exit of each column.
  const struct {
    std::size_t row;
    std::vector<double> departure;
    std::vector<int> exit;
  } rows[] = {
      {0, {NAN, NAN, -1.5, NAN}, {0, 0, 0, 0}},
      {1, {NAN, 4.2, NAN, NAN}, {1, 1, 0, 0}},
      {2, {NAN, NAN, NAN, -3}, {0, 0, -1, -1}},
      {3, {0.5, NAN, NAN, NAN}, {0, 0, 0, 0}},
  };
  for (const auto& r : rows) {
    for (std::size_t k = 0; k < 4; ++k) {
      const HeatCell& cell = map.rows[r.row].cells[k];
      if (std::isnan(r.departure[k])) {
        EXPECT_TRUE(std::isnan(cell.departure)) << r.row << ' ' << k;
      } else {
        EXPECT_EQ(cell.departure, r.departure[k]) << r.row << ' ' << k;
      }
      EXPECT_EQ(cell.exit, r.exit[k]) << r.row << ' ' << k;
    }
  }
  EXPECT_EQ(map.share_above, (std::vector<double>{0.25, 0.25, 0, 0}));
  EXPECT_EQ(map.share_below, (std::vector<double>{0, 0, 0.25, 0.25}));
  EXPECT_EQ(map.limit, 5);
  EXPECT_EQ(map.subtitle, "4 species tested, ordered by abundance");
  EXPECT_EQ(map.footnotes,
            (std::vector<std::string>{
                "The table gives each species' largest departure at one radius: the other cells are grey (kalvor-test "
                "--departures writes every cell; draw it with --departures).",
                "1 rare species (too few plants to be tested) not drawn."}));
}

TEST(HeatMap, WithTheDeparturesEveryCellHoldsItsNumber) {
  const SpeciesTableFile table = ReadSpeciesTableFile(kTable);
  const DeparturesFile departures = ReadDeparturesFile(kDepartures);
  ASSERT_EQ(DeparturesMisfit(table, departures), "");
  const HeatMap map = BuildHeatMap(table, SpeciesOrder::kAbundance, &departures);
  EXPECT_EQ(map.radii, (std::vector<std::string>{"0.04", "0.06", "0.1", "0.2"}));
  EXPECT_EQ(Names(map), (std::vector<std::string>{"ash", "oak", "elm", "fir"}));
  const std::vector<std::vector<int>> exits = {{0, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, -1, -1}, {0, 0, 0, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t k = 0; k < 4; ++k) {
      const HeatCell& cell = map.rows[i].cells[k];
      if (std::isnan(kCells[i][k])) {
        EXPECT_TRUE(std::isnan(cell.departure)) << i << ' ' << k;
      } else {
        EXPECT_EQ(cell.departure, kCells[i][k]) << i << ' ' << k;
      }
      EXPECT_EQ(cell.exit, exits[i][k]) << i << ' ' << k;
    }
  }
  EXPECT_EQ(map.share_above, (std::vector<double>{0.25, 0.25, 0, 0}));
  EXPECT_EQ(map.share_below, (std::vector<double>{0, 0, 0.25, 0.25}));
  EXPECT_EQ(map.limit, 5);
  EXPECT_EQ(map.footnotes, (std::vector<std::string>{"1 rare species (too few plants to be tested) not drawn."}));
}

// Departures of another run are named by the first species that differs.
TEST(HeatMap, DeparturesOfAnotherRunAreNamed) {
  const auto without = [](std::string text, const std::string& line) {
    const std::size_t at = text.find(line);
    return text.erase(at, line.size());
  };
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const struct {
    std::string departures;
    std::string misfit;
  } cases[] = {
      {without(without(without(without(kDepartures, "fir,0.04,0.5,inside\n"), "fir,0.06,0.25,inside\n"),
                       "fir,0.1,0,inside\n"),
               "fir,0.20000001,-0.25,inside\n"),
       "species fir: tested in the table, not in the departures"},
      {kDepartures + "yew,0.04,1,inside\nyew,0.06,1,inside\nyew,0.1,1,inside\nyew,0.2,1,inside\n",
       "species yew: in the departures, not tested in the table"},
      {without(kDepartures, "ash,0.1,-1.5,inside\n"), "species ash: 3 radii in the departures, 4 for oak"},
      {replaced(kDepartures, "oak,0.1,1,inside", "oak,0.1,1,above"),
       "species oak: the exit at radius 0.1 is not the table's"},
      {replaced(kDepartures, "oak,0.06,4.2,above", "oak,0.06,4.1,above"),
       "species oak: the departure at radius 0.06 is not the table's largest departure"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeparturesMisfit(ReadSpeciesTableFile(kTable), ReadDeparturesFile(c.departures)), c.misfit);
  }
}

TEST(HeatMap, OrderedByDepartureTheLargestPositiveComesFirstAndTheLargestNegativeLast) {
  const HeatMap map = BuildHeatMap(ReadSpeciesTableFile(kTable), SpeciesOrder::kDeparture);
  EXPECT_EQ(Names(map), (std::vector<std::string>{"oak", "fir", "ash", "elm"}));
}

TEST(HeatMap, TheScaleRunsBlueThroughWhiteToRed) {
  const struct {
    double departure;
    Color color;
  } cases[] = {
      {0, {1, 1, 1}},
      {2, {0.698, 0.094, 0.169}},
      {9, {0.698, 0.094, 0.169}},  // beyond the scale: its end
      {-2, {0.129, 0.400, 0.675}},
      {-1, {0.5645, 0.700, 0.8375}},
      {NAN, kNoValueColor},
  };
  for (const auto& c : cases) {
    const Color got = DepartureColor(c.departure, 2);
    EXPECT_NEAR(got.r, c.color.r, 1e-12) << c.departure;
    EXPECT_NEAR(got.g, c.color.g, 1e-12) << c.departure;
    EXPECT_NEAR(got.b, c.color.b, 1e-12) << c.departure;
  }
}

// ---- the picture ---------------------------------------------------------------

std::string Attribute(const tinyxml2::XMLElement* e, const char* name) {
  const char* value = e->Attribute(name);
  return value == nullptr ? "" : value;
}

struct Svg {
  double width = 0, height = 0;
  std::vector<std::pair<std::string, double>> texts;  // text and its baseline
  int dots = 0, rings = 0;                              // circles filled / stroked black
};

Svg Parse(const std::string& text) {
  tinyxml2::XMLDocument doc;
  EXPECT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
  Svg svg;
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (root == nullptr) return svg;
  svg.width = std::stod(Attribute(root, "width"));
  svg.height = std::stod(Attribute(root, "height"));
  const auto walk = [&](const auto& self, const tinyxml2::XMLElement* e) -> void {
    for (; e != nullptr; e = e->NextSiblingElement()) {
      const std::string name = e->Name();
      if (name == "text") svg.texts.emplace_back(e->GetText() == nullptr ? "" : e->GetText(), std::stod(Attribute(e, "y")));
      if (name == "path") {
        const std::string d = Attribute(e, "d");
        int circles = 0;
        for (std::size_t at = d.find(" a "); at != std::string::npos; at = d.find(" a ", at + 1)) ++circles;
        circles /= 2;
        if (Attribute(e, "fill") == "#000000") svg.dots += circles;
        if (Attribute(e, "stroke") == "#000000") svg.rings += circles;
      }
      self(self, e->FirstChildElement());
    }
  };
  walk(walk, root->FirstChildElement());
  return svg;
}

// The baselines of the species' names, in the order drawn.
std::vector<double> NameBaselines(const Svg& svg, const HeatMap& map) {
  std::vector<double> ys;
  std::size_t next = 0;
  for (const auto& [text, y] : svg.texts) {
    if (next < map.rows.size() && text == map.rows[next].species) ys.push_back(y), ++next;
  }
  return ys;
}

TEST(HeatMapPicture, DrawsEveryNameInOrderAndMarksEveryExit) {
  const HeatMap map = BuildHeatMap(ReadSpeciesTableFile(kTable), SpeciesOrder::kAbundance);
  const Svg svg = Parse(RenderHeatMap(map, ImageFormat::kSvg, {}));
  EXPECT_EQ(NameBaselines(svg, map).size(), map.rows.size());
  // Four exits, and one of each in the legend.
  EXPECT_EQ(svg.dots, 2 + 1);
  EXPECT_EQ(svg.rings, 2 + 1);
  for (const std::string label : {"0.04", "0.06", "0.1", "0.2", "-5", "5"}) {
    EXPECT_TRUE(std::any_of(svg.texts.begin(), svg.texts.end(), [&](const auto& t) { return t.first == label; }))
        << label;
  }
}

// 300 species: the figure grows in height, every name drawn a row apart,
// and at a journal width no row is lower than the font size.
TEST(HeatMapPicture, ThreeHundredNamesStayReadable) {
  std::string text = kHeader;
  for (int i = 1; i <= 300; ++i) {
    text += "Species number " + std::to_string(i) + "," + std::to_string(1000 - i) + ",tested,0.5,1,1,0.9," +
            (i % 7 == 0 ? "0.05" : "") + ",," + std::to_string((i % 11) - 5) + ",0." + std::to_string(1 + i % 9) + "\n";
  }
  const HeatMap map = BuildHeatMap(ReadSpeciesTableFile(text), SpeciesOrder::kAbundance);
  const struct {
    RenderOptions options;
    double font;
  } cases[] = {{{}, 11}, {{{}, 85 / 25.4 * 72, 6, 300}, 6}};
  for (const auto& c : cases) {
    const Svg svg = Parse(RenderHeatMap(map, ImageFormat::kSvg, c.options));
    const std::vector<double> ys = NameBaselines(svg, map);
    ASSERT_EQ(ys.size(), 300u) << c.font;
    for (std::size_t i = 1; i < ys.size(); ++i) ASSERT_GE(ys[i] - ys[i - 1], c.font - 1e-9) << i;
    EXPECT_GT(svg.height, 300 * c.font);
    if (c.options.page_width > 0) {
      EXPECT_NEAR(svg.width, c.options.page_width, 0.01);
    }
    EXPECT_EQ(svg.dots, 42 + 1);
  }
}

std::string HexOf(const Color& c) {
  const auto byte = [](double u) { return static_cast<unsigned>(std::lround(std::clamp(u, 0.0, 1.0) * 255.0)); };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
  return text;
}

// Every cell of the picture is filled with the colour of its departure: the
// cells follow their species' name, column by column.
TEST(HeatMapPicture, EveryCellIsColouredByItsDeparture) {
  const DeparturesFile departures = ReadDeparturesFile(kDepartures);
  const HeatMap map = BuildHeatMap(ReadSpeciesTableFile(kTable), SpeciesOrder::kAbundance, &departures);
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.Parse(RenderHeatMap(map, ImageFormat::kSvg, {}).c_str()), tinyxml2::XML_SUCCESS);
  std::vector<std::vector<std::string>> fills;
  for (const tinyxml2::XMLElement* e = doc.RootElement()->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    const std::string name = e->Name();
    if (name == "text" && fills.size() < map.rows.size() && e->GetText() != nullptr &&
        e->GetText() == map.rows[fills.size()].species) {
      fills.emplace_back();
    } else if (name == "path" && !fills.empty() && fills.back().size() < map.radii.size()) {
      fills.back().push_back(Attribute(e, "fill"));
    }
  }
  ASSERT_EQ(fills.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(fills[i][k], HexOf(DepartureColor(kCells[i][k], 5))) << i << ' ' << k;
  }
  EXPECT_NE(fills[1][0], fills[1][1]) << "no longer a grey cell beside the largest";
}

TEST(HeatMapPicture, PngAndPdfAreDrawn) {
  const HeatMap map = BuildHeatMap(ReadSpeciesTableFile(kTable), SpeciesOrder::kAbundance);
  EXPECT_EQ(RenderHeatMap(map, ImageFormat::kPng, {}).substr(1, 3), "PNG");
  EXPECT_EQ(RenderHeatMap(map, ImageFormat::kPdf, {}).substr(0, 4), "%PDF");
}

}  // namespace
}  // namespace kalvor::plotter
