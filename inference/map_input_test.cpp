#include "inference/map_input.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "inference/test_support.h"

namespace kalvor::ktest {
namespace {

using testing_support::ScratchFolder;

TEST(LoadPointMap, ReadsKalvorsRecordsAndComputesDensities) {
  ScratchFolder folder;
  // Free-form records as kalvor takes them: commas, a record over two
  // lines, the list ended by identifier 0 with more records after it.
  folder.Write("map.dat", "0, 10\r\n0 5\r\n1 1 1\r\n2 2.5\r\n 3\r\n1 4 4\r\n0\r\n2 9 9\r\n");
  const MapLoad load = LoadPointMap(folder.Path("map.dat"));
  ASSERT_EQ(load.error, "");
  const model::PointMap& m = *load.loaded.map;
  EXPECT_EQ(m.n, 3);
  EXPECT_EQ(m.nsp, 2);
  EXPECT_EQ(m.width, 10.0f);
  EXPECT_EQ(m.height, 5.0f);
  EXPECT_EQ(m.x[1], 2.5f);
  EXPECT_EQ(m.y[1], 3.0f);
  EXPECT_EQ(load.loaded.dens[1], 2.0 / 50.0);
  EXPECT_EQ(load.loaded.dens[2], 1.0 / 50.0);
}

TEST(LoadPointMap, RefusesWithKalvorsMessagesAndReasons) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no such file
    const char* error; // after the file name
  };
  const Case cases[] = {
      {"id101", "0 1 0 1\n1 .5 .5\n101 .5 .5\n", ": ID.VALUE OF SPECIES EXCEEDS LIMIT"},
      {"negative", "0 1 0 1\n-3 .5 .5\n", ": ID.VALUE OF SPECIES EXCEEDS LIMIT"},
      {"flat", "0 1 1 1\n1 .5 .5\n", ": RANGE OF SAMPLED AREA IS EMPTY"},
      {"reversed", "1 0 0 1\n1 .5 .5\n", ": RANGE OF SAMPLED AREA IS EMPTY"},
      {"empty_list", "0 1 0 1\n0\n", ": the point map holds no individual"},
      {"bad_first", "0 1 0 1\nx .5 .5\n", ": the point map holds no individual"},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    folder.Write(c.name, c.text);
    const MapLoad load = LoadPointMap(folder.Path(c.name));
    EXPECT_EQ(load.error, folder.Path(c.name) + c.error) << c.name;
  }
}

TEST(LoadPointMap, ReadFailuresNameTheFileAndLeaveNothingBehind) {
  ScratchFolder folder;
  const std::string missing = folder.Path("missing.dat");
  EXPECT_EQ(LoadPointMap(missing).error, "cannot open the point map " + missing + ": No such file or directory");
  // kalvor's own open creates a missing file; this reader must not.
  EXPECT_FALSE(std::filesystem::exists(missing));

  EXPECT_EQ(LoadPointMap(folder.path().string()).error,
            "cannot open the point map " + folder.path().string() + ": Is a directory");

  folder.Write("short.dat", "0 1 0\n");
  EXPECT_EQ(LoadPointMap(folder.Path("short.dat")).error,
            "cannot read the point map " + folder.Path("short.dat") + ": end of file encountered (error 6501)");
  folder.Write("word.dat", "0 1 zero 1\n");
  EXPECT_EQ(LoadPointMap(folder.Path("word.dat")).error,
            "cannot read the point map " + folder.Path("word.dat") + ": invalid real number (error 6102)");

  EXPECT_EQ(LoadPointMap("").error, "the point map needs a file name");
  EXPECT_EQ(LoadPointMap(" map.dat").error, "the point map's name begins or ends with a blank:  map.dat");
}

TEST(LoadPointMap, StopsAtTheIndividualLimit) {
  ScratchFolder folder;
  std::string text = "0 100 0 100\n";
  for (int i = 0; i < model::kMaxPlants; ++i) text += "1 50 50\n";
  folder.Write("full.dat", text);
  EXPECT_EQ(LoadPointMap(folder.Path("full.dat")).error, folder.Path("full.dat") + ": NO. OF INDIVIDUALS EXCEEDS LIMIT");
  // One fewer is accepted.
  text.resize(text.size() - std::string("1 50 50\n").size());
  folder.Write("most.dat", text);
  const MapLoad most = LoadPointMap(folder.Path("most.dat"));
  ASSERT_EQ(most.error, "");
  EXPECT_EQ(most.loaded.map->n, model::kMaxPlants - 1);
}

}  // namespace
}  // namespace kalvor::ktest
