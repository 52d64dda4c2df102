// kalvor-import as a user runs it: in process through RunImportProgram, and
// a few runs of the built program for what only a real process shows (the
// current folder, the exit status, kalvor reading the result).
#include "tools/import/import_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"
#include "tools/common/text.h"

namespace kalvor::importer {
namespace {

namespace fs = std::filesystem;
using tools::ReadWholeFile;
using suite::support::RunProgram;

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

class ImportProgramTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  void Write(const std::string& name, const std::string& text) const { scratch_.Write(name, text); }
  static ProgramRun Import(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunImportProgram(arguments, in, out, err);
    return {status, out.str(), err.str()};
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  suite::support::ScratchFolder scratch_;
  const fs::path& folder_ = scratch_.path();
};

const std::string kAmacrine = IMPORT_TESTDATA "/amacrine";

TEST_F(ImportProgramTest, ImportsTheAmacrineTableAsTheShippedMapWithLegendAndParameters) {
  const auto r = Import({kAmacrine + "/points.csv", "--sort", "--window", "0,1.601209,0,1", "--params", "--title",
                         "amacrine: Hughes' Amacrine Cell Data", "-o", Path("map.dat")});
  ASSERT_EQ(r.status, kStatusDone) << r.err;
  EXPECT_EQ(ReadWholeFile(Path("map.dat")), ReadWholeFile(kAmacrine + "/map.dat"));
  EXPECT_EQ(ReadWholeFile(Path("species.txt")), ReadWholeFile(kAmacrine + "/species.txt"));
  EXPECT_EQ(ReadWholeFile(Path("SAMP.ST$")), ReadWholeFile(kAmacrine + "/SAMP.ST$"));
  EXPECT_EQ(r.err, "") << "a window was given, so nothing to say";
  EXPECT_EQ(r.out, Path("map.dat") + ": 294 plants of 2 species\n" + Path("species.txt") +
                       ": the species names and their ids\n" + Path("SAMP.ST$") +
                       ": 16 radius stages, R 0.02 to SM 0.2 by CR 0.012\n");
}

TEST_F(ImportProgramTest, ReadsTheTableFromStandardInput) {
  const auto r = Import({"-", "--window", "0,10,0,10", "-o", Path("map.dat")}, "x,y,species\r\n1,2,oak\r\n3,4,ash\r\n");
  ASSERT_EQ(r.status, kStatusDone) << r.err;
  EXPECT_EQ(ReadWholeFile(Path("map.dat")), "0 10 0 10\r\n1 1 2\r\n2 3 4\r\n0\r\n");
}

TEST_F(ImportProgramTest, SaysSoWhenTheRectangleIsTheBoundingBox) {
  Write("trees.csv", "species;east;north\r\nbeech;10;20\r\noak;30;5.5\r\n");
  const std::vector<std::string> arguments = {Path("trees.csv"), "-d", ";", "--x", "east", "--y", "north",
                                              "-o", Path("sub/trees.dat")};
  ASSERT_EQ(Import(arguments).status, kStatusInputFailure) << "the folder sub does not exist";
  fs::create_directories(Path("sub"));
  const auto ok = Import(arguments);
  ASSERT_EQ(ok.status, kStatusDone) << ok.err;
  EXPECT_EQ(ok.err, "kalvor-import: no --window given: the rectangle is the bounding box of the plants: 10 30 5.5 20\n");
  EXPECT_EQ(ReadWholeFile(Path("sub/trees.dat")), "10 30 5.5 20\r\n1 10 20\r\n2 30 5.5\r\n0\r\n");
  EXPECT_EQ(ReadWholeFile(Path("sub/species.txt")), "id\tspecies\tcount\r\n1\tbeech\t1\r\n2\toak\t1\r\n");
}

TEST_F(ImportProgramTest, NamesEveryPlantOutsideTheWindowWhetherRefusedOrDropped) {
  Write("p.csv", "x,y,species\n0.5,0.5,a\n2,0.5,a\n0.5,-1,b\n");
  const std::string table = Path("p.csv");
  const auto refused = Import({table, "--window", "0,1,0,1", "-o", Path("map.dat")});
  EXPECT_EQ(refused.status, kStatusInputFailure);
  EXPECT_EQ(refused.err, "kalvor-import: " + table + ":3: the plant at 2, 0.5 lies outside the window\n"
                         "kalvor-import: " + table + ":4: the plant at 0.5, -1 lies outside the window\n"
                         "kalvor-import: " + table + ": the table is refused for 2 plants outside the window "
                         "(--drop-outside leaves them out)\n");
  const auto r = Import({table, "--window", "0,1,0,1", "--drop-outside", "-o", Path("map.dat")});
  ASSERT_EQ(r.status, kStatusDone) << r.err;
  EXPECT_EQ(r.err, "kalvor-import: left out 2 plants outside the window (--drop-outside)\n"
                   "kalvor-import: " + table + ":3: the plant at 2, 0.5 lies outside the window\n"
                   "kalvor-import: " + table + ":4: the plant at 0.5, -1 lies outside the window\n"
                   "kalvor-import: --rejects FILE lists these rows and every other row left out, with the reasons\n");
  EXPECT_EQ(ReadWholeFile(Path("map.dat")), "0 1 0 1\r\n1 0.5 0.5\r\n0\r\n");
}

// Bad rows and plants at one position: every one named, in the refusal or in
// the rejects file, which is written with the map or not at all.
TEST_F(ImportProgramTest, BadRowsAndSharedPositionsAreNamedWithTheirLinesAndTags) {
  Write("p.csv", "tag,x,y,species\n11,1,1,oak\n12,,2,ash\n13,3,NA,oak\n14,1,1,oak\n15,4,4,\n16,2,5,ash\n");
  const std::string table = Path("p.csv");
  const auto refused = Import({table, "--tag", "tag", "--rejects", Path("rejects.csv"), "-o", Path("map.dat")});
  EXPECT_EQ(refused.status, kStatusInputFailure);
  EXPECT_EQ(refused.err, "kalvor-import: " + table + ":3: tag 12: column \"x\": empty\n"
                         "kalvor-import: " + table + ":4: tag 13: column \"y\": NA, no value\n"
                         "kalvor-import: " + table + ":5: tag 14: stands at the position of line 2 (tag 11): 1, 1\n"
                         "kalvor-import: " + table + ":6: tag 15: column \"species\": empty species name\n"
                         "kalvor-import: " + table + ": the table is refused for 3 rows without a usable coordinate "
                         "or species (--skip-bad leaves them out) and 1 plant at the position of an earlier one "
                         "(--duplicates keep imports it, --duplicates drop-later leaves it out)\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"p.csv"}));

  const auto r = Import({table, "--tag", "tag", "--skip-bad", "--duplicates", "drop-later", "--rejects",
                         Path("rejects.csv"), "-o", Path("map.dat")});
  ASSERT_EQ(r.status, kStatusDone) << r.err;
  EXPECT_NE(r.err.find("kalvor-import: left out 3 rows without a usable coordinate or species (--skip-bad)\n"
                       "kalvor-import: left out 1 plant at the position of an earlier one (--duplicates drop-later)\n"
                       "kalvor-import: every row left out, and every plant kept at another's position, is named "
                       "with the reason in " + Path("rejects.csv") + "\n"),
            std::string::npos) << r.err;
  EXPECT_EQ(ReadWholeFile(Path("rejects.csv")),
            "line,tag,fate,reason\n"
            "3,12,bad-row,\"column \"\"x\"\": empty\"\n"
            "4,13,bad-row,\"column \"\"y\"\": NA, no value\"\n"
            "5,14,duplicate,\"stands at the position of line 2 (tag 11): 1, 1\"\n"
            "6,15,bad-row,\"column \"\"species\"\": empty species name\"\n");
  EXPECT_EQ(ReadWholeFile(Path("map.dat")), "1 2 1 5\r\n1 1 1\r\n2 2 5\r\n0\r\n");
  EXPECT_NE(r.out.find(Path("rejects.csv") + ": 4 rows not imported as they stand, with the reasons\n"), std::string::npos)
      << r.out;
}

// More bad rows than are shown: the first ones and the count.
TEST_F(ImportProgramTest, ARefusalShowsTheFirstTwentyBadRowsAndCountsTheRest) {
  std::string csv = "x,y,species\n";
  for (int i = 0; i < 25; ++i) csv += std::to_string(i) + ",," + "oak\n";
  Write("p.csv", csv + "1,1,oak\n");
  const auto r = Import({Path("p.csv"), "-o", Path("map.dat")});
  EXPECT_EQ(r.status, kStatusInputFailure);
  const std::vector<std::string_view> lines = suite::SplitLines(r.err);
  ASSERT_EQ(lines.size(), 22u) << r.err;
  EXPECT_EQ(lines[19], "kalvor-import: " + Path("p.csv") + ":21: column \"y\": empty");
  EXPECT_EQ(lines[20], "kalvor-import: " + Path("p.csv") + ": ... and 5 more");
  EXPECT_NE(lines[21].find("refused for 25 rows without a usable coordinate or species"), std::string::npos);
}

TEST_F(ImportProgramTest, ABadRowChangesNoFileAndNamesItsLine) {
  Write("map.dat", "the old map\r\n");
  Write("species.txt", "the old legend\r\n");
  Write("p.csv", "x,y,species\n1,2,a\n3,4,b\n5,six,a\n");
  const auto r = Import({Path("p.csv"), "--params", "-o", Path("map.dat")});
  EXPECT_EQ(r.status, kStatusInputFailure);
  EXPECT_EQ(r.err, "kalvor-import: " + Path("p.csv") + ":4: column \"y\": \"six\" is not a number\n"
                   "kalvor-import: " + Path("p.csv") + ": the table is refused for 1 row without a usable coordinate "
                   "or species (--skip-bad leaves it out)\n");
  EXPECT_EQ(ReadWholeFile(Path("map.dat")), "the old map\r\n");
  EXPECT_EQ(ReadWholeFile(Path("species.txt")), "the old legend\r\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"map.dat", "p.csv", "species.txt"}));
}

TEST_F(ImportProgramTest, WrongUsageEndsWithStatusTwoAndWritesNothing) {
  Write("p.csv", "x,y,species\n1,2,a\n3,4,b\n");
  const std::string table = Path("p.csv");
  const std::string map = Path("map.dat");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {table, "-o", map, "--delimiter", "::"},
      {table, "-o", map, "--window", "0,1,0"},
      {table, "-o", map, "--title", "no --params"},
      {table, "-o", map, "--legend", map},
      {table, "-o", map, "--no-such-option"},
  };
  for (const auto& arguments : cases) {
    const auto r = Import(arguments);
    EXPECT_EQ(r.status, kStatusUsage) << (arguments.empty() ? "" : arguments.back()) << ": " << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"p.csv"});
  const auto missing = Import({Path("missing.csv"), "-o", map});
  EXPECT_EQ(missing.status, kStatusInputFailure);
  EXPECT_NE(missing.err.find(Path("missing.csv")), std::string::npos) << missing.err;
}

TEST_F(ImportProgramTest, ChecksAMapAsKalvorReadsItAndSaysWhereItsListEnds) {
  // The shipped map with a record that ends the list at line 251.
  std::string map = ReadWholeFile(kAmacrine + "/map.dat");
  std::size_t at = 0;
  for (int line = 1; line < 251; ++line) at = map.find('\n', at) + 1;
  map.replace(at, map.find('\n', at) - at, "2 NA 5.5\r");
  Write("map.dat", map);
  const auto r = Import({"--check", Path("map.dat")});
  EXPECT_EQ(r.status, kStatusInputFailure);
  EXPECT_EQ(r.out, Path("map.dat") +
                       ":251: the list of plants ends early, at the record \"2 NA 5.5\": x is not a number (error "
                       "6102): kalvor takes the 249 plants before it and ignores the rest of the file\n" +
                       Path("map.dat") + ": 249 plants of 2 species as kalvor reads them; 1 finding\n");
  EXPECT_EQ(r.err, "");

  const auto sound = Import({"--check", kAmacrine + "/map.dat"});
  EXPECT_EQ(sound.status, kStatusDone) << sound.out;
  EXPECT_EQ(sound.out, kAmacrine + "/map.dat: 294 plants of 2 species as kalvor reads them; nothing found\n");

  EXPECT_EQ(Import({"--check", Path("missing.dat")}).status, kStatusInputFailure);
  EXPECT_EQ(Import({"--check", Path("map.dat"), kAmacrine + "/points.csv"}).status, kStatusUsage);
}

// What sits at an output path: a device, a FIFO or a folder is refused and
// nothing is written; a symbolic link is followed; a file keeps its mode.
TEST_F(ImportProgramTest, NeverReplacesWhatIsNoFileAndKeepsAFilesMode) {
  Write("p.csv", "x,y,species\n1,2,a\n3,4,b\n");
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  fs::create_directories(Path("folder"));
  for (const std::string& target : {std::string("/dev/null"), Path("pipe"), Path("folder")}) {
    const auto r = Import({Path("p.csv"), "-o", target, "--legend", Path("species.txt")});
    EXPECT_EQ(r.status, kStatusInputFailure) << target;
    EXPECT_NE(r.err.find("cannot write " + target + ": it is a"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::is_fifo(Path("pipe")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_FALSE(fs::exists(Path("species.txt")));

  Write("kept/map.dat", "old");
  ASSERT_EQ(chmod(Path("kept/map.dat").c_str(), 0600), 0);
  fs::create_symlink("kept/map.dat", Path("map.dat"));
  const auto r = Import({Path("p.csv"), "-o", Path("map.dat")});
  ASSERT_EQ(r.status, kStatusDone) << r.err;
  EXPECT_TRUE(fs::is_symlink(Path("map.dat")));
  EXPECT_EQ(ReadWholeFile(Path("kept/map.dat")), "1 3 2 4\r\n1 1 2\r\n2 3 4\r\n0\r\n");
  struct stat st {};
  ASSERT_EQ(stat(Path("kept/map.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ImportProgramTest, EscapesControlBytesOfItsInputsInEveryMessage) {
  Write("t\x1b[1m.csv", "x,y,species\n1,2,oak\n1,\x1b[2J,b\n");
  Write("names.csv", "x,y,species\n1,2,Oak\x1b[5m\n3,4,oak\x1b[5m\n");
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {Path("t\x1b[1m.csv"), "-o", Path("m.dat")},
           {Path("names.csv"), "-o", Path("m\x1b[1m.dat")},
           {Path("names.csv"), "--x", "\x1b[1m", "-o", Path("m.dat")},
           {"--check", Path("t\x1b[1m.csv")}}) {
    const auto r = Import(arguments);
    EXPECT_FALSE((r.out + r.err).empty());
    EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos) << r.out << r.err;
  }
  EXPECT_EQ(Import({Path("t\x1b[1m.csv"), "-o", Path("m.dat")}).err,
            "kalvor-import: " + Path("t\\x1b[1m.csv") + ":3: column \"y\": \"\\x1b[2J\" is not a number\n"
            "kalvor-import: " + Path("t\\x1b[1m.csv") + ": the table is refused for 1 row without a usable "
            "coordinate or species (--skip-bad leaves it out)\n");
}

// The built program writes its files into the current folder by default.
TEST_F(ImportProgramTest, TheProgramWritesIntoTheCurrentFolderByDefault) {
  Write("p.csv", "x,y,species\n1,2,a\n3,4,b\n");
  const auto r = RunProgram({KALVOR_IMPORT_PROGRAM, {"p.csv", "--params"}, folder_});
  ASSERT_EQ(r.status, kStatusDone) << r.err;
  EXPECT_EQ(Entries(), (std::vector<std::string>{"SAMP.ST$", "map.dat", "p.csv", "species.txt"}));
  EXPECT_NE(ReadWholeFile(Path("SAMP.ST$")).find("\r\np.csv: 2 plants of 2 species\r\nmap.dat\r\n"), std::string::npos);
  EXPECT_EQ(RunProgram({KALVOR_IMPORT_PROGRAM, {"p.csv", "--window", "1,0,0,1"}, folder_}).status, kStatusUsage);
}

// The imported map, analysed by kalvor, gives the report of the shipped map:
// everything but the line that names the input file is the same, byte for byte.
class ImportedMapAnalysisTest : public ImportProgramTest {
 protected:
  static std::vector<std::string> ReportWithoutInputName(const std::string& path) {
    std::vector<std::string> lines;
    const std::string text = ReadWholeFile(path);  // the lines below are views into it
    for (const std::string_view line : suite::SplitLines(text)) {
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
    // Lansing Woods has two trees at one position.
    const auto import = Import({shipped_folder + "/points.csv", "--sort", "--window", window, "--params", "--title",
                                title, "--duplicates", "keep", "-o", Path("imported/plants.dat")});
    ASSERT_EQ(import.status, kStatusDone) << import.err;
    for (const char* run : {"shipped", "imported"}) {
      const auto r = RunProgram({KALVOR_PROGRAM, {}, Path(run)});
      ASSERT_EQ(r.status, 0) << run << ": " << r.err;
    }
    EXPECT_EQ(ReportWithoutInputName(Path("imported/report.txt")), ReportWithoutInputName(Path("shipped/report.txt")));
    EXPECT_EQ(ReadWholeFile(Path("imported/graph.dat")), ReadWholeFile(Path("shipped/graph.dat")));
#endif
  }
};

// The same plants as projected (UTM) coordinates and relative to the plot's
// corner: the import shifts the first to the corner, and kalvor gives the
// same graph data, byte for byte.
TEST_F(ImportedMapAnalysisTest, ProjectedCoordinatesGiveTheResultsOfTheRelativeOnes) {
#ifndef KALVOR_PROGRAM
  GTEST_SKIP() << "kalvor is not part of this build";
#else
  std::string utm = "x,y,species\n";
  std::string relative = "x,y,species\n";
  unsigned state = 12345;
  const auto next = [&](unsigned range) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % range;
  };
  const auto centimetres = [](unsigned long cm) {
    return std::to_string(cm / 100) + "." + (cm % 100 < 10 ? "0" : "") + std::to_string(cm % 100);
  };
  for (int i = 0; i < 400; ++i) {
    const unsigned x = next(10001);
    const unsigned y = next(10001);
    const std::string species = std::string(1, static_cast<char>('a' + next(3)));
    utm += centimetres(51230000UL + x) + "," + centimetres(541230000UL + y) + "," + species + "\n";
    relative += centimetres(x) + "," + centimetres(y) + "," + species + "\n";
  }
  Write("utm.csv", utm);
  Write("relative.csv", relative);
  fs::create_directories(Path("utm"));
  fs::create_directories(Path("relative"));
  const auto shifted = Import({Path("utm.csv"), "--window", "512300,512400,5412300,5412400", "--params", "--title",
                               "plot 7", "-o", Path("utm/map.dat")});
  ASSERT_EQ(shifted.status, kStatusDone) << shifted.err;
  EXPECT_NE(shifted.err.find("kalvor-import: coordinates shifted to the rectangle's lower-left corner: map x = x - "
                             "512300, map y = y - 5412300 (the offset is recorded in " + Path("utm/species.txt") + ")\n"),
            std::string::npos)
      << shifted.err;
  const auto plain = Import({Path("relative.csv"), "--window", "0,100,0,100", "--params", "--title", "plot 7", "-o",
                             Path("relative/map.dat")});
  ASSERT_EQ(plain.status, kStatusDone) << plain.err;
  EXPECT_EQ(plain.err, "");
  for (const char* run : {"utm", "relative"}) {
    const auto r = RunProgram({KALVOR_PROGRAM, {}, Path(run)});
    ASSERT_EQ(r.status, 0) << run << ": " << r.err;
  }
  EXPECT_EQ(ReadWholeFile(Path("utm/graph.dat")), ReadWholeFile(Path("relative/graph.dat")));

  const auto kept = Import({Path("utm.csv"), "--window", "512300,512400,5412300,5412400", "--keep-coordinates", "-o",
                            Path("kept.dat")});
  ASSERT_EQ(kept.status, kStatusDone) << kept.err;
  EXPECT_NE(kept.err.find("kalvor-import: warning: kept as they are, the coordinates are moved by single precision by "
                          "up to 0.25"),
            std::string::npos)
      << kept.err;
#endif
}

TEST_F(ImportedMapAnalysisTest, AmacrineGivesTheSameReportAsTheShippedMap) {
  ExpectSameAnalysis(kAmacrine, "0,1.601209,0,1", "amacrine: Hughes' Amacrine Cell Data");
}

TEST_F(ImportedMapAnalysisTest, LansingGivesTheSameReportAsTheShippedMap) {
  ExpectSameAnalysis(EXAMPLES_DIR "/lansing", "0,1,0,1", "lansing: Lansing Woods Point Pattern");
}

}  // namespace
}  // namespace kalvor::importer
