// kalvor on inputs that never end or are far too large, under a limit on
// its address space: it must keep its memory small while it reads, or stop
// with its own error, never die of a signal or an unhandled exception.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/inputs.h"
#include "tests/robustness/program_run.h"
#include "tests/support/point_map_text.h"

namespace kalvor::robustness {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves far more address space than any limit allows.
constexpr bool kLimitAddressSpace = false;
constexpr long kMostKiB = 512 * 1024;
#else
constexpr bool kLimitAddressSpace = true;
constexpr long kMostKiB = 64 * 1024;
#endif
constexpr rlim_t kAddressSpace = rlim_t{512} << 20;

// The program on four threads, started in `folder` with standard input
// from `input`, its address space limited to `limit` bytes (0: no limit),
// its console thrown away and its error output to the file `err` there.
pid_t Start(const fs::path& folder, const char* input, rlim_t limit = kLimitAddressSpace ? kAddressSpace : 0) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (limit > 0) {
    const rlimit address_space{limit, limit};
    ::setrlimit(RLIMIT_AS, &address_space);
  }
  if (::chdir(folder.c_str()) != 0 || ::setenv("KALVOR_THREADS", "4", 1) != 0) ::_exit(126);
  const int in = ::open(input, O_RDONLY);
  const int null = ::open("/dev/null", O_WRONLY);
  const int err = ::open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || null < 0 || err < 0) ::_exit(126);
  ::dup2(in, 0);
  ::dup2(null, 1);
  ::dup2(err, 2);
  char* const argv[] = {const_cast<char*>("kalvor"), nullptr};
  ::execv(KALVOR_PROGRAM, argv);
  ::_exit(127);
}

// The most memory the process has held so far, in KiB; -1 once it is gone.
long PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(MemoryLimit, EndlessOrHugeInputsKeepMemorySmallOrStopWithTheirError) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name -> target
    std::string params;                                      // "" leaves SAMP.ST$ to a link
    const char* input = "/dev/null";
    bool big_blank_map = false;
    int status = -1;  // the error it stops with; -1: it reads until stopped
  };
  const Case cases[] = {
      {"endless point map", {{"map.dat", "/dev/zero"}}, Params()},
      {"endless parameter file", {{"SAMP.ST$", "/dev/zero"}}, ""},
      {"endless ranking file", {{"rank.dat", "/dev/zero"}}, Params("0 0 7 0.5 2 0.5")},
      {"endless answer at the prompt", {}, Params("0 1 7 0.5 2 0.5", "map.dat", "rank.dat", "graph.dat", ""),
       "/dev/zero"},
      {"a point map of 96 MiB of blanks", {}, Params(), "/dev/null", true, 1},
  };
  std::vector<ScratchFolder> folders(std::size(cases));
  std::vector<pid_t> pids;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const fs::path& folder = folders[k].path();
    if (!c.params.empty()) WriteFiles(folder, {{"SAMP.ST$", c.params}});
    if (c.big_blank_map) {
      std::ofstream map(folder / "map.dat", std::ios::binary);
      const std::string blanks(1 << 20, ' ');
      for (int mib = 0; mib < 96; ++mib) map << blanks;
    } else if (c.links.empty() || c.links.front().first != "map.dat") {
      WriteFiles(folder, {{"map.dat", GoodMap()}});
    }
    for (const auto& [name, target] : c.links) fs::create_symlink(target, folder / name);
    pids.push_back(Start(folder, c.input));
    ASSERT_GT(pids.back(), 0);
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const long peak = PeakKiB(pids[k]);
    int status = 0;
    // A run that must stop with its error is waited for however long a
    // loaded machine takes; an endless one is looked at and stopped.
    const bool running = ::waitpid(pids[k], &status, c.status == -1 ? WNOHANG : 0) == 0;
    if (running) {
      ::kill(pids[k], SIGKILL);
      ::waitpid(pids[k], &status, 0);
      EXPECT_EQ(c.status, -1) << c.what << ": still running";
      EXPECT_GT(peak, 0) << c.what;
      EXPECT_LT(peak, kMostKiB) << c.what << ": " << peak << " KiB";
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << c.what << ": signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      EXPECT_EQ(WEXITSTATUS(status), c.status) << c.what;
    }
  }
}

// Far too little memory for an envelope run on four threads: whatever runs
// out (a thread, the tables of a pass, a record), the run either ends as
// usual or stops with the out-of-memory status and its message.
TEST(MemoryLimit, OutOfMemoryEndsWithItsStatusAndMessage) {
  if (!kLimitAddressSpace) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  suite::support::PointMapText map_text(0, 100, 0, 100);
  for (int i = 0; i < 3000; ++i) map_text.Add(1 + i % 7, (i * 37) % 1000 / 10.0, (i * 91) % 997 / 9.97);
  const std::string map = map_text.Text();
  int stopped = 0;
  // The smaller limits stop a statically linked kalvor (no shared libraries
  // in its address space), the larger ones a dynamically linked one.
  for (rlim_t mib : {12, 16, 20, 24, 32, 48, 64, 96}) {
    ScratchFolder folder;
    WriteFiles(folder.path(), {{"SAMP.ST$", Params("6 0 7 1 20 1")}, {"map.dat", map}});
    const pid_t pid = Start(folder.path(), "/dev/null", mib << 20);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << mib << " MiB: signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    std::ifstream err_file(folder.path() / "err");
    const std::string err((std::istreambuf_iterator<char>(err_file)), std::istreambuf_iterator<char>());
    if (WEXITSTATUS(status) == 3) {
      ++stopped;
      EXPECT_EQ(err, "\r\nkalvor: out of memory - the run is stopped\r\n") << mib << " MiB";
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0) << mib << " MiB: " << err;
    }
  }
  EXPECT_GT(stopped, 0) << "no limit was small enough";
}

}  // namespace
}  // namespace kalvor::robustness
