// Failures of the system met by a whole run, on an in-memory file system
// that refuses what a test asks: each ends the run with the error report
// alone (status 1, no stop text), naming the statement and the file.
#include <gtest/gtest.h>

#include <string>

#include "tests/analysis/run_fixture.h"
#include "tests/robustness/inputs.h"
#include "tests/robustness/program_run.h"
#include "tests/support/memory_file_system.h"

namespace kalvor::robustness {
namespace {

using suite::support::MemoryFileSystem;
using testing::RunInProcess;

MemoryFileSystem GoodFiles() {
  MemoryFileSystem fs;
  fs.files["SAMP.ST$"] = Params();
  fs.files["map.dat"] = GoodMap();
  return fs;
}

// How many appends a good run makes: the last one is the final write of
// records held back, which used to follow the stop text.
int AppendsOfAGoodRun() {
  MemoryFileSystem fs = GoodFiles();
  fs.refuse_append = 1000000;
  EXPECT_EQ(RunInProcess(fs).status, 0);
  int n = 0;
  for (int k = 1;; ++k) {
    MemoryFileSystem probe = GoodFiles();
    probe.refuse_append = k;
    if (RunInProcess(probe).status == 0) return n;
    n = k;
  }
}

TEST(RunFailures, EveryRefusedWriteIsReportedWithoutTheStopText) {
  const int appends = AppendsOfAGoodRun();
  ASSERT_GT(appends, 0);
  for (int k = 1; k <= appends; ++k) {
    SCOPED_TRACE(k);
    MemoryFileSystem fs = GoodFiles();
    fs.refuse_append = k;
    const testing::RunResult o = RunInProcess(fs);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(FirstErrorLine(o.err).rfind("run-time error F6500: WRITE(", 0), 0u) << o.err;
    EXPECT_EQ(o.out.find("Stop - Program"), std::string::npos) << o.out;
    EXPECT_EQ(fs.files.at("map.dat"), GoodMap());
  }
}

TEST(RunFailures, RefusedOpensAndReads) {
  struct Case {
    int open, read;
    std::string first_line;
  } cases[] = {
      {1, 0, "run-time error F6500: OPEN(SAMP.ST$)"},
      {2, 0, "run-time error F6500: OPEN(map.dat)"},
      {3, 0, "run-time error F6500: OPEN(rank.dat)"},
      {4, 0, "run-time error F6500: OPEN(report.txt)"},
      {5, 0, "run-time error F6500: OPEN(graph.dat)"},
      {0, 1, "run-time error F6500: READ(SAMP.ST$)"},
      {0, 2, "run-time error F6500: READ(map.dat)"},
      {0, 3, "run-time error F6500: READ(rank.dat)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_line);
    MemoryFileSystem fs = GoodFiles();
    fs.refuse_open = c.open;
    fs.refuse_read = c.read;
    const testing::RunResult o = RunInProcess(fs);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(FirstErrorLine(o.err), c.first_line);
    EXPECT_EQ(o.out.find("Stop - Program"), std::string::npos);
    EXPECT_EQ(fs.files.at("map.dat"), GoodMap());
  }
}

}  // namespace
}  // namespace kalvor::robustness
