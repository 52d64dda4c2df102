/*
 * Checks the name functions, the in-memory file system and the real one, the last two through the
 * same calls of the FileSystem interface. The name functions and the refusals of the real system
 * run from tables of cases. The tests of the real system share a fixture that gives each of them
 * its own scratch folder, and they count its entries to show that a write left nothing extra
 * behind. Reasons for a refusal are compared word for word, so a change of wording in the write
 * path shows up here.
 */
#include "shell/platform/file_system.h"
#include "shell/platform/memory_file_system.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/scratch_folder.h"

namespace tesslab {
namespace {

TEST(NormalName, RelativeNamesBelongToTheFolder) {
  struct Case {
    std::string name;
    std::string normal;
    std::string folderOf;
  };
  // FolderOf gets the name as given, not the normal one: "out/../map.dat" keeps "out/.." as its
  // folder although its normal name lies directly in /data. The empty name stands for the folder
  // itself, and ".." from /data ends at the root, whose slash must survive the trimming.
  const Case cases[] = {
      {"map.dat", "/data/map.dat", "."},
      {"./map.dat", "/data/map.dat", "."},
      {"out/../map.dat", "/data/map.dat", "out/.."},
      {"out/report.txt", "/data/out/report.txt", "out"},
      {"out/", "/data/out", "."},
      {"/tmp//x.dat", "/tmp/x.dat", "/tmp"},
      {"/x.dat", "/x.dat", "/"},
      {"..", "/", "."},
      {"", "/data", "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalName("/data", c.name), c.normal) << c.name;
    EXPECT_EQ(FolderOf(c.name), c.folderOf) << c.name;
  }
}

TEST(MemoryFileSystem, FilesFoldersAndRefusals) {
  MemoryFileSystem files("/data");
  files.AddFile("map.dat", "0 1 0 1\n");
  // No folder is added by itself; the file's path alone makes /programs a folder for the looks and
  // refusals below.
  files.AddFile("/programs/kalvor", "", {.executable = true});
  files.AddFile("locked.txt", "x", {.readable = false, .writable = false});
  files.RefuseWrites("full.txt");

  // One file under every name that leads to it.
  const auto map = files.Look("map.dat");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->kind, FileInfo::Kind::kFile);
  // Seven characters and the newline.
  EXPECT_EQ(map->size, 8u);
  EXPECT_TRUE(map->SameFile(*files.Look("./out/../map.dat")));
  EXPECT_TRUE(map->SameFile(*files.Look("/data/map.dat")));
  EXPECT_FALSE(map->SameFile(*files.Look("locked.txt")));
  EXPECT_EQ(files.Look("/programs")->kind, FileInfo::Kind::kFolder);
  EXPECT_TRUE(files.Look("/programs/kalvor")->executable);
  EXPECT_FALSE(files.Look("missing.dat"));

  EXPECT_TRUE(files.CanOpen("map.dat", Access::kReadWrite));
  EXPECT_TRUE(files.CanOpen(".", Access::kRead));
  // As with POSIX open, a folder opens for reading but not for writing.
  EXPECT_FALSE(files.CanOpen(".", Access::kReadWrite));
  EXPECT_FALSE(files.CanOpen("locked.txt", Access::kRead));
  EXPECT_EQ(files.Read("map.dat", 3), "0 1");
  EXPECT_FALSE(files.Read("locked.txt", 100));
  EXPECT_FALSE(files.Read("/programs", 100));

  EXPECT_TRUE(files.Write("new.txt", "new"));
  EXPECT_EQ(files.Content("new.txt"), "new");
  EXPECT_TRUE(files.Write("map.dat", "replaced"));
  EXPECT_EQ(files.Content("map.dat"), "replaced");
  EXPECT_FALSE(files.Write("full.txt", "x"));
  EXPECT_FALSE(files.Write("locked.txt", "x"));
  EXPECT_FALSE(files.Write("/programs", "x"));
  EXPECT_FALSE(files.Write("nofolder/x.txt", "x"));
  // Here a file stands where a folder is needed, while in the line before the folder does not
  // exist.
  EXPECT_FALSE(files.Write("map.dat/x.txt", "x"));
  // A refused write must not create the file either.
  EXPECT_FALSE(files.Look("full.txt"));
  EXPECT_EQ(files.Content("locked.txt"), "x");
  // The record holds attempts, not successes: two writes went through and five were refused, all
  // listed in call order under their normal names.
  EXPECT_EQ(files.Written(),
            (std::vector<std::string>{"/data/new.txt", "/data/map.dat", "/data/full.txt",
                                      "/data/locked.txt", "/programs", "/data/nofolder/x.txt",
                                      "/data/map.dat/x.txt"}));
}

// The real file system in a scratch folder, by full names (the tests never
// change the current folder).
class PosixFileSystemTest : public ::testing::Test {
 protected:
  std::string In(const std::string& name) const { return scratch_.Path(name); }
  // Counts only the direct entries, a link as one and the contents of subfolders not at all; "."
  // and ".." are skipped by the iterator.
  std::size_t Entries() const {
    const std::filesystem::directory_iterator all(scratch_.path());
    return static_cast<std::size_t>(std::distance(begin(all), end(all)));
  }

