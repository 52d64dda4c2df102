// The helpers every other test stands on.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/memory_file_system.h"
#include "tests/support/point_map_text.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"

namespace suite::support {
namespace {

namespace fs = std::filesystem;

TEST(ScratchFolder, IsTheTestsOwnAndGoesWhenTheTestPassed) {
  fs::path kept;
  {
    // The inner scope ends the life of both folders before the last check, which looks at the disk
    // after the destructors have run.
    ScratchFolder a, b;
    EXPECT_NE(a.path(), b.path());
    EXPECT_NE(a.path().filename().string().find("ScratchFolder.IsTheTestsOwnAndGoesWhenTheTestPassed"),
              std::string::npos);
    a.Write("deep/er/file.txt", "x\r\n");
    EXPECT_EQ(a.Read("deep/er/file.txt"), "x\r\n");
    fs::create_directory(a.path() / "locked");
    // Without the owner's write permission, this makes the destructor deal with a read-only
    // folder.
    fs::permissions(a.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    kept = a.path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

// An instance has slashes in both parts of its name: "Once/ParameterisedScratch" and
// "NamesWithoutTheSlashOfTheInstance/0".
class ParameterisedScratch : public ::testing::TestWithParam<int> {};
TEST_P(ParameterisedScratch, NamesWithoutTheSlashOfTheInstance) {
  fs::path made;
  {
    ScratchFolder folder;
    made = folder.path();
    // A slash left in the name would make nested folders, and the parent would then no longer be
    // the temporary folder itself.
    EXPECT_EQ(made.parent_path(), fs::temp_directory_path());
  }
  EXPECT_FALSE(fs::exists(made));
}
INSTANTIATE_TEST_SUITE_P(Once, ParameterisedScratch, ::testing::Values(1));

TEST(RunProgram, CapturesStreamsStatusAndTheFilesLeft) {
  ScratchFolder folder;
  folder.Write("in.txt", "kept");
  // The script leaves one trace for each thing captured: the line read from standard input and the
  // variable on standard output, a word on standard error, an empty file, a folder and exit status
  // 3. The read command drops the line end, so "typed\n" comes back as "typed".
  const ProgramResult r = RunProgram(
      {"sh",
       {"-c", "read line; printf '%s|%s' \"$line\" \"$SUITE_PROBE\"; echo oops >&2; : > made; mkdir sub; exit 3"},
       folder.path(),
       "typed\n",
       {"SUITE_PROBE=second", "SUITE_PROBE=third"}});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.out, "typed|third");  // a later setting replaces an earlier one
  EXPECT_EQ(r.err, "oops\n");
  // The files are those present after the run, so in.txt, written beforehand, is among them.
  EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"in.txt", "kept"}, {"made", ""}}));
  EXPECT_EQ(r.folders, std::vector<std::string>{"sub"});
  EXPECT_GT(r.peak_kib, 0);
}

// The program's own peak, not this process's: a test process that once held
// much more memory than it holds now does not lend that peak to the child.
TEST(RunProgram, PeakMemoryIsTheProgramsOwn) {
  constexpr std::size_t kHeld = 64u << 20;
  void* held = ::mmap(nullptr, kHeld, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(held, MAP_FAILED);
  // Anonymous pages become resident only when touched, so without this write the mapping would not
  // raise this process's peak. Unmapping lowers the current size but leaves the peak.
  std::memset(held, 1, kHeld);
  ::munmap(held, kHeld);
  const ProgramResult r = RunProgram({"sh", {"-c", ":"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_GT(r.peak_kib, 0);
  // The bound is half of the held 64 MiB, 32768 KiB. A peak taken over from this process would be
  // at least 65536 KiB and fail here.
  EXPECT_LT(r.peak_kib, static_cast<long>(kHeld / 2 / 1024));
}

TEST(RunProgram, TellsASignalFromAnExitAndRefusesAMissingProgram) {
  // In the script $$ is the shell's own process number, so the shell ends itself by signal 9 and
  // no exit status exists; the field keeps its initial -1.
  const ProgramResult killed = RunProgram({"sh", {"-c", "kill -9 $$"}});
  EXPECT_EQ(killed.status, -1);
  EXPECT_EQ(killed.signal, 9);
  // The fork succeeds and only the exec fails; the child sends its errno through the pipe, and
  // Start turns that into the exception.
  EXPECT_THROW(RunProgram({"/nonexistent/program"}), std::runtime_error);
}

TEST(MemoryFileSystem, RefusesTheNthOperationAndWhatPermissionsForbid) {
  MemoryFileSystem fs;
  fs.files = {{"out/old.txt", "old"}, {"locked.txt", "locked"}};
  fs.read_only_folders = {"out"};
  fs.read_only_files = {"locked.txt"};
  // Each call of Open below counts, refused or not: a.txt is the first, b.txt the second, and the
  // later refusal of out/new.txt comes from its folder.
  fs.refuse_open = 2;
  EXPECT_GE(fs.Open("a.txt"), 0);
  EXPECT_EQ(fs.Open("b.txt"), -EACCES);  // the second open
  // Nothing new in a read-only folder; its files keep their own permissions.
  EXPECT_EQ(fs.Open("out/new.txt"), -EACCES);
  // The refusal comes before the entry is made, so no empty file is left behind.
  EXPECT_EQ(fs.files.count("out/new.txt"), 0u);
  const int old = fs.Open("out/old.txt");
  ASSERT_GE(old, 0);
  EXPECT_TRUE(fs.Append(old, "er"));
  EXPECT_FALSE(fs.Remove("out/old.txt"));
  EXPECT_EQ(fs.files.at("out/old.txt"), "older");
  // A read-only file reads, and refuses every write.
  const int locked = fs.Open("locked.txt");
  ASSERT_GE(locked, 0);
  char text[16] = {};
  // The count is the file's six bytes, not the buffer's 16; the zeros set beforehand end the
  // string for the next check.
  EXPECT_EQ(fs.Read(locked, 0, text, sizeof text), 6);
  EXPECT_EQ(std::string(text), "locked");
  EXPECT_FALSE(fs.Truncate(locked));
  EXPECT_FALSE(fs.Append(locked, "x"));
  EXPECT_EQ(fs.files.at("locked.txt"), "locked");
}

TEST(PointMapText, WritesTheRecordsKalvorReads) {
  // Without Decimals the shortest text is used, so 1e-3 appears as 0.001 and 2 without a point.
  EXPECT_EQ(PointMapText(0, 10, 0, 2.5).Add(1, 0.1, 2).Add(2, 7.25, 1e-3).Text(),
            "0 10 0 2.5\r\n1 0.1 2\r\n2 7.25 0.001\r\n0\r\n");
  // Three decimals change the plant's 2 to 2.000 but leave the rectangle's numbers alone, and the
  // custom end record replaces the "0".
  EXPECT_EQ(PointMapText(0, 100, 0, 100).Add({{3, 1.0 / 3, 2}}).Decimals(3).UnixLines().EndRecord("0 0 0").Text(),
            "0 100 0 100\n3 0.333 2.000\n0 0 0\n");
  // An empty end record adds no line at all, so the text stops after the third plant.
  EXPECT_EQ(PointMapText(0, 10, 0, 10).Add(SpreadPlants(3)).Decimals(1).EndRecord("").Text(),
            "0 10 0 10\r\n1 0.0 1.3\r\n2 3.7 7.4\r\n3 7.4 3.5\r\n");
}

}  // namespace
}  // namespace suite::support
