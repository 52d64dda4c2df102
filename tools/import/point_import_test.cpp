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
      {"x,y,species\n1,2,a\n1,2," + std::string(201, 'n') + "\n", 3, "a species name of more than 200 characters"},
      {"x,y,species\n1,2,a\n1," + std::string(101, '1') + ",b\n", 3, "a number of more than 100 characters"},
      {"x,y,kind\n1,2,a\n", 1, "no column \"species\""},
      {"x,Y,y\n", 1, "no column \"species\""},
      {"x,y,species,x\n1,2,a,3\n", 1,
       "two columns are named \"x\" (columns 1 and 4): which holds the horizontal coordinate is not clear"},
      {"x,y,species, species \n1,2,a,b\n", 1, "two columns are named \"species\" (columns 3 and 4)"},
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

TEST(BuildPointMap, ShiftsProjectedCoordinatesToTheWindowsCornerExactly) {
  // UTM coordinates: single precision holds 5412317.80 as 5412318.
  const std::string csv = "x,y,species\n512303.92,5412317.80,oak\n512399.99,5412300.5,ash\n512300,5412400,oak\n";
  ImportOptions options;
  options.window = ParseWindow("512300,512400,5412300,5412400");
  const PointMap map = Import(csv, options);
  ASSERT_TRUE(map.offset.has_value());
  EXPECT_EQ(PlainText((*map.offset)[0]), "512300");
  EXPECT_EQ(PlainText((*map.offset)[1]), "5412300");
  // The texts of the differences: what a table relative to the corner holds.
  EXPECT_EQ(PointMapText(map), "0 100 0 100\r\n1 3.92 17.8\r\n2 99.99 0.5\r\n1 0 100\r\n0\r\n");
  EXPECT_EQ(LegendText(map),
            "id\tspecies\tcount\r\n1\toak\t2\r\n2\tash\t1\r\n"
            "# offset: map x = table x - 512300, map y = table y - 5412300\r\n");
  EXPECT_EQ(map.unshifted_move.line, 2);
  EXPECT_EQ(map.unshifted_move.what, "y");
  EXPECT_NEAR(map.unshifted_move.distance, 0.2, 1e-6);
  EXPECT_LT(map.map_move.distance, kNegligibleMove * 100);

  options.keep_coordinates = true;
  const PointMap kept = Import(csv, options);
  EXPECT_FALSE(kept.offset.has_value());
  EXPECT_EQ(PointMapText(kept).substr(0, 58), "512300 512400 5412300 5412400\r\n1 512303.92 5412317.80\r\n2 5");
  EXPECT_NEAR(kept.map_move.distance, 0.2, 1e-6);
  EXPECT_EQ(LegendText(kept).find('#'), std::string::npos);
}

TEST(BuildPointMap, ShiftsToTheBoundingBoxWithoutAWindowAndNotAtAllWhenNothingMoves) {
  const PointMap utm = Import("x,y,species\n512303.92,5412317.80,oak\n512310.5,5412301,ash\n");
  ASSERT_TRUE(utm.offset.has_value());
  EXPECT_EQ(PointMapText(utm), "0 6.58 0 16.8\r\n1 0 16.8\r\n2 6.58 0\r\n0\r\n");
  // Plain field coordinates: single precision holds them closely enough.
  const PointMap field = Import("x,y,species\n1003.25,2000.125,oak\n1010.5,2012,ash\n");
  EXPECT_FALSE(field.offset.has_value());
  EXPECT_EQ(PointMapText(field), "1003.25 1010.5 2000.125 2012\r\n1 1003.25 2000.125\r\n2 1010.5 2012\r\n0\r\n");
}

TEST(BuildPointMap, SkipsRowsHoldingOnlyDelimiters) {
  const PointMap map = Import("x,y,species\n1,1,a\n,,\n , ,\n2,2,b\n,,,,\n");
  EXPECT_EQ(PointMapText(map), "1 2 1 2\r\n1 1 1\r\n2 2 2\r\n0\r\n");
}

TEST(BuildPointMap, WarnsOfSpeciesNamesThatDifferOnlyByCaseOrBlanks) {
  const PointMap map = Import("x,y,species\n1,1,Quercus robur\n2,2,Fagus\n3,3,quercus  robur\n4,4,QuercusRobur\n5,5,fagus\n");
  EXPECT_EQ(map.species.size(), 5u) << "they stay separate species";
  EXPECT_EQ(map.warnings,
            (std::vector<std::string>{
                "the species \"quercus  robur\" (line 4) and \"Quercus robur\" (line 2) differ only by case or blanks: "
                "they are imported as two species",
                "the species \"QuercusRobur\" (line 5) and \"Quercus robur\" (line 2) differ only by case or blanks: "
                "they are imported as two species",
                "the species \"fagus\" (line 6) and \"Fagus\" (line 3) differ only by case or blanks: they are "
                "imported as two species"}));
}

TEST(BuildPointMap, SortsNumericSpeciesCodesByTheirValue) {
  ImportOptions sorted;
  sorted.sort_species = true;
  EXPECT_EQ(SpeciesOrder(Import("x,y,species\n1,1,10\n2,2,2\n3,3,1\n4,4,2.5\n", sorted)), "1=1(1) 2=2(1) 3=2.5(1) 4=10(1) ");
  // One name that is no number: byte order for all.
  EXPECT_EQ(SpeciesOrder(Import("x,y,species\n1,1,10\n2,2,2\n3,3,b\n", sorted)), "1=10(1) 2=2(1) 3=b(1) ");
}

TEST(BuildPointMap, HintsAtTheDelimiterWhenTheHeaderIsOneField) {
  struct Case {
    std::string csv;
    char delimiter;
    std::string hint;
  };
  const Case cases[] = {
      {"x;y;species\n1,5;2;a\n", ',', "give -d ';' (and --decimal-comma"},
      {"x\ty\tspecies\n1\t2\ta\n", ',', "give -d tab"},
      {"x,y,species\n1,2,a\n", ';', "leave out -d"},
  };
  for (const Case& c : cases) {
    ImportOptions options;
    options.delimiter = c.delimiter;
    try {
      BuildPointMap(ReadCsv(c.csv, c.delimiter), options);
      ADD_FAILURE() << c.csv;
    } catch (const InputError& e) {
      EXPECT_EQ(e.line(), 1);
      EXPECT_NE(std::string(e.what()).find(c.hint), std::string::npos) << e.what();
    }
  }
}

TEST(BuildPointMap, ReadsDecimalCommasWhenAsked) {
  ImportOptions options;
  options.delimiter = ';';
  options.decimal_comma = true;
  const PointMap map = BuildPointMap(ReadCsv("x;y;species\n1,5;2,25;a\n3;4,5;b\n", ';'), options);
  EXPECT_EQ(PointMapText(map), "1.5 3 2.25 4.5\r\n1 1.5 2.25\r\n2 3 4.5\r\n0\r\n");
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
