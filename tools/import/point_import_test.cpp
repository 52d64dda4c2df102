#include "tools/import/point_import.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/common/text.h"

namespace kalvor::importer {
namespace {

PointMap Import(const std::string& csv, ImportOptions options = {}) { return BuildPointMap(ReadCsv(csv, ','), options); }

std::string SpeciesOrder(const PointMap& map) {
  std::string out;
  for (const Species& s : map.species) out += std::to_string(s.id) + "=" + s.name + "(" + std::to_string(s.count) + ") ";
  return out;
}

// The shipped maps were made from their points.csv with the species numbered
// by sorted name and the frame of the data set as the window.
struct ShippedMap {
  std::string folder;
  std::string window;
};

void ExpectSameAsShipped(const ShippedMap& shipped) {
  ImportOptions options;
  options.sort_species = true;
  options.window = ParseWindow(shipped.window);
  const PointMap map = Import(tools::ReadWholeFile(shipped.folder + "/points.csv"), options);
  EXPECT_EQ(PointMapText(map), tools::ReadWholeFile(shipped.folder + "/map.dat"));
  EXPECT_EQ(LegendText(map), tools::ReadWholeFile(shipped.folder + "/species.txt"));
}

TEST(BuildPointMap, RebuildsTheShippedAmacrineMapByteForByte) {
  ExpectSameAsShipped({IMPORT_TESTDATA "/amacrine", "0,1.601209,0,1"});
}

TEST(BuildPointMap, RebuildsTheShippedLansingMapByteForByte) {
  ExpectSameAsShipped({EXAMPLES_DIR "/lansing", "0,1,0,1"});
}

TEST(BuildPointMap, NumbersSpeciesByFirstAppearanceUnlessSorted) {
  const std::string csv = "x,y,species\n1,1,on\n2,2,off\n3,3,on\n4,4,beech\n";
  EXPECT_EQ(SpeciesOrder(Import(csv)), "1=on(2) 2=off(1) 3=beech(1) ");
  ImportOptions sorted;
  sorted.sort_species = true;
  const PointMap map = Import(csv, sorted);
  EXPECT_EQ(SpeciesOrder(map), "1=beech(1) 2=off(1) 3=on(2) ");
  EXPECT_EQ(PointMapText(map), "1 4 1 4\r\n3 1 1\r\n2 2 2\r\n3 3 3\r\n1 4 4\r\n0\r\n");
}

TEST(BuildPointMap, FindsColumnsByNameInAnyOrderAndCase) {
  ImportOptions options;
  options.x_column = "East";
  options.y_column = "North";
  options.species_column = "Taxon";
  const PointMap map = Import("plot,taxon,NORTH,east,note\nA,\"Quercus robur\",2.5,10,\"big, old\"\nA,Fagus,3,11.25,\n",
                              options);
  EXPECT_EQ(PointMapText(map), "10 11.25 2.5 3\r\n1 10 2.5\r\n2 11.25 3\r\n0\r\n");
  EXPECT_EQ(LegendText(map), "id\tspecies\tcount\r\n1\tQuercus robur\t1\r\n2\tFagus\t1\r\n");
}

TEST(BuildPointMap, TakesTheBoundingBoxAsTheTextsOfTheExtremePlants) {
  const PointMap map = Import("x,y,species\n0.50,7,a\n-1.25,3.0E1,b\n2,.5,a\n");
  EXPECT_TRUE(map.rectangle_from_plants);
  EXPECT_EQ(PointMapText(map).substr(0, 21), "-1.25 2 .5 3.0E1\r\n1 0");
}

TEST(BuildPointMap, DropsPlantsOutsideTheWindowOnlyWhenAsked) {
  const std::string csv = "x,y,species\n0,0,a\n1,1,a\n1.0001,0.5,b\n0.5,-0.01,c\n0.5,0.5,d\n";
  ImportOptions options;
  options.window = ParseWindow("0,1,0,1");
  try {
    Import(csv, options);
    FAIL() << "a plant outside the window must be refused";
  } catch (const InputError& e) {
    EXPECT_EQ(e.line(), 4);
    EXPECT_NE(std::string(e.what()).find("--drop-outside"), std::string::npos) << e.what();
  }
  options.drop_outside = true;
  const PointMap map = Import(csv, options);
  EXPECT_EQ(map.dropped_outside, 2);
  // Species seen only on dropped plants get no id: ids stay 1..NSP without gaps.
  EXPECT_EQ(SpeciesOrder(map), "1=a(2) 2=d(1) ");
  EXPECT_EQ(PointMapText(map), "0 1 0 1\r\n1 0 0\r\n1 1 1\r\n2 0.5 0.5\r\n0\r\n");
}

TEST(BuildPointMap, RefusesRowsItCannotTakeWithTheirLine) {
  struct Case {
    std::string csv;
    long line;
    std::string says;
  };
  const Case cases[] = {
      {"x,y,species\n1,2,a\n1,abc,b\n", 3, "\"abc\" is not a number"},
      {"x,y,species\n1,2,a\n\n1e40,2,b\n", 4, "outside the range"},
      {"x,y,species\n1,2\n", 2, "the row has 2 fields"},
      {"x,y,species\n1,,a\n", 2, "column \"y\": empty"},
      {"x,y,species\n1,2,\n", 2, "empty species name"},
      {"x,y,species\n1,2,\"a\tb\"\n", 2, "tab"},
      {"x,y,species\n1,2,\"two\nlines\"\n", 2, "line break"},
      {"x,y,kind\n1,2,a\n", 1, "no column \"species\""},
      {"x,Y,y\n", 1, "no column \"species\""},
  };
  for (const Case& c : cases) {
    try {
      Import(c.csv);
      ADD_FAILURE() << "accepted: " << c.csv;
    } catch (const InputError& e) {
      EXPECT_EQ(e.line(), c.line) << c.csv;
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(BuildPointMap, TwoColumnsNamedAlikeButNotExactlyAreAmbiguous) {
  try {
    Import("x,y,Species,SPECIES\n1,2,a,b\n");
    FAIL();
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("two columns"), std::string::npos) << e.what();
  }
}

TEST(BuildPointMap, HoldsToKalvorsLimits) {
  std::string species_101 = "x,y,species\n";
  for (int i = 1; i <= 101; ++i) species_101 += std::to_string(i) + "," + std::to_string(i) + ",s" + std::to_string(i) + "\n";
  std::string plants_15000 = "x,y,species\n";
  std::string plants_14999;
  for (int i = 1; i <= 15000; ++i) {
    if (i == 15000) plants_14999 = plants_15000;
    plants_15000 += std::to_string(i % 5) + "," + std::to_string(i % 7) + ",oak\n";
  }

  EXPECT_EQ(Import(species_101.substr(0, species_101.rfind("101,101,s101"))).species.size(), 100u);
  EXPECT_EQ(Import(plants_14999).plants.size(), 14999u);
  struct Case {
    std::string csv;
    long line;
  };
  for (const Case& c : {Case{species_101, 102}, Case{plants_15000, 15001}}) {
    try {
      Import(c.csv);
      ADD_FAILURE() << "accepted a table over the limit";
    } catch (const InputError& e) {
      EXPECT_EQ(e.line(), c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find("kalvor's limit"), std::string::npos) << e.what();
    }
  }
}

TEST(BuildPointMap, RefusesATableWithNoPlantOrNoArea) {
  EXPECT_THROW(Import(""), InputError);
  EXPECT_THROW(Import("x,y,species\n"), InputError);
  EXPECT_THROW(Import("x,y,species\n1,1,a\n1,2,b\n"), InputError);  // all on one vertical line
}

TEST(ParseWindow, WantsFourNumbersSpanningARectangle) {
  const auto w = ParseWindow("0, 1.601209,0,1");
  EXPECT_EQ(w[1].text, "1.601209");
  for (const char* bad : {"0,1,0", "0,1,0,1,2", "0,1,1,0", "0,0,0,1", "0,x,0,1", "", "0;1;0;1"}) {
    EXPECT_THROW(ParseWindow(bad), InputError) << bad;
  }
}

}  // namespace
}  // namespace kalvor::importer
