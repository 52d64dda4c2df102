#include "tools/import/point_import.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tools/common/text.h"
#include "tools/import/csv_table.h"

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
  options.duplicates = Duplicates::kKeep;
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
  // Two of its trees stand at one position: refused unless kept.
  ImportOptions options;
  options.window = ParseWindow("0,1,0,1");
  try {
    Import(tools::ReadWholeFile(EXAMPLES_DIR "/lansing/points.csv"), options);
    FAIL() << "a shared position must be refused";
  } catch (const RowsRefused& e) {
    ASSERT_EQ(e.rows().size(), 1u);
    EXPECT_EQ(NoteLine("points.csv", e.rows()[0]), "points.csv:601: stands at the position of line 600: 0.64, 0.983");
  }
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
      const std::string first = RefusalLines("t.csv", e).front();
      EXPECT_TRUE(first.starts_with("t.csv:" + std::to_string(c.line) + ": ")) << first;
      EXPECT_NE(first.find(c.says), std::string::npos) << first;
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
  struct Case {
    std::string csv;
    long line;
  };
  ImportOptions shared;  // the 15,000 plants stand at 35 positions
  shared.duplicates = Duplicates::kKeep;
  EXPECT_EQ(Import(plants_14999, shared).plants.size(), 14999u);
  for (const Case& c : {Case{species_101, 102}, Case{plants_15000, 15001}}) {
    try {
      Import(c.csv, shared);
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

// "line:fate" of every row not imported as it stands.
std::string Fates(const std::vector<RowNote>& notes) {
  std::string out;
  for (const RowNote& n : notes) out += (out.empty() ? "" : " ") + std::to_string(n.line) + ":" + std::string(FateName(n.fate));
  return out;
}

// A census table: several stems per tree, a status, a diameter in mm.
const std::string kCensus =
    "tag,stem,sp,gx,gy,dbh,status\n"  // line 1
    "1,a,Acer,10,10,120,A\n"          // 2
    "1,b,Acer,11,10,250,a\n"          // 3: tree 1's largest stem
    "2,a,Fagus,20,20,80,A\n"          // 4
    "2,b,Fagus,20,20,NA,A\n"          // 5: no diameter
    "3,a,Acer,30,30,300,D\n"          // 6: dead
    "4,a,Tilia,40,40,150,A\n"         // 7
    "4,a,Tilia,40,40,150,A\n"         // 8: the same stem again
    "5,a,Acer,50,50,110,A\n"          // 9
    "6,a,Acer,,60,200,A\n"            // 10: no x
    "7,a,Acer,,,,D\n";                // 11: dead, and no position

TEST(BuildPointMap, TakesCensusTablesAsTheOptionsSay) {
  struct Case {
    const char* what;
    std::function<void(ImportOptions&)> set;
    std::string map;    // the point map, or "" when the table is refused
    std::string fates;  // of the rows left out, or of those refused
  };
  const auto census = [](ImportOptions& o) {
    o.tree_column = "tag";
    o.dbh_column = "dbh";
    o.min_dbh = ParseCoordinate("100", nullptr);
    o.status_column = "status";
    o.alive = {"A"};
  };
  const Case cases[] = {
      {"stems as plants: two pairs share a position", [](ImportOptions&) {}, "", "5:duplicate 8:duplicate"},
      {"the later of each pair dropped", [](ImportOptions& o) { o.duplicates = Duplicates::kDropLater; },
       "0 60 0 60\r\n1 10 10\r\n1 11 10\r\n2 20 20\r\n1 30 30\r\n3 40 40\r\n1 50 50\r\n0\r\n",
       "5:duplicate 8:duplicate 10:bad-row 11:bad-row"},
      {"trees at their first row", [](ImportOptions& o) { o.tree_column = "tag"; },
       "0 60 0 60\r\n1 10 10\r\n2 20 20\r\n1 30 30\r\n3 40 40\r\n1 50 50\r\n0\r\n", "10:bad-row 11:bad-row"},
      {"trees at their largest stem; a stem twice is refused",
       [](ImportOptions& o) { o.tree_column = "tag", o.tag_column = "stem", o.dbh_column = "dbh"; }, "", "8:duplicate"},
      {"... or kept", [](ImportOptions& o) {
         o.tree_column = "tag", o.tag_column = "stem", o.dbh_column = "dbh", o.duplicates = Duplicates::kKeep;
       },
       "0 60 0 60\r\n1 11 10\r\n2 20 20\r\n1 30 30\r\n3 40 40\r\n1 50 50\r\n0\r\n", "8:kept-duplicate 10:bad-row 11:bad-row"},
      {"live trees of 100 mm and more", census, "0 60 0 60\r\n1 11 10\r\n2 40 40\r\n1 50 50\r\n0\r\n",
       "4:small 5:small 6:not-alive 10:bad-row 11:not-alive"},
      {"... of species of two trees or more", [&](ImportOptions& o) { census(o), o.min_plants = 2; },
       "0 60 0 60\r\n1 11 10\r\n1 50 50\r\n0\r\n", "4:small 5:small 6:not-alive 7:rare-species 10:bad-row 11:not-alive"},
  };
  for (const Case& c : cases) {
    ImportOptions options;
    options.species_column = "sp";
    options.x_column = "gx";
    options.y_column = "gy";
    options.window = ParseWindow("0,60,0,60");
    options.skip_bad = true;
    c.set(options);
    try {
      const PointMap map = Import(kCensus, options);
      EXPECT_EQ(PointMapText(map), c.map) << c.what;
      EXPECT_EQ(Fates(map.left_out), c.fates) << c.what;
    } catch (const RowsRefused& e) {
      EXPECT_EQ(c.map, "") << c.what << ": " << e.what();
      EXPECT_EQ(Fates(e.rows()), c.fates) << c.what;
    }
  }
}

TEST(ImportNotes, CountTheRowsLeftOutAndNameTheRuleAndTheRows) {
  ImportOptions o;
  o.species_column = "sp", o.x_column = "gx", o.y_column = "gy", o.skip_bad = true;
  o.tree_column = "tag", o.dbh_column = "dbh", o.status_column = "status", o.alive = {"A"}, o.min_plants = 2;
  o.min_dbh = ParseCoordinate("100", nullptr);
  const PointMap map = Import(kCensus, o);
  EXPECT_EQ(map.trees_of_several_stems, 2);  // trees 1 and 4
  EXPECT_EQ(map.stems_merged, 2);
  const std::vector<std::string> expected = {
      "left out 2 stems whose status (column \"status\") is none of --alive: \"D\" 2",
      "left out 2 stems below --min-dbh 100 (1 without a diameter)",
      "2 stems joined an earlier row's tree (column \"tag\"): 2 trees of several stems, each one plant at its largest "
      "stem by column \"dbh\" (the first of the largest when they tie, its first row when none has a diameter)",
      "left out 1 row without a usable coordinate, species or diameter (--skip-bad)",
      "left out 1 species of fewer than 2 plants (--min-plants), 1 plant in all: \"Tilia\" 1",
      "c.csv:10: tag 6: column \"gx\": empty",
      "--rejects FILE lists these rows and every other row left out, with the reasons",
  };
  EXPECT_EQ(ImportNotes("c.csv", map, o, ""), expected);
  const std::vector<std::string> with_file = ImportNotes("c.csv", map, o, "rejects.csv");
  EXPECT_EQ(with_file.back(), "every row left out, and every plant kept at another's position, is named with the reason "
                              "in rejects.csv");
  EXPECT_EQ(SelectionText(o, map),
            "From the table: only stems of status \"A\" (column \"status\"), only stems of diameter 100 or more "
            "(column \"dbh\"), one plant per tree (column \"tag\") at its largest stem, rows without a usable "
            "coordinate or species left out and the species of fewer than 2 plants left out. In all 6 rows of the "
            "table were not taken (2 not alive, 2 below the smallest diameter or without one, 1 without a usable "
            "coordinate or species and 1 of a species of fewer plants).");
  EXPECT_EQ(SelectionText(ImportOptions{}, Import("x,y,species\n1,1,a\n2,2,b\n")), "");
  EXPECT_EQ(RejectsText(map.left_out).substr(0, 66),
            "line,tag,fate,reason\n4,2,small,diameter 80 is below --min-dbh 100\n");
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
