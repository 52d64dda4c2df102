// A disk that fills up during the run: a small tmpfs, mounted in a mount
// namespace of a child process (a user namespace too when not run as the
// superuser), holding the inputs and a filler that takes every free block.
// Skipped where the system allows neither.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/robustness/inputs.h"
#include "tests/robustness/program_run.h"

namespace kalvor::robustness {
namespace {

namespace fs = std::filesystem;

constexpr int kCannotMount = 77;

bool WriteText(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Becomes the superuser of a new user namespace, when not one already, and
// enters a mount namespace of its own.
bool EnterOwnMountNamespace() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) return ::unshare(CLONE_NEWNS) == 0;
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return WriteText("/proc/self/setgroups", "deny") &&
         WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// Takes every free block of the file system holding `folder`.
void Fill(const fs::path& folder) {
  const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // The last blocks may take writes of a few bytes only.
  while (::write(fd, "f", 1) > 0) {
  }
  ::close(fd);
}

// Runs the program on `inputs` in a full tmpfs; the files it leaves (the
// filler removed) are copied to `result_folder`, with the console streams and
// the status. Returns false when no tmpfs could be mounted.
bool RunOnFullDisk(const std::map<std::string, std::string>& inputs, ProgramResult& result) {
  ScratchFolder scratch;
  const fs::path disk = scratch.path() / "disk";
  const fs::path after = scratch.path() / "after";
  fs::create_directory(disk);
  fs::create_directory(after);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (!EnterOwnMountNamespace() || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
      ::_exit(kCannotMount);
    }
    try {
      WriteFiles(disk, inputs);
      Fill(disk);
      ProgramResult r = RunKalvorProgramIn(disk, {});
      r.files.erase("filler");
      WriteFiles(after, r.files);
      WriteFiles(scratch.path(), {{"out", r.out}, {"err", r.err}, {"status", std::to_string(r.status)}});
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotMount) return false;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
  const auto streams = ReadFiles(scratch.path(), nullptr);
  result.out = streams.count("out") ? streams.at("out") : "";
  result.err = streams.count("err") ? streams.at("err") : "";
  result.status = streams.count("status") ? std::stoi(streams.at("status")) : -1;
  result.files = ReadFiles(after, nullptr);
  return true;
}

// The rank order of the good map, from a run on a disk with room.
std::string SavedRankOrder() {
  const ProgramResult r = RunKalvorProgram({{{"SAMP.ST$", Params()}, {"map.dat", GoodMap()}}});
  EXPECT_EQ(r.status, 0);
  return r.files.at("rank.dat");
}

struct FullDiskCase {
  const char* what;
  std::string first_line;  // of the error report
  std::map<std::string, std::string> inputs;
};

void CheckOnFullDisk(const FullDiskCase& c) {
  SCOPED_TRACE(c.what);
  ProgramResult r;
  if (!RunOnFullDisk(c.inputs, r)) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(FirstErrorLine(r.err), c.first_line);
  // The failure is reported alone: no stop text before it.
  EXPECT_EQ(r.out.find("Stop - Program"), std::string::npos) << r.out;
  for (const auto& [name, content] : c.inputs) EXPECT_EQ(r.files.at(name), content) << name;
}

// The first file whose records reach the full disk fails: the rank order
// (written, then read back), the graph data (closed right after its last
// record), or the report (its records are held back until the end).
TEST(FullDisk, TheFirstFileToReachTheDiskFails) {
  const std::string saved = SavedRankOrder();
  CheckOnFullDisk({"rank order", "run-time error F6500: WRITE(rank.dat)", {{"SAMP.ST$", Params()}, {"map.dat", GoodMap()}}});
  CheckOnFullDisk({"graph data after a whole analysis", "run-time error F6500: WRITE(graph.dat)",
                   {{"SAMP.ST$", Params("0 0 7 0.5 2 0.5")}, {"map.dat", GoodMap()}, {"rank.dat", saved}}});
  CheckOnFullDisk({"report of a run stopped by a limit", "run-time error F6500: WRITE(report.txt)",
                   {{"SAMP.ST$", Params("0 0 7 6 6 1")}, {"map.dat", GoodMap()}, {"rank.dat", saved}}});
}

}  // namespace
}  // namespace kalvor::robustness
