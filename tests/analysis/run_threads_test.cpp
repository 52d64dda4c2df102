// Whole runs on one thread and on several: the console, the error output,
// the exit status and every file left behind must be the same to the byte.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/analysis/run_fixture.h"

namespace kalvor::testing {
namespace {

// A mixed stand of 400 plants, four species in patches, coordinates with
// three decimals as measured in the field, on the rectangle 0..width x
// 0..height.
std::string StandMap(double width, double height) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> across(0.0, 40.0), along(0.0, 30.0);
  suite::support::PointMapText map(0, width, 0, height);
  for (int i = 0; i < 400; ++i) {
    const double x = across(rng), y = along(rng);
    const int species = 1 + (static_cast<int>(x / 10) + static_cast<int>(y / 10) + static_cast<int>(rng() % 2)) % 4;
    map.Add(species, x, y);
  }
  return map.Decimals(3).Text();
}

std::string Params(const std::string& record1, const std::string& ifsub) {
  return Crlf({record1, ifsub, "threads", "map.dat", "rank.dat", "graph.dat", "report.txt"});
}

TEST(RunThreads, EveryKindOfRunWritesTheSameBytesOnAnyNumberOfThreads) {
  struct Case {
    const char* what;
    std::string record1, ifsub;
    double width, height;  // of the rectangle
    int status;
  };
  const Case cases[] = {
      {"actual map, SUB", "0 1 7 0.5 6 0.5", "1", 40, 30, 0},
      {"actual map, FULL without the centre", "0 1 7 0.5 6 0.5", "0", 40, 30, 0},
      {"actual map ranked anyway, FULL with the centre", "-1 0 7 0.25 3 0.25", "2", 40, 30, 0},
      {"one simulated map", "1 0 12345 0.5 5 0.75", "1", 40, 30, 0},
      {"envelope of 9 maps, SUB", "9 0 99 0.5 6 0.5", "1", 40, 30, 0},
      {"envelope of 6 maps, FULL", "6 0 5 1 8 1", "0", 40, 30, 0},
      // Plots too large at the 9th stage: stops after the 8 computed ones.
      {"actual map stopped by the plot size", "0 1 7 1 20 1", "1", 18, 30, 2},
      {"envelope stopped by the plot size", "4 0 7 1 20 1", "1", 18, 30, 2},
      // The first pass runs at radius 0.1, later ones at 0.1 rounded to
      // single precision, whose diameter equals the width: the second pass
      // stops while the first may still be computing.
      {"envelope stopped in its second pass", "3 0 7 0.1 1 0", "1", 0.2, 30, 2},
  };
  for (const Case& c : cases) {
    const std::map<std::string, std::string> inputs{{"SAMP.ST$", Params(c.record1, c.ifsub)},
                                                    {"map.dat", StandMap(c.width, c.height)}};
    const RunResult one = RunInProcess(inputs, {}, "", 1);
    EXPECT_EQ(one.status, c.status) << c.what << "\n" << one.out;
    auto expect_same = [&](const RunResult& other, const std::string& how) {
      EXPECT_EQ(other.status, one.status) << c.what << ", " << how;
      EXPECT_EQ(other.out, one.out) << c.what << ", " << how;
      EXPECT_EQ(other.err, one.err) << c.what << ", " << how;
      EXPECT_EQ(other.files, one.files) << c.what << ", " << how;
    };
    for (int threads : {2, 6}) expect_same(RunInProcess(inputs, {}, "", threads), std::to_string(threads) + " threads");
    // Six threads asked for, and the system refuses every helper thread
    // after the first `granted`: the run goes on with the threads it has.
    for (int granted : {0, 1}) {
      auto left = std::make_shared<std::atomic<int>>(granted);
      const stats::ThreadStarter refusing = [left](std::function<void()> body) {
        if (left->fetch_sub(1) <= 0)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
      };
      expect_same(RunInProcess(inputs, {}, "", 6, refusing), std::to_string(granted) + " helpers granted");
    }
  }
}

}  // namespace
}  // namespace kalvor::testing
