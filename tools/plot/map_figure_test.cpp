#include "tools/plot/map_figure.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/plot/file_kind.h"
#include "tools/plot/graph_file.h"
#include "tools/plot/map_figure_render.h"
#include "tools/plot/refusal_test_support.h"

namespace kalvor::plotter {
namespace {

// Two species on grids of 2 x 2 cells of side 5 from (0, 0): oak's mean
// density is 6 plants over the 3 cells of positive intensity, 2 per unit
// area... times 25: the cell's area.
const std::string kIntensity =
    "# kalvor-test intensity\n"
    "species 1 2.5 150 2 2 0 0 5 red oak\n"
    "0 2\n"
    "4 8\n"
    "species 2 0.5 100 2 2 0 0 5 \n"
    "1 1\n"
    "1 1\n";

// Two radii; the last column, of a later version, is read past.
const std::string kLocal =
    "plant,x,y,species,radius,information,mci_part,delta_part,envelope_low\n"
    "1,1,2,\"Acer, red\",0.05,3,0.75,0.25,0\n"
    "2,3,4,oak,0.05,1,0.25,-0.5,0\n"
    "3,5,1,oak,0.05,2,0.5,0.125,0\n"
    "4,2,2,oak,0.05,0.5,0.125,-0.125,0\n"
    "1,1,2,\"Acer, red\",0.1,4,2,1,0\n"
    "2,3,4,oak,0.1,2,1,-0.5,0\n";

TEST(MapFiles, ReadTheIntensityGridsAndTheLocalTerms) {
  const IntensityFile i = ReadIntensityFile(kIntensity);
  ASSERT_EQ(i.grids.size(), 2u);
  EXPECT_EQ(i.grids[0].label(), "red oak");
  EXPECT_EQ(i.grids[0].plants, 150);
  EXPECT_EQ(i.grids[0].values, (std::vector<double>{0, 2, 4, 8}));
  EXPECT_EQ(i.grids[1].label(), "2");
  EXPECT_EQ(RecogniseFile(kIntensity), FileKind::kIntensity);

  const LocalFile l = ReadLocalFile(kLocal);
  ASSERT_EQ(l.radii.size(), 2u);
  EXPECT_EQ(l.radii[0].radius, "0.05");
  ASSERT_EQ(l.radii[0].plots.size(), 4u);
  EXPECT_EQ(l.radii[0].plots[1].x, 3);
  EXPECT_EQ(l.radii[0].plots[1].delta_part, -0.5);
  EXPECT_EQ(l.radii[1].plots.size(), 2u);
  EXPECT_EQ(RecogniseFile(kLocal), FileKind::kLocal);
  EXPECT_EQ(FindLocalRadius(l, "0.10"), 1u);
  EXPECT_EQ(FindLocalRadius(l, "0.2"), std::nullopt);
}

TEST(MapFiles, RefuseWhatTheyCannotReadNamingTheLine) {
  const std::string header = "# kalvor-test intensity\n";
  const std::string local = std::string(kLocalHeader) + "\n";
  const Refusal intensity[] = {
      {"", 0, "the file is empty"},
      {"# kalvor-test envelope 1\n", 1,
       "not an intensity file of kalvor-test: the first line should be # kalvor-test intensity"},
      {header, 1, "no species' grid in the file"},
      {header + "species 1 2 3\n", 2, "expected \"species K SIGMA PLANTS COLUMNS ROWS XMIN YMIN CELL NAME\""},
      {header + "species 1 2 3 2 1 0 0 1 a\n1\n", 3, "a row of 1 values, not 2"},
      {header + "species 1 2 3 2 1 0 0 1 a\n1 2 3\n", 3, "a row of 3 or more values, not 2"},
      {header + "species 1 2 3 2 1 0 0 1 a\n1 -2\n", 3, "a negative intensity"},
      {header + "species 1 2 3 2 2 0 0 1 a\n1 2\n", 3, "the file ends after 1 of the 2 rows of species 1"},
      {header + "species 1 2 3 2 1 0 0 1 a\n1 x\n", 3, "the intensity \"x\" is not a number"},
  };
  ExpectRefusals(intensity, [](const std::string& text) { ReadIntensityFile(text); });
  const Refusal locals[] = {
      {"plant,x,y\n", 1, "not a local file of kalvor-test: the first line should begin " + std::string(kLocalHeader)},
      {local, 1, "no plot in the file"},
      {local + "1,1,2,a,0.05,3,0.75\n", 2, "a row of 7 fields, not 8"},
      {local + "1,1,2,a,0.05,3,0.75,z\n", 2, "delta_part \"z\" is not a number"},
      {local + "1,1,2,a,0.05,3,1,1\n1,1,2,a,0.1,3,1,1\n1,1,2,a,0.05,3,1,1\n", 4,
       "radius 0.05 again after another radius: the rows are radius by radius"},
  };
  ExpectRefusals(locals, [](const std::string& text) { ReadLocalFile(text); });
}

TEST(MapFiles, TheWindowComesFromAWindowFileAPointMapOrARectangle) {
  const WindowOutline wkt = ReadWindowOutline("POLYGON ((0 0, 100 0, 100 60, 0 60), (40 20, 60 20, 60 40, 40 40))");
  ASSERT_EQ(wkt.polygons.size(), 1u);
  EXPECT_EQ(wkt.polygons[0].holes.size(), 1u);
  EXPECT_EQ(wkt.xmax, 100);
  EXPECT_EQ(wkt.ymax, 60);
  const WindowOutline map = ReadWindowOutline("0 1.5D1 ,-2 3\n1 0.5 0.5\n0\n");
  EXPECT_TRUE(map.polygons.empty());
  EXPECT_EQ(map.xmax, 15);
  EXPECT_EQ(map.ymin, -2);
  EXPECT_EQ(RectangleOutline("0,1000,0,500").xmax, 1000);
  EXPECT_THROW(RectangleOutline("0,1000,500,0"), std::invalid_argument);
  EXPECT_THROW(RectangleOutline("0,1000,0"), std::invalid_argument);
  try {
    ReadWindowOutline("outer\n0 0\n1 x\n");
    ADD_FAILURE();
  } catch (const GraphFileError& e) {
    EXPECT_EQ(std::string(e.what()), "neither a window file nor a point map: line 3: not a number: x");
  }
}

TEST(MapFigure, IntensityIsDrawnOverEachSpeciesMeanDensityOnOneScale) {
  const IntensityFile file = ReadIntensityFile(kIntensity);
  const MapFigure all = BuildIntensityFigure(file, "", std::nullopt);
  ASSERT_EQ(all.panels.size(), 2u);
  EXPECT_EQ(all.panels[0].title, "red oak (150 plants, \u03c3 2.5)");
  // Oak: 150 plants over 3 cells of 25 = 2 per unit area; the cell outside
  // the window is not drawn.
  const std::vector<double>& oak = all.panels[0].raster->values;
  EXPECT_TRUE(std::isnan(oak[0]));
  EXPECT_EQ(std::vector<double>(oak.begin() + 1, oak.end()), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(all.panels[1].raster->values, (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(all.scale.low, -2);
  EXPECT_EQ(all.scale.high, 2);
  std::vector<std::string> labels;
  for (const auto& [v, label] : all.scale.ticks) labels.push_back(label);
  EXPECT_EQ(labels, (std::vector<std::string>{"1/4", "1/2", "1", "2", "4"}));
  EXPECT_EQ(all.panels[0].xmax, 10);
  // One species by name or by number; the window's bounds when known.
  EXPECT_EQ(BuildIntensityFigure(file, "red oak", std::nullopt).panels.size(), 1u);
  const MapFigure two = BuildIntensityFigure(file, "2", WindowOutline{0, 20, 0, 10, {}});
  ASSERT_EQ(two.panels.size(), 1u);
  EXPECT_EQ(two.panels[0].title, "2 (100 plants, \u03c3 0.5)");
  // With the axes in other units the bandwidth follows them.
  const MapFigure feet = BuildIntensityFigure(file, "2", std::nullopt, LengthUnit{924, "ft"});
  EXPECT_EQ(feet.panels[0].title, "2 (100 plants, \u03c3 462 ft)");
  EXPECT_NE(feet.subtitle.find("\u03c3 in ft"), std::string::npos);
  EXPECT_EQ(two.panels[0].xmax, 20);
  EXPECT_EQ(two.scale.high, 1);
  try {
    BuildIntensityFigure(file, "elm", std::nullopt);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "no species elm in the intensity file (it holds red oak, 2)");
  }
}

TEST(MapFigure, LocalTermsAreThePlotsOwnTermsWithWhatTheySumTo) {
  const LocalFile file = ReadLocalFile(kLocal);
  const MapFigure delta = BuildLocalFigure(file, 0, LocalTermKind::kDelta, std::nullopt);
  ASSERT_EQ(delta.panels.size(), 1u);
  // The parts in Delta MCI times the 4 plots.
  EXPECT_EQ(delta.panels[0].points.values, (std::vector<double>{1, -2, 0.5, -0.5}));
  EXPECT_EQ(delta.scale.kind, ScaleKind::kDiverging);
  EXPECT_EQ(delta.scale.low, -1);
  EXPECT_EQ(delta.scale.high, 1);
  EXPECT_EQ(delta.scale.name,
            "information of the plot less its expectation under independence (nats); their mean over the 4 plots is "
            "Delta MCI = -0.25");
  // Without the window, the centres' extent grown by the radius.
  EXPECT_EQ(delta.panels[0].xmin, 1 - static_cast<double>(0.05f));
  const MapFigure info = BuildLocalFigure(file, 1, LocalTermKind::kInformation, WindowOutline{0, 10, 0, 5, {}});
  EXPECT_EQ(info.panels[0].points.values, (std::vector<double>{4, 2}));
  EXPECT_EQ(info.scale.kind, ScaleKind::kSequential);
  EXPECT_EQ(info.scale.low, 0);
  EXPECT_EQ(info.scale.high, 2);
  EXPECT_NE(info.scale.name.find("MCI = 3"), std::string::npos) << info.scale.name;
  EXPECT_EQ(info.panels[0].xmax, 10);
  EXPECT_EQ(info.title, "Local information at radius 0.1: the information of each plot");
}

// ---- the pictures ----------------------------------------------------------------

struct Svg {
  int images = 0;
  std::vector<std::string> texts;
  int filled_circles = 0;  // in paths filled in a colour other than white and black
  int outline_rings = 0;   // subpaths of the black strokes
};

Svg Parse(const std::string& text) {
  tinyxml2::XMLDocument doc;
  EXPECT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
  Svg svg;
  const auto walk = [&](const auto& self, const tinyxml2::XMLElement* e) -> void {
    for (; e != nullptr; e = e->NextSiblingElement()) {
      const std::string name = e->Name();
      const auto attribute = [&](const char* a) { return std::string(e->Attribute(a) ? e->Attribute(a) : ""); };
      if (name == "image") ++svg.images;
      if (name == "text") svg.texts.push_back(e->GetText() == nullptr ? "" : e->GetText());
      if (name == "path") {
        const std::string d = attribute("d");
        const auto count = [&](const std::string& word) {
          int n = 0;
          for (std::size_t at = d.find(word); at != std::string::npos; at = d.find(word, at + 1)) ++n;
          return n;
        };
        const std::string fill = attribute("fill");
        if (fill != "none" && fill != "#ffffff" && fill != "#000000") svg.filled_circles += count(" a ") / 2;
        if (attribute("stroke") == "#000000") svg.outline_rings += count("M ");
      }
      self(self, e->FirstChildElement());
    }
  };
  walk(walk, doc.RootElement());
  return svg;
}

bool Has(const Svg& svg, const std::string& text) {
  return std::find(svg.texts.begin(), svg.texts.end(), text) != svg.texts.end();
}

TEST(MapFigurePicture, EverySpeciesIsARasterUnderItsTitleAndTheWindowWithItsHoleIsDrawn) {
  const WindowOutline window = ReadWindowOutline("POLYGON ((0 0, 10 0, 10 10, 0 10), (4 4, 6 4, 6 6, 4 6))");
  const Svg svg = Parse(RenderMapFigure(BuildIntensityFigure(ReadIntensityFile(kIntensity), "", window),
                                        ImageFormat::kSvg, {}));
  EXPECT_EQ(svg.images, 2);
  EXPECT_TRUE(Has(svg, "red oak (150 plants, \u03c3 2.5)"));
  EXPECT_TRUE(Has(svg, "1/4"));
  EXPECT_EQ(svg.outline_rings, 2 * 2);
}

TEST(MapFigurePicture, EveryPlotIsOneSmallMarkWithoutText) {
  std::string text = std::string(kLocalHeader) + "\n";
  for (int i = 0; i < 2000; ++i) {
    text += std::to_string(i + 1) + "," + std::to_string(i % 50) + "," + std::to_string(i / 50) + ",oak,1," +
            std::to_string(i % 7) + ",0.001," + std::to_string((i % 13 - 6) * 0.0005) + "\n";
  }
  const MapFigure figure = BuildLocalFigure(ReadLocalFile(text), 0, LocalTermKind::kDelta, WindowOutline{-1, 50, -1, 40, {}});
  const Svg svg = Parse(RenderMapFigure(figure, ImageFormat::kSvg, {}));
  EXPECT_EQ(svg.filled_circles, 2000);
  EXPECT_LT(svg.texts.size(), 40u) << "no text per plot";
  EXPECT_EQ(svg.outline_rings, 1);
  EXPECT_EQ(RenderMapFigure(figure, ImageFormat::kPng, {}).substr(1, 3), "PNG");
  EXPECT_EQ(RenderMapFigure(figure, ImageFormat::kPdf, {{}, 85 / 25.4 * 72, 7, 300}).substr(0, 4), "%PDF");
}

}  // namespace
}  // namespace kalvor::plotter
