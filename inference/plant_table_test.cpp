#include "inference/plant_table.h"

#include <gtest/gtest.h>

#include "inference/window_file.h"

namespace kalvor::forest {
namespace {

// A table of `plants` plants of `species` species on a grid of 0.1 steps.
std::string Table(int plants, int species, double x0 = 0) {
  std::string t = "x,y,species\n";
  for (int i = 0; i < plants; ++i)
    t += std::to_string(x0 + (i % 100) * 0.1) + "," + std::to_string((i / 100) * 0.1) + ",sp" +
         std::to_string(i % species) + "\n";
  return t;
}

TEST(PlantTable, KalvorsLimitsDecideThePath) {
  struct Case {
    int plants, species;
    bool kalvor;
  };
  const Case cases[] = {{14999, 100, true}, {15000, 100, false}, {5000, 101, false}, {150, 2, true}};
  for (const Case& c : cases) {
    const PlantTable t = ReadPlantTable(Table(c.plants, c.species), {});
    EXPECT_EQ(t.kalvor_map.has_value(), c.kalvor) << c.plants << " " << c.species;
    EXPECT_EQ(t.forest.has_value(), !c.kalvor);
    EXPECT_EQ(t.plants, static_cast<std::size_t>(c.plants));
    ASSERT_EQ(t.species.size(), static_cast<std::size_t>(c.species));
    EXPECT_EQ(t.species[1], "sp1");
    EXPECT_TRUE(t.window_from_plants);
  }
  // A polygon window always takes the large-map path.
  PlantTableOptions polygon;
  polygon.polygons = ReadWindowText("outer\n-1 -1\n20 -1\n20 20\n-1 20\n");
  EXPECT_TRUE(ReadPlantTable(Table(150, 2), polygon).forest.has_value());
}

TEST(PlantTable, LargeMapsKeepTheCoordinatesAsWritten) {
  // Projected coordinates far from the origin, beyond kalvor's limits.
  PlantTableOptions o;
  o.import.window = importer::ParseWindow("500000,500010,0,160");
  const PlantTable t = ReadPlantTable(Table(16000, 3, 500000.0), o);
  ASSERT_TRUE(t.forest.has_value());
  const ForestMap& m = *t.forest;
  EXPECT_EQ(m.x[1], 500000.1);
  EXPECT_EQ(m.y[200], 0.2);
  EXPECT_EQ(m.window.Describe(), "rectangle 500000..500010 x 0..160");
  EXPECT_EQ(m.names, (std::vector<std::string>{"sp0", "sp1", "sp2"}));
  EXPECT_EQ(m.counts[0], 5334);
  EXPECT_FALSE(t.window_from_plants);
}

TEST(PlantTable, PlantsOutsideAPolygonAreRefusedOrDropped) {
  const std::string table = "x;y;tree\n1;1;oak\n5;5;pine\n2;2;oak\n9;9;ash\n";
  PlantTableOptions o;
  o.import.delimiter = ';';
  o.import.species_column = "tree";
  o.polygons = ReadWindowText("outer\n0 0\n10 0\n10 10\n0 10\nhole\n4 4\n6 4\n6 6\n4 6\n");
  try {
    ReadPlantTable(table, o);
    ADD_FAILURE() << "accepted";
  } catch (const importer::InputError& e) {
    EXPECT_EQ(e.line(), 3);
    EXPECT_EQ(importer::RefusalLines("t.csv", e),
              (std::vector<std::string>{"t.csv:3: the plant at 5, 5 lies outside the window",
                                        "t.csv: the table is refused for 1 plant outside the window (--drop-outside "
                                        "leaves it out)"}));
  }
  o.import.drop_outside = true;
  const PlantTable t = ReadPlantTable(table, o);
  ASSERT_TRUE(t.forest.has_value());
  EXPECT_EQ(t.dropped_outside, 1);
  ASSERT_EQ(t.left_out.size(), 1u);
  EXPECT_EQ(t.left_out[0].line, 3);
  EXPECT_EQ(t.left_out[0].fate, importer::RowFate::kOutside);
  // The pine had its only plant in the hole: the map has no such species.
  EXPECT_EQ(t.forest->names, (std::vector<std::string>{"oak", "ash"}));
  EXPECT_EQ(t.forest->species, (std::vector<std::int32_t>{0, 0, 1}));
  EXPECT_EQ(t.forest->counts, (std::vector<std::int64_t>{2, 1}));
}

TEST(PlantTable, TheImportersMessagesComeThrough) {
  try {
    ReadPlantTable("x,y,kind\n1,2,a\n", {});
    ADD_FAILURE() << "accepted";
  } catch (const importer::InputError& e) {
    EXPECT_NE(std::string(e.what()).find("species"), std::string::npos) << e.what();
  }
}

// The largest power of ten that holds every coordinate as written (the
// rectangle's edges too), on either path, shifted or not.
TEST(PlantTable, ResolutionIsTheFinestDecimalPlaceWritten) {
  struct Case {
    const char* table;
    const char* window;  // "" for the bounding box
    int resolution;
  };
  const Case cases[] = {
      {"x,y,species\n1.5,2,a\n3.25,4.0,b\n", "", -2},
      {"x,y,species\n100,200,a\n300,1200,b\n", "", 2},
      {"x,y,species\n100,200,a\n300,1200,b\n", "0,1000.5,0,2000", -1},
      {"x,y,species\n0,0,a\n3E4,2E4,b\n", "", 4},
      {"x,y,species\n1e9,0,a\n2e9,1e9,b\n", "", 7},  // at most 10^7
      {"x,y,species\n512303.92,5412317.8,a\n512310.5,5412320,b\n", "512300,512400,5412300,5412400", -2},
  };
  for (const Case& c : cases) {
    PlantTableOptions o;
    if (*c.window != '\0') o.import.window = importer::ParseWindow(c.window);
    EXPECT_EQ(ReadPlantTable(c.table, o).resolution, c.resolution) << c.table;
    o.large_map = true;
    const PlantTable large = ReadPlantTable(c.table, o);
    ASSERT_TRUE(large.forest.has_value());
    EXPECT_EQ(large.forest->resolution, c.resolution) << c.table;
  }
  PlantTableOptions given;
  given.resolution = -1;
  EXPECT_EQ(ReadPlantTable("x,y,species\n1.5,2,a\n3,4,b\n", given).resolution, -1);
  try {
    ReadPlantTable("x,y,species\n1.5,2,a\n3.25,4,b\n", given);
    ADD_FAILURE() << "a coordinate finer than the resolution given";
  } catch (const importer::InputError& e) {
    EXPECT_EQ(e.line(), 3);
    EXPECT_STREQ(e.what(), "the coordinate 3.25 is no whole multiple of --resolution 0.1");
  }
}

}  // namespace
}  // namespace kalvor::forest
