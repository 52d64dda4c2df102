// kalvor-import driven from outside, as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/common/test_support.h"
#include "tools/common/text.h"

namespace kalvor::importer {
namespace {

namespace fs = std::filesystem;
using tools::ReadWholeFile;
using tools::RunChild;

class ImportProgramTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  void Write(const std::string& name, const std::string& text) const { scratch_.Write(name, text); }
  tools::ChildResult Import(const std::vector<std::string>& arguments) const {
    return RunChild(KALVOR_IMPORT_PROGRAM, arguments, folder_.string());
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  tools::ScratchFolder scratch_;
  const fs::path& folder_ = scratch_.path();
};

const std::string kAmacrine = IMPORT_TESTDATA "/amacrine";

TEST_F(ImportProgramTest, ImportsTheAmacrineTableAsTheShippedMapWithLegendAndParameters) {
  const auto r = Import({kAmacrine + "/points.csv", "--sort", "--window", "0,1.601209,0,1", "--params", "--title",
                         "amacrine: Hughes' Amacrine Cell Data"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadWholeFile(Path("map.dat")), ReadWholeFile(kAmacrine + "/map.dat"));
  EXPECT_EQ(ReadWholeFile(Path("species.txt")), ReadWholeFile(kAmacrine + "/species.txt"));
  EXPECT_EQ(ReadWholeFile(Path("SAMP.ST$")), ReadWholeFile(kAmacrine + "/SAMP.ST$"));
  EXPECT_EQ(r.err, "") << "a window was given, so nothing to say";
  EXPECT_NE(r.out.find("map.dat: 294 plants of 2 species"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("16 radius stages, R 0.02 to SM 0.2 by CR 0.012"), std::string::npos) << r.out;
}

TEST_F(ImportProgramTest, SaysSoWhenTheRectangleIsTheBoundingBox) {
  Write("trees.csv", "species;east;north\r\nbeech;10;20\r\noak;30;5.5\r\n");
  const auto r = Import({"trees.csv", "-d", ";", "--x", "east", "--y", "north", "-o", "sub/trees.dat"});
  ASSERT_NE(r.status, 0) << "the folder sub does not exist";
  fs::create_directories(Path("sub"));
  const auto ok = Import({"trees.csv", "-d", ";", "--x", "east", "--y", "north", "-o", "sub/trees.dat"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.err, "kalvor-import: no --window given: the rectangle is the bounding box of the plants: 10 30 5.5 20\n");
  EXPECT_EQ(ReadWholeFile(Path("sub/trees.dat")), "10 30 5.5 20\r\n1 10 20\r\n2 30 5.5\r\n0\r\n");
  EXPECT_EQ(ReadWholeFile(Path("sub/species.txt")), "id\tspecies\tcount\r\n1\tbeech\t1\r\n2\toak\t1\r\n");
}

TEST_F(ImportProgramTest, CountsThePlantsItDropsOutsideTheWindow) {
  Write("p.csv", "x,y,species\n0.5,0.5,a\n2,0.5,a\n0.5,-1,b\n");
  const auto refused = Import({"p.csv", "--window", "0,1,0,1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("p.csv:3: the plant at 2, 0.5 lies outside the window"), std::string::npos) << refused.err;
  const auto r = Import({"p.csv", "--window", "0,1,0,1", "--drop-outside"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "kalvor-import: dropped 2 plants outside the window\n");
  EXPECT_EQ(ReadWholeFile(Path("map.dat")), "0 1 0 1\r\n1 0.5 0.5\r\n0\r\n");
}

TEST_F(ImportProgramTest, ABadRowChangesNoFileAndNamesItsLine) {
  Write("map.dat", "the old map\r\n");
  Write("species.txt", "the old legend\r\n");
  Write("p.csv", "x,y,species\n1,2,a\n3,4,b\n5,six,a\n");
  const auto r = Import({"p.csv", "--params"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kalvor-import: p.csv:4: column \"y\": \"six\" is not a number\n");
  EXPECT_EQ(ReadWholeFile(Path("map.dat")), "the old map\r\n");
  EXPECT_EQ(ReadWholeFile(Path("species.txt")), "the old legend\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"map.dat", "p.csv", "species.txt"}));
}

TEST_F(ImportProgramTest, WrongUsageEndsWithStatusTwo) {
  Write("p.csv", "x,y,species\n1,2,a\n3,4,b\n");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"p.csv", "--delimiter", "::"},
      {"p.csv", "--window", "0,1,0"},
      {"p.csv", "--title", "no --params"},
      {"p.csv", "--legend", "map.dat"},
      {"p.csv", "--no-such-option"},
  };
  for (const auto& arguments : cases) {
    const auto r = Import(arguments);
    EXPECT_EQ(r.status, 2) << (arguments.empty() ? "" : arguments.back()) << ": " << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"p.csv"});
  EXPECT_EQ(Import({"missing.csv"}).status, 1);
}

// The imported map, analysed by kalvor, gives the report of the shipped map:
// everything but the line that names the input file is the same, byte for byte.
class ImportedMapAnalysisTest : public ImportProgramTest {
 protected:
  static std::vector<std::string> ReportWithoutInputName(const std::string& path) {
    std::vector<std::string> lines;
    const std::string text = ReadWholeFile(path);  // the lines below are views into it
    for (const std::string_view line : tools::SplitLines(text)) {
      if (line.find("INPUT DATA READ FROM FILE") == std::string_view::npos) lines.emplace_back(line);
    }
    return lines;
  }

  void ExpectSameAnalysis(const std::string& shipped_folder, const std::string& window, const std::string& title) {
#ifndef KALVOR_PROGRAM
    (void)shipped_folder, (void)window, (void)title;
    GTEST_SKIP() << "kalvor is not part of this build";
#else
    if (!fs::exists(KALVOR_PROGRAM)) GTEST_SKIP() << "kalvor is not built";
    fs::create_directories(Path("shipped"));
    fs::create_directories(Path("imported"));
    fs::copy_file(shipped_folder + "/map.dat", Path("shipped/map.dat"));
    fs::copy_file(shipped_folder + "/SAMP.ST$", Path("shipped/SAMP.ST$"));
    const auto import = Import({shipped_folder + "/points.csv", "--sort", "--window", window, "--params", "--title",
                                title, "-o", "imported/plants.dat"});
    ASSERT_EQ(import.status, 0) << import.err;
    for (const char* run : {"shipped", "imported"}) {
      const auto r = RunChild(KALVOR_PROGRAM, {}, Path(run));
      ASSERT_EQ(r.status, 0) << run << ": " << r.err;
    }
    EXPECT_EQ(ReportWithoutInputName(Path("imported/report.txt")), ReportWithoutInputName(Path("shipped/report.txt")));
    EXPECT_EQ(ReadWholeFile(Path("imported/graph.dat")), ReadWholeFile(Path("shipped/graph.dat")));
#endif
  }
};

TEST_F(ImportedMapAnalysisTest, AmacrineGivesTheSameReportAsTheShippedMap) {
  ExpectSameAnalysis(kAmacrine, "0,1.601209,0,1", "amacrine: Hughes' Amacrine Cell Data");
}

TEST_F(ImportedMapAnalysisTest, LansingGivesTheSameReportAsTheShippedMap) {
  const std::string folder = SUITE_DATA_DIR "/lansing";
  if (!fs::exists(folder + "/points.csv")) GTEST_SKIP() << "no shared data beside the project";
  ExpectSameAnalysis(folder, "0,1,0,1", "lansing: Lansing Woods Point Pattern");
}

}  // namespace
}  // namespace kalvor::importer
