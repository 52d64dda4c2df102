// The table of bad inputs: each row is what a new user might hand kalvor,
// run through the real program in a fresh folder, with the status, the first
// line of the error report or the last console message, and which files are
// left as they were, created empty or not created at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/analysis/run_fixture.h"
#include "tests/robustness/inputs.h"
#include "tests/robustness/program_run.h"
#include "tests/support/memory_file_system.h"

namespace kalvor::robustness {
namespace {

const std::string kRectangle = Rectangle();

struct Row {
  const char* what;
  KalvorRun run;
  int status;
  std::string error = {};    // first line of the error report (status 1)
  std::string message = {};  // last console line before the stop text (status 0, 2); may be empty
  std::vector<std::string> unchanged = {};
  std::vector<std::string> empty = {};
  std::vector<std::string> absent = {};
};

void Check(const Row& row) {
  SCOPED_TRACE(row.what);
  const ProgramResult r = RunKalvorProgram(row.run);
  EXPECT_EQ(r.status, row.status) << r.out << r.err;
  EXPECT_EQ(r.out.rfind(kBanner, 0), 0u) << r.out;
  if (row.status == 1) {
    EXPECT_EQ(FirstErrorLine(r.err), row.error);
    EXPECT_EQ(r.out.find("Stop - Program"), std::string::npos) << "stop text after a failure";
  } else {
    EXPECT_EQ(r.err, "");
    const std::string tail = (row.message.empty() ? "" : row.message + "\r\n") + kStop;
    EXPECT_TRUE(r.out.size() >= tail.size() && r.out.compare(r.out.size() - tail.size(), tail.size(), tail) == 0)
        << "console ends with:\n" << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
  }
  for (const auto& name : row.unchanged) {
    ASSERT_TRUE(r.files.count(name)) << name << " is gone";
    EXPECT_EQ(r.files.at(name), row.run.files.at(name)) << name << " was changed";
  }
  for (const auto& name : row.empty) {
    ASSERT_TRUE(r.files.count(name)) << name << " missing";
    EXPECT_EQ(r.files.at(name), "") << name << " not empty";
  }
  for (const auto& name : row.absent) EXPECT_EQ(r.files.count(name), 0u) << name << " was created";
}

void CheckAll(const std::vector<Row>& rows) {
  for (const auto& row : rows) Check(row);
}

const std::string kOldReport = "report of an earlier run\r\n";

TEST(BadInputs, MissingAndEmptyFiles) {
  CheckAll({
      {"no parameter file", {{}}, 1, "run-time error F6501: READ(SAMP.ST$)", "", {}, {"SAMP.ST$"}},
      {"empty parameter file", {{{"SAMP.ST$", ""}}}, 1, "run-time error F6501: READ(SAMP.ST$)", "", {}, {"SAMP.ST$"}},
      {"missing point map",
       {{{"SAMP.ST$", Params()}}},
       1, "run-time error F6501: READ(map.dat)", "", {"SAMP.ST$"}, {"map.dat", "rank.dat", "report.txt"}, {"graph.dat"}},
      {"empty point map",
       {{{"SAMP.ST$", Params()}, {"map.dat", ""}}},
       1, "run-time error F6501: READ(map.dat)", "", {"SAMP.ST$", "map.dat"}, {"rank.dat", "report.txt"}, {"graph.dat"}},
      {"point map of blank lines only",
       {{{"SAMP.ST$", Params()}, {"map.dat", "\r\n   \r\n\t\r\n"}}},
       1, "run-time error F6501: READ(map.dat)", "", {"map.dat"}},
      {"a report of an earlier run is kept when the run fails before writing it",
       {{{"SAMP.ST$", Params()}, {"report.txt", kOldReport}}},
       1, "run-time error F6501: READ(map.dat)", "", {"report.txt"}},
      {"missing ranking file when the saved rank order is to be reused",
       {{{"SAMP.ST$", Params("0 0 7 0.5 2 0.5")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6501: READ(rank.dat)", "", {"map.dat"}, {"rank.dat"}, {"graph.dat"}},
      {"empty ranking file",
       {{{"SAMP.ST$", Params("0 0 7 0.5 2 0.5")}, {"map.dat", GoodMap()}, {"rank.dat", ""}}},
       1, "run-time error F6501: READ(rank.dat)", "", {"map.dat", "rank.dat"}, {}, {"graph.dat"}},
  });
}

TEST(BadInputs, TruncatedRecords) {
  CheckAll({
      {"parameter file of three lines",
       {{{"SAMP.ST$", "0 1 7 0.5 2 0.5\r\n1\r\nTitle\r\n"}, {"map.dat", GoodMap()}}},
       1, "run-time error F6501: READ(SAMP.ST$)", "", {"SAMP.ST$", "map.dat"}, {}, {"rank.dat", "report.txt"}},
      {"parameter file without its report name",
       {{{"SAMP.ST$", "0 1 7 0.5 2 0.5\r\n1\r\nTitle\r\nmap.dat\r\nrank.dat\r\ngraph.dat\r\n"}, {"map.dat", GoodMap()}}},
       1, "run-time error F6501: READ(SAMP.ST$)", "", {"map.dat"}, {"rank.dat"}, {"report.txt", "graph.dat"}},
      {"first parameter line cut short",
       {{{"SAMP.ST$", "0 1 7"}, {"map.dat", GoodMap()}}},
       1, "run-time error F6501: READ(SAMP.ST$)", "", {"SAMP.ST$", "map.dat"}},
      {"rectangle of three values",
       {{{"SAMP.ST$", Params()}, {"map.dat", "0 10 0\r\n"}}},
       1, "run-time error F6501: READ(map.dat)", "", {"map.dat"}, {"rank.dat", "report.txt"}},
      {"rectangle with a value cut off",
       {{{"SAMP.ST$", Params()}, {"map.dat", "0 10 0 1.5E\r\n" + Plants()}}},
       1, "run-time error F6103: READ(map.dat)", "", {"map.dat"}},
  });
}

TEST(BadInputs, HugeNumbers) {
  CheckAll({
      {"IA beyond 32 bits", {{{"SAMP.ST$", Params("99999999999 1 7 0.5 2 0.5")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6100: READ(SAMP.ST$)", "", {"map.dat"}, {}, {"rank.dat"}},
      {"IA of a million digits", {{{"SAMP.ST$", Params(std::string(1000000, '9') + " 1 7 0.5 2 0.5")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6100: READ(SAMP.ST$)", "", {"map.dat"}},
      {"R beyond the double range", {{{"SAMP.ST$", Params("0 1 7 1e400 2 0.5")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6104: READ(SAMP.ST$)", "", {"map.dat"}},
      {"SM beyond the single range", {{{"SAMP.ST$", Params("0 1 7 0.5 1e39 0.5")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6104: READ(SAMP.ST$)", "", {"map.dat"}},
      {"rectangle value beyond the single range", {{{"SAMP.ST$", Params()}, {"map.dat", "0 1e39 0 10\r\n" + Plants()}}},
       1, "run-time error F6104: READ(map.dat)", "", {"map.dat"}, {"report.txt"}},
      {"first radius too large for the rectangle", {{{"SAMP.ST$", Params("0 1 7 1e30 2e30 1")}, {"map.dat", GoodMap()}}},
       2, "", "PLOTS TOO LARGE", {"map.dat"}, {}, {"graph.dat"}},
      {"an increment so small that the stages pass 300", {{{"SAMP.ST$", Params("0 1 7 0.5 2 1e-30")}, {"map.dat", GoodMap()}}},
       2, "", " NO. OF STAGES EXCEEDS LIMIT", {"map.dat"}, {}, {"graph.dat"}},
  });
}

TEST(BadInputs, NotANumberTexts) {
  CheckAll({
      {"nan as R", {{{"SAMP.ST$", Params("0 1 7 nan 2 0.5")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6102: READ(SAMP.ST$)", "", {"map.dat"}},
      {"Infinity as SM", {{{"SAMP.ST$", Params("0 1 7 0.5 Infinity 0.5")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6102: READ(SAMP.ST$)", "", {"map.dat"}},
      {"-inf as CR", {{{"SAMP.ST$", Params("0 1 7 0.5 2 -inf")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6102: READ(SAMP.ST$)", "", {"map.dat"}},
      {"1.#INF as IA", {{{"SAMP.ST$", Params("1.#INF 1 7 0.5 2 0.5")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6101: READ(SAMP.ST$)", "", {"map.dat"}},
      {"NaN in the rectangle", {{{"SAMP.ST$", Params()}, {"map.dat", "0 10 NaN 10\r\n" + Plants()}}},
       1, "run-time error F6102: READ(map.dat)", "", {"map.dat"}},
      {"a hexadecimal real", {{{"SAMP.ST$", Params("0 1 7 0x1p-1 2 0.5")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6103: READ(SAMP.ST$)", "", {"map.dat"}},
  });
}

TEST(BadInputs, MillionCharacterLines) {
  const std::string blanks(1000000, ' ');
  CheckAll({
      {"a title of a million characters", {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat", "rank.dat", "graph.dat",
                                                                "report.txt", std::string(1000000, 'T'))},
                                            {"map.dat", GoodMap()}}},
       0, "", "", {"map.dat"}},
      {"a name line padded to a million characters",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat" + blanks)}, {"map.dat", GoodMap()}}},
       0, "", "", {"map.dat"}},
      {"a name line of a million letters is cut at 60 characters",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat", "rank.dat", "graph.dat", std::string(1000000, 'r'))},
         {"map.dat", GoodMap()}}},
       0, "", "", {"map.dat"}, {}, {std::string(61, 'r')}},
      {"a million blanks inside a plant record",
       {{{"SAMP.ST$", Params()}, {"map.dat", kRectangle + "1" + blanks + "5 5\r\n" + Plants()}}},
       0, "", "", {"map.dat"}},
      {"a map line of a million digits ends the plants",
       {{{"SAMP.ST$", Params()}, {"map.dat", kRectangle + Plants() + std::string(1000000, '7') + " 1 1\r\n"}}},
       0, "", "", {"map.dat"}},
      // The system takes no argument of a million characters (128 KiB at most).
      {"a command-line name of 100,000 characters is cut at 79",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "")}, {"map.dat", GoodMap()}}, {"map.dat" + blanks.substr(0, 100000)}},
       0, "", "", {"map.dat"}},
      {"a typed name of a million characters is cut at 79",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "")}, {"map.dat", GoodMap()}}, {}, "map.dat" + blanks + "\n"},
       0, "", "", {"map.dat"}},
  });
}

TEST(BadInputs, BinaryGarbage) {
  CheckAll({
      {"a NUL byte in the report name",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat", "rank.dat", "graph.dat", std::string("rep\0ort.txt", 11))},
         {"map.dat", GoodMap()}}},
       1, "run-time error F6500: OPEN(rep\\x00ort.txt)", "", {"map.dat"}, {}, {"rep", "report.txt"}},
      {"a NUL byte after the point map's name",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat", "rank.dat", "graph.dat", std::string("map.dat\0x", 9))},
         {"map.dat", GoodMap()}}},
       1, "run-time error F6500: OPEN(map.dat\\x00x)", "", {"map.dat"}},
      {"Ctrl-Z ends the parameter file", {{{"SAMP.ST$", "0 1 7 0.5 2 0.5\r\n1\r\n\x1a" + Params()}, {"map.dat", GoodMap()}}},
       1, "run-time error F6501: READ(SAMP.ST$)", "", {"map.dat"}},
  });
  // Random bytes: whatever they hold, a read of that file fails, and the
  // point map is never changed.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const ProgramResult params = RunKalvorProgram({{{"SAMP.ST$", Garbage(4096, seed)}, {"map.dat", GoodMap()}}});
    EXPECT_EQ(params.status, 1);
    const std::string line = FirstErrorLine(params.err);
    EXPECT_TRUE(line.rfind("run-time error F6", 0) == 0) << line;
    EXPECT_EQ(params.files.at("map.dat"), GoodMap());

    const ProgramResult map = RunKalvorProgram({{{"SAMP.ST$", Params()}, {"map.dat", Garbage(4096, seed)}}});
    EXPECT_EQ(map.status, 1);
    EXPECT_TRUE(FirstErrorLine(map.err).rfind("run-time error F6", 0) == 0);
    EXPECT_NE(FirstErrorLine(map.err).find(": READ(map.dat)"), std::string::npos) << map.err;
  }
}

TEST(BadInputs, IdsOutOfRange) {
  CheckAll({
      {"id 101", {{{"SAMP.ST$", Params()}, {"map.dat", GoodMap() + "101 1 1\r\n"}}},
       2, "", " ID.VALUE OF SPECIES EXCEEDS LIMIT", {"map.dat"}, {}, {"graph.dat"}},
      {"id -1", {{{"SAMP.ST$", Params()}, {"map.dat", GoodMap() + "-1 1 1\r\n"}}},
       2, "", " ID.VALUE OF SPECIES EXCEEDS LIMIT", {"map.dat"}, {}, {"graph.dat"}},
      {"15,000 plants", {{{"SAMP.ST$", Params()}, {"map.dat", kRectangle + Plants(15000)}}},
       2, "", " NO. OF INDIVIDUALS EXCEEDS LIMIT", {"map.dat"}, {}, {"graph.dat"}},
  });
}

// The plant numbers 1..n in (16I5) records.
std::string RankRecords(int n) {
  std::string s;
  for (int k = 1; k <= n; ++k) {
    const std::string v = std::to_string(k);
    s += std::string(5 - v.size(), ' ') + v + (k % 16 == 0 || k == n ? "\r\n" : "");
  }
  return s;
}

TEST(BadInputs, RankingFileOfOtherData) {
  CheckAll({
      {"a rank order saved for another map of as many plants",
       {{{"SAMP.ST$", Params("0 0 7 0.5 2 0.5")}, {"map.dat", GoodMap()}, {"rank.dat", RankRecords(40)}}},
       2, "", " RANKED COORDINATES DO NOT FIT THE DATA", {"map.dat", "rank.dat"}, {}, {"graph.dat"}},
      {"a rank order saved for a larger map",
       {{{"SAMP.ST$", Params("0 0 7 0.5 2 0.5")}, {"map.dat", kRectangle + Plants(20)}, {"rank.dat", RankRecords(40)}}},
       2, "", " RANKED COORDINATES DO NOT FIT THE DATA", {"map.dat", "rank.dat"}, {}, {"graph.dat"}},
      {"a rank order saved for a smaller map",
       {{{"SAMP.ST$", Params("0 0 7 0.5 2 0.5")}, {"map.dat", GoodMap()}, {"rank.dat", RankRecords(20)}}},
       1, "run-time error F6501: READ(rank.dat)", "", {"map.dat", "rank.dat"}, {}, {"graph.dat"}},
      {"a ranking file holding text",
       {{{"SAMP.ST$", Params("0 0 7 0.5 2 0.5")}, {"map.dat", GoodMap()}, {"rank.dat", "plant order\r\n"}}},
       1, "run-time error F6101: READ(rank.dat)", "", {"map.dat", "rank.dat"}, {}, {"graph.dat"}},
      {"the point map given as the ranking file to reuse",
       {{{"SAMP.ST$", Params("0 0 7 0.5 2 0.5", "map.dat", "other.dat")}, {"map.dat", GoodMap()}, {"other.dat", GoodMap()}}},
       1, "run-time error F6101: READ(other.dat)", "", {"map.dat", "other.dat"}, {}, {"graph.dat"}},
  });
}

TEST(BadInputs, SameNameForTwoFiles) {
  CheckAll({
      {"report named like the point map",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat", "rank.dat", "graph.dat", "map.dat")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6500: OPEN(map.dat)", "", {"map.dat"}},
      {"report named like the point map, spelt differently",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat", "rank.dat", "graph.dat", "./map.dat")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6500: OPEN(./map.dat)", "", {"map.dat"}},
      {"ranking file named like the point map",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat", "map.dat")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6500: OPEN(map.dat)", "", {"map.dat"}, {}, {"report.txt"}},
      {"graph data named like the point map",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat", "rank.dat", "map.dat")}, {"map.dat", GoodMap()},
         {"report.txt", kOldReport}}},
       1, "run-time error F6500: OPEN(map.dat)", "", {"map.dat", "report.txt"}, {"rank.dat"}},
      {"graph data named like the report",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat", "rank.dat", "report.txt")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6500: OPEN(report.txt)", "", {"map.dat"}, {"report.txt"}},
      {"point map named like the parameter file",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "SAMP.ST$")}}},
       1, "run-time error F6500: OPEN(SAMP.ST$)", "", {"SAMP.ST$"}},
  });
}

TEST(BadInputs, UnwritableOutputFolders) {
  CheckAll({
      {"report in a folder that does not exist",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat", "rank.dat", "graph.dat", "out/report.txt")},
         {"map.dat", GoodMap()}}},
       1, "run-time error F6500: OPEN(out/report.txt)", "", {"map.dat"}},
      {"report inside a file",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat", "rank.dat", "graph.dat", "map.dat/report.txt")},
         {"map.dat", GoodMap()}}},
       1, "run-time error F6500: OPEN(map.dat/report.txt)", "", {"map.dat"}},
      {"report named like a folder",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat", "rank.dat", "graph.dat", ".")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6500: WRITE(.)", "", {"map.dat"}},
      {"point map named like a folder",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "..")}}},
       1, "run-time error F6500: READ(..)", "", {"SAMP.ST$"}},
      {"graph data in a folder that does not exist",
       {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat", "rank.dat", "out/graph.dat")}, {"map.dat", GoodMap()}}},
       1, "run-time error F6500: OPEN(out/graph.dat)", "", {"map.dat"}},
  });
}

// Write permission is withheld by the file system the run stands on (a real
// disk does not withhold it from the superuser, whom CI runs as): the run is
// kalvor's own, in this process, on an in-memory file system.
TEST(BadInputs, ReadOnlyOutputFolder) {
  suite::support::MemoryFileSystem fs;
  fs.files = {{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat", "rank.dat", "graph.dat", "out/report.txt")},
              {"map.dat", GoodMap()}};
  fs.read_only_folders = {"out"};
  const testing::RunResult r = testing::RunInProcess(fs);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(FirstErrorLine(r.err), "run-time error F6500: OPEN(out/report.txt)");
  EXPECT_EQ(r.out.find("Stop - Program"), std::string::npos);
  EXPECT_EQ(fs.files.at("map.dat"), GoodMap());
  EXPECT_EQ(fs.files.count("out/report.txt"), 0u);
}

// A report of an earlier run without write permission opens for reading
// only; the first write to it fails and leaves it as it was.
TEST(BadInputs, ReadOnlyReport) {
  suite::support::MemoryFileSystem fs;
  fs.files = {{"SAMP.ST$", Params()}, {"map.dat", GoodMap()}, {"report.txt", kOldReport}};
  fs.read_only_files = {"report.txt"};
  const testing::RunResult r = testing::RunInProcess(fs);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(FirstErrorLine(r.err), "run-time error F6500: WRITE(report.txt)");
  EXPECT_EQ(r.out.find("Stop - Program"), std::string::npos);
  EXPECT_EQ(fs.files.at("map.dat"), GoodMap());
  EXPECT_EQ(fs.files.at("report.txt"), kOldReport);
}

TEST(BadInputs, FullDiskDevice) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Check({"report on a full disk",
         {{{"SAMP.ST$", Params("0 1 7 0.5 2 0.5", "map.dat", "rank.dat", "graph.dat", "/dev/full")},
           {"map.dat", GoodMap()}}},
         1, "run-time error F6500: WRITE(/dev/full)", "", {"map.dat", "SAMP.ST$"}});
}

// Records that cannot be read end the list of plants silently: the run is
// the same as on the map cut before that record.
TEST(BadInputs, UnreadablePlantRecordsEndTheList) {
  const std::string good = GoodMap();
  struct Case {
    const char* what;
    std::string tail;
  } cases[] = {
      {"a last record cut short", "1 2.5\r\n"},
      {"a coordinate beyond the single range", "1 1e39 1\r\n2 1 1\r\n"},
      {"nan as a coordinate", "1 nan 1\r\n2 1 1\r\n"},
      {"inf as a coordinate", "1 1 inf\r\n"},
      {"an id that is no byte", "200 1 1\r\n1 2 2\r\n"},
      {"random bytes", "\x01\x02" + Garbage(2000, 77)},
      {"Ctrl-Z and anything after it", "\x1a" "101 1 1\r\n"},
  };
  const ProgramResult reference = RunKalvorProgram({{{"SAMP.ST$", Params()}, {"map.dat", good}}});
  ASSERT_EQ(reference.status, 0) << reference.out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramResult r = RunKalvorProgram({{{"SAMP.ST$", Params()}, {"map.dat", good + c.tail}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, reference.out);
    EXPECT_EQ(r.files.at("report.txt"), reference.files.at("report.txt"));
    EXPECT_EQ(r.files.at("graph.dat"), reference.files.at("graph.dat"));
  }
}

}  // namespace
}  // namespace kalvor::robustness
