#include "tools/plot/render.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "tools/common/text.h"
#include "tools/plot/graph_file.h"

namespace kalvor::plotter {
namespace {

const double kGap = std::nan("");

// The SVG writes colours as #rrggbb.
bool SameColor(const std::string& hex, const Color& c) {
  unsigned r = 0, g = 0, b = 0;
  if (std::sscanf(hex.c_str(), "#%2x%2x%2x", &r, &g, &b) != 3) return false;
  return std::fabs(r / 255.0 - c.r) < 0.002 && std::fabs(g / 255.0 - c.g) < 0.002 && std::fabs(b / 255.0 - c.b) < 0.002;
}

std::string Attribute(const tinyxml2::XMLElement* e, const char* name) {
  const char* value = e->Attribute(name);
  return value == nullptr ? "" : value;
}

struct SeriesPath {
  std::string stroke;
  std::string dash;
  int moves;  // pieces of the line: one more per gap
};

void CollectSeriesPaths(const tinyxml2::XMLElement* e, std::vector<SeriesPath>* paths) {
  for (; e != nullptr; e = e->NextSiblingElement()) {
    if (std::string(e->Name()) == "path" && Attribute(e, "stroke-width") == "2" && !Attribute(e, "stroke").empty()) {
      int moves = 0;
      for (const char ch : Attribute(e, "d")) moves += ch == 'M' ? 1 : 0;
      paths->push_back({Attribute(e, "stroke"), Attribute(e, "stroke-dasharray"), moves});
    }
    CollectSeriesPaths(e->FirstChildElement(), paths);
  }
}

std::string DashText(Stroke stroke) {
  std::string text;
  for (const double d : DashPattern(stroke)) {
    char number[16];
    std::snprintf(number, sizeof number, "%g", d);
    text += (text.empty() ? "" : " ") + std::string(number);
  }
  return text;
}

// Parses the SVG (failing the test when it is not well-formed XML) and
// checks that every series of the figure is exactly one stroked path of its
// colour, with one piece per stretch between gaps.
void ExpectOnePathPerSeries(const Figure& figure) {
  const std::string svg = RenderFigure(figure, ImageFormat::kSvg);
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.Parse(svg.data(), svg.size()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
  ASSERT_NE(doc.RootElement(), nullptr);
  EXPECT_STREQ(doc.RootElement()->Name(), "svg");
  std::vector<SeriesPath> paths;
  CollectSeriesPaths(doc.RootElement(), &paths);

  std::size_t series = 0;
  for (const Panel& p : figure.panels) {
    for (const Line& line : p.lines) {
      ++series;
      int pieces = 0;
      bool in_piece = false;
      for (std::size_t k = 0; k < line.y.size(); ++k) {
        const bool known = std::isfinite(line.y[k]) && std::isfinite(line.x[k]);
        pieces += known && !in_piece ? 1 : 0;
        in_piece = known;
      }
      int found = 0;
      for (const SeriesPath& path : paths) {
        if (SameColor(path.stroke, line.color) && path.dash == DashText(line.stroke)) {
          ++found;
          EXPECT_EQ(path.moves, pieces) << line.label;
        }
      }
      EXPECT_EQ(found, 1) << line.label;
    }
  }
  EXPECT_EQ(paths.size(), series);
}

Figure FigureOf(const std::string& graph, const std::string& envelope = "") {
  PlotInput input;
  input.single_map = ReadGraphFile(tools::ReadWholeFile(PLOT_TESTDATA "/" + graph)).single_map;
  if (!envelope.empty()) input.envelope = ReadGraphFile(tools::ReadWholeFile(PLOT_TESTDATA "/" + envelope)).envelope;
  input.title = graph;
  std::vector<std::string> notes;
  return BuildFigure(input, &notes);
}

TEST(RenderFigure, WritesWellFormedSvgWithOnePathPerSeries) {
  ExpectOnePathPerSeries(FigureOf("amacrine_actual.graph.dat", "amacrine_envelope.graph.dat"));
  ExpectOnePathPerSeries(FigureOf("nine_species.graph.dat"));
}

TEST(RenderFigure, AHundredSpeciesWithGapsStayOnePathEach) {
  PlotInput input;
  SingleMapGraph g;
  for (int s = 1; s <= 12; ++s) g.rows.push_back(SummaryRow{s, 0.02 * s, 100, 0.5, 1.0, 0.9, 0.1});
  g.rows[4].mci = kGap;  // an overflowed MCI: two pieces
  for (int k = 1; k <= 100; ++k) {
    g.species.push_back(k);
    std::vector<double> values;
    for (int s = 1; s <= 12; ++s) values.push_back(std::sin(k + s) * 0.3);
    if (k % 10 == 0) values[3] = values[8] = kGap;  // three pieces
    g.contributions.push_back(values);
  }
  input.single_map = g;
  input.title = "a hundred species: R\xE9seau";  // Latin-1 text is shown, not refused
  std::vector<std::string> notes;
  ExpectOnePathPerSeries(BuildFigure(input, &notes));
}

TEST(RenderFigure, WritesAPngOfThePageSize) {
  const Figure figure = FigureOf("amacrine_actual.graph.dat");
  const std::string png = RenderFigure(figure, ImageFormat::kPng);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  const auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  const std::string svg = RenderFigure(figure, ImageFormat::kSvg);
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.Parse(svg.data(), svg.size()), tinyxml2::XML_SUCCESS);
  const std::string width = doc.RootElement()->Attribute("width");
  EXPECT_EQ(std::to_string(be32(16)) + "pt", width);
  EXPECT_GT(be32(20), 900u);  // three panels one above the other
}

// The font caches live as long as the test program.
class DrawingCaches : public ::testing::Environment {
 public:
  void TearDown() override { ReleaseDrawingCaches(); }
};
const auto* const kDrawingCaches = ::testing::AddGlobalTestEnvironment(new DrawingCaches);

}  // namespace
}  // namespace kalvor::plotter