  suite::support::ScratchFolder scratch_;
  // Must stay declared after scratch_, since members are initialised in the order of declaration
  // and this one reads the scratch folder's path.
  const std::string folder_ = scratch_.path().string();
  PosixFileSystem files;
};

TEST_F(PosixFileSystemTest, WritesReadsAndLooks) {
  ASSERT_TRUE(files.Write(In("a.txt"), "first, and longer\r\n"));
  // The second text is shorter (8 bytes after 19), so a write that only overlaid the old content
  // would leave a tail for the next read to show.
  ASSERT_TRUE(files.Write(In("a.txt"), "second\r\n"));  // the whole content replaced
  EXPECT_EQ(files.Read(In("a.txt"), 1000), "second\r\n");
  EXPECT_EQ(files.Read(In("a.txt"), 3), "sec");
  const auto info = files.Look(In("a.txt"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->kind, FileInfo::Kind::kFile);
  EXPECT_EQ(info->size, 8u);
  EXPECT_FALSE(info->executable);
  // A different spelling of the path leads to the same device and inode.
  EXPECT_TRUE(info->SameFile(*files.Look(folder_ + "/./a.txt")));
  EXPECT_TRUE(files.CanOpen(In("a.txt"), Access::kReadWrite));
  EXPECT_EQ(files.Look(folder_)->kind, FileInfo::Kind::kFolder);
  EXPECT_TRUE(files.CanOpen(folder_, Access::kRead));
  EXPECT_FALSE(files.CanOpen(folder_, Access::kReadWrite));
  EXPECT_FALSE(files.Read(folder_, 1000));
  EXPECT_FALSE(files.Look(In("missing")));
  EXPECT_FALSE(files.CanOpen(In("missing"), Access::kRead));
  EXPECT_FALSE(files.CanOpen("", Access::kRead));
  ASSERT_EQ(mkfifo(In("fifo").c_str(), 0600), 0);
  EXPECT_EQ(files.Look(In("fifo"))->kind, FileInfo::Kind::kOther);
  EXPECT_FALSE(files.Read(In("fifo"), 1000));  // never waits for a writer
  scratch_.Write("run.sh", "#!/bin/sh\n");
  std::filesystem::permissions(In("run.sh"), std::filesystem::perms::owner_all);
  EXPECT_TRUE(files.Look(In("run.sh"))->executable);
}

// Every refusal leaves the folder as it was: the old file, no temporary.
TEST_F(PosixFileSystemTest, WhatIsNoFileIsRefusedUnopenedAndNothingIsLeft) {
  // One entry for each kind of thing a name can be. The links matter because the reason tells "is
  // a folder" for the name itself from "leads to a folder" for a link to one.
  scratch_.Write("plain", "old\r\n");
  std::filesystem::create_directory(In("folder"));
  ASSERT_EQ(mkfifo(In("fifo").c_str(), 0600), 0);  // opened, it would wait for a reader
  std::filesystem::create_symlink("/dev/full", In("to-device"));
  std::filesystem::create_symlink(In("folder"), In("to-folder"));
  std::filesystem::create_symlink(In("nowhere"), In("dangling"));
  struct Case {
    std::string name;
    std::string why;
  };
  const Case cases[] = {
      {In("folder"), "is a folder, not a file"},
      {In("fifo"), "is a FIFO (named pipe), not a file"},
      {"/dev/null", "is a character device, not a file"},
      {In("to-device"), "leads to a character device, not to a file"},
      {In("to-folder"), "leads to a folder, not to a file"},
      {In("dangling"), "is a symbolic link that leads nowhere"},
      {In("plain/inside"), "cannot be written: not a directory"},
      {In("missing/file"), "cannot be written: no such file or directory"},
      {"", "cannot be written: no such file or directory"},
  };
  // Taken once the six entries are set up and before the first refused write, so a temporary left
  // by any case raises the count at the end.
  const std::size_t entries = Entries();
  for (const Case& c : cases) {
    const WriteOutcome outcome = files.Write(c.name, "new\r\n");
    EXPECT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.why, c.why) << c.name;
  }
  EXPECT_EQ(Entries(), entries);
  EXPECT_EQ(scratch_.Read("plain"), "old\r\n");
  // Were the FIFO replaced by a new regular file under its name, the number of entries would stay
  // the same; only its kind shows that it survived.
  EXPECT_EQ(files.Look(In("fifo"))->kind, FileInfo::Kind::kOther);
}

TEST_F(PosixFileSystemTest, AFullDiskKeepsTheOldFile) {
  scratch_.Write("SAMP.ST$", "old\r\n");
  // The largest file this process may write, as a disk with 4 bytes free.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered; the hard one stays, so the old value can be put back without
  // privileges. The new content has 22 bytes and cannot fit into 4.
  small.rlim_cur = 4;
  // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write fails with EFBIG instead, and that is the reason expected below.
  struct sigaction ignore {};
  struct sigaction savedAction {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &savedAction);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const WriteOutcome outcome = files.Write(In("SAMP.ST$"), "a longer new content\r\n");
  // Both are restored before the first expectation, because the limit holds for the whole process
  // and would also cut off other files it writes.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &savedAction, nullptr);
  EXPECT_FALSE(outcome);
  EXPECT_EQ(outcome.why, "cannot be written: file too large");
  EXPECT_EQ(scratch_.Read("SAMP.ST$"), "old\r\n");
  EXPECT_EQ(Entries(), 1u) << "no temporary may be left";
}

TEST_F(PosixFileSystemTest, AReplacedFileKeepsItsModeAndALinkToItStays) {
  scratch_.Write("params.txt", "old\r\n");
  std::filesystem::permissions(In("params.txt"), std::filesystem::perms(0640));
  // The write below goes to the link's name, so the link must be followed: the target gets the
  // content and the link remains a link.
  std::filesystem::create_symlink(In("params.txt"), In("SAMP.ST$"));
  ASSERT_TRUE(files.Write(In("SAMP.ST$"), "new\r\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(In("SAMP.ST$")));
  EXPECT_EQ(scratch_.Read("params.txt"), "new\r\n");
  struct stat st {};
  ASSERT_EQ(stat(In("params.txt").c_str(), &st), 0);
  // The mask leaves out the file type bits and compares the permissions, which a newly created
  // file in the old one's place would not have by itself.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The file and its link, with no temporary beside them.
  EXPECT_EQ(Entries(), 2u);
  // A file its user may not write is refused (the superuser may write any).
  std::filesystem::permissions(In("params.txt"), std::filesystem::perms(0444));
  if (geteuid() != 0) {
    // The reason is that of the target, reached through the link, whose mode has just lost its
    // write permission.
    EXPECT_EQ(files.Write(In("SAMP.ST$"), "x").why, "is read-only");
    EXPECT_EQ(scratch_.Read("params.txt"), "new\r\n");
  }
}

}  // namespace
}  // namespace tesslab
