#include "tools/common/atomic_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tools/common/text.h"

namespace kalvor::tools {
namespace {

namespace fs = std::filesystem;
using suite::support::ScratchFolder;

class AtomicFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  void Write(const std::string& name, const std::string& text) const { scratch_.Write(name, text); }
  std::size_t EntriesInFolder() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }
  ScratchFolder scratch_;
  const fs::path& folder_ = scratch_.path();
};

TEST_F(AtomicFileTest, WritesNewFilesAndReplacesOldOnesLeavingNoTemporary) {
  WriteFilesAtomically(std::vector<PendingFile>{{Path("old.dat"), "old contents that are longer\r\n"}});
  WriteFilesAtomically(std::vector<PendingFile>{{Path("old.dat"), "new\r\n"}, {Path("fresh.txt"), ""}});
  EXPECT_EQ(ReadWholeFile(Path("old.dat")), "new\r\n");
  EXPECT_EQ(ReadWholeFile(Path("fresh.txt")), "");
  EXPECT_EQ(EntriesInFolder(), 2u);
}

TEST_F(AtomicFileTest, AFailingFileLeavesEveryDestinationAsItWas) {
  WriteFilesAtomically(std::vector<PendingFile>{{Path("map.dat"), "the old map\r\n"}});
  const std::vector<PendingFile> files = {{Path("map.dat"), "half a new map"},
                                          {Path("missing-folder/species.txt"), "legend"}};
  try {
    WriteFilesAtomically(files);
    FAIL() << "writing into a missing folder must fail";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing-folder/species.txt"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadWholeFile(Path("map.dat")), "the old map\r\n");
  EXPECT_EQ(EntriesInFolder(), 1u) << "no temporary may be left behind";
}

// What is not a file is refused before anything is written: not even the
// other files of the same call, nor a temporary.
TEST_F(AtomicFileTest, RefusesWhatIsNoFileWritingNothing) {
  Write("kept.dat", "old\r\n");
  fs::create_directories(Path("graph.svg"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  fs::create_symlink(Path("graph.svg"), Path("to-folder"));
  fs::create_symlink(Path("nowhere"), Path("dangling"));
  fs::create_symlink("/dev/null", Path("to-device"));
  struct Case {
    std::string path;
    std::string says;
  };
  const Case cases[] = {
      {Path("graph.svg"), "it is a folder, not a file"},
      {Path("pipe"), "it is a FIFO (named pipe), not a file"},
      {"/dev/full", "it is a character device, not a file"},
      {"/dev/null", "it is a character device, not a file"},
      {Path("to-folder"), "it is a symbolic link to a folder, not to a file"},
      {Path("to-device"), "it is a symbolic link to a character device, not to a file"},
      {Path("dangling"), "it is a symbolic link that leads nowhere (No such file or directory)"},
  };
  for (const Case& c : cases) {
    try {
      WriteFilesAtomically(std::vector<PendingFile>{{Path("kept.dat"), "new\r\n"}, {c.path, "x"}});
      ADD_FAILURE() << "written: " << c.path;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write " + c.path + ": " + c.says + "; nothing was written");
    }
    EXPECT_EQ(ReadWholeFile(Path("kept.dat")), "old\r\n") << c.path;
  }
  EXPECT_TRUE(fs::is_directory(Path("graph.svg")));
  EXPECT_TRUE(fs::is_fifo(Path("pipe")));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_EQ(EntriesInFolder(), 6u) << "no temporary may be left behind";
}

TEST_F(AtomicFileTest, ASymbolicLinkIsFollowedAndStaysALink) {
  fs::create_directories(Path("results"));
  Write("results/graph.svg", "old");
  fs::create_symlink("results/graph.svg", Path("latest.svg"));
  WriteFilesAtomically(std::vector<PendingFile>{{Path("latest.svg"), "new"}});
  EXPECT_TRUE(fs::is_symlink(Path("latest.svg")));
  EXPECT_EQ(fs::read_symlink(Path("latest.svg")), "results/graph.svg");
  EXPECT_EQ(ReadWholeFile(Path("results/graph.svg")), "new");
  EXPECT_EQ(EntriesInFolder(), 2u);
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("results")), fs::directory_iterator()), 1)
      << "the temporary was made beside the file the link names";
}

TEST_F(AtomicFileTest, AReplacedFileKeepsItsPermissionsAndOtherHardLinksKeepTheOldContents) {
  for (const mode_t mode : {0600, 0640, 0755}) {
    Write("map.dat", "old");
    ASSERT_EQ(chmod(Path("map.dat").c_str(), mode), 0);
    WriteFilesAtomically(std::vector<PendingFile>{{Path("map.dat"), "new"}});
    struct stat st {};
    ASSERT_EQ(stat(Path("map.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
  Write("a.dat", "old");
  fs::create_hard_link(Path("a.dat"), Path("b.dat"));
  WriteFilesAtomically(std::vector<PendingFile>{{Path("a.dat"), "new"}});
  EXPECT_EQ(ReadWholeFile(Path("a.dat")), "new");
  EXPECT_EQ(ReadWholeFile(Path("b.dat")), "old");
}

TEST_F(AtomicFileTest, SpecialPermissionBitsAreKeptAndABrokenHardLinkIsSaid) {
  for (const mode_t mode : {04755, 02750, 01644, 06711}) {
    Write("run.sh", "old");
    ASSERT_EQ(chmod(Path("run.sh").c_str(), mode), 0);
    EXPECT_EQ(WriteFilesAtomically(std::vector<PendingFile>{{Path("run.sh"), "new"}}), std::vector<std::string>{});
    struct stat st {};
    ASSERT_EQ(stat(Path("run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
  }
  Write("a.dat", "old");
  fs::create_hard_link(Path("a.dat"), Path("b.dat"));
  EXPECT_EQ(WriteFilesAtomically(std::vector<PendingFile>{{Path("a.dat"), "new"}, {Path("c.dat"), "new"}}),
            std::vector<std::string>{Path("a.dat") + " was one of 2 names (hard links) of one file: it now names the "
                                                     "new file, the others keep the old contents"});
}

TEST_F(AtomicFileTest, AFileReadOnlyToTheUserIsRefusedAsKalvorRefusesIt) {
  if (geteuid() == 0) GTEST_SKIP() << "every file is writable to root, for kalvor too";
  Write("map.dat", "old");
  ASSERT_EQ(chmod(Path("map.dat").c_str(), 0444), 0);
  try {
    WriteFilesAtomically(std::vector<PendingFile>{{Path("new.dat"), "new"}, {Path("map.dat"), "new"}});
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot write " + Path("map.dat") + ": it is read-only to you (Permission denied); nothing was written");
  }
  EXPECT_EQ(ReadWholeFile(Path("map.dat")), "old");
  EXPECT_FALSE(fs::exists(Path("new.dat")));
}

// A run killed after writing its temporaries leaves them; the next run on
// the machine removes those whose process is gone, and no other.
TEST_F(AtomicFileTest, TemporariesOfAKilledRunAreRemovedByTheNext) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  for (const char* c = host; *c != '\0'; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '.' && *c != '_') GTEST_SKIP() << "host name " << host;
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string stem = std::string(".map.dat.tmp-") + host + "-";
  const std::string killed = stem + std::to_string(gone) + "-0";
  const std::string running = stem + std::to_string(getppid()) + "-1";  // a live process
  const std::string elsewhere = ".map.dat.tmp-another-host-" + std::to_string(gone) + "-0";
  const std::string other_file = ".legend.txt.tmp-" + std::string(host) + "-" + std::to_string(gone) + "-0";
  for (const std::string& name : {killed, running, elsewhere, other_file}) Write(name, "half");
  WriteFilesAtomically(std::vector<PendingFile>{{Path("map.dat"), "new"}});
  EXPECT_FALSE(fs::exists(Path(killed)));
  for (const std::string& name : {running, elsewhere, other_file}) EXPECT_TRUE(fs::exists(Path(name))) << name;
}

// While another run renames its set into a folder, this run waits with its
// temporaries complete, so that the two sets never mix.
TEST_F(AtomicFileTest, TheRenamesWaitForTheFolderLockOfAnotherRun) {
  Write("map.dat", "old");
  const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(flock(folder, LOCK_EX), 0);
  std::thread run([&] { WriteFilesAtomically(std::vector<PendingFile>{{Path("map.dat"), "new"}, {Path("legend.txt"), "new"}}); });
  // Both temporaries are written before the lock is asked for.
  while (EntriesInFolder() < 3) std::this_thread::yield();
  EXPECT_EQ(ReadWholeFile(Path("map.dat")), "old");
  EXPECT_FALSE(fs::exists(Path("legend.txt")));
  ASSERT_EQ(flock(folder, LOCK_UN), 0);
  run.join();
  close(folder);
  EXPECT_EQ(ReadWholeFile(Path("map.dat")), "new");
  EXPECT_EQ(ReadWholeFile(Path("legend.txt")), "new");
  EXPECT_EQ(EntriesInFolder(), 2u);
}

TEST_F(AtomicFileTest, TwoNamesOfOneFileAreRefused) {
  Write("graph.svg", "old");
  fs::create_symlink("graph.svg", Path("link.svg"));
  const std::vector<std::vector<PendingFile>> cases = {
      {{Path("graph.svg"), "a"}, {Path("link.svg"), "b"}},
      {{Path("new.svg"), "a"}, {folder_.string() + "/./new.svg", "b"}},
  };
  for (const auto& files : cases) {
    EXPECT_THROW(WriteFilesAtomically(files), std::runtime_error) << files[1].path;
  }
  EXPECT_EQ(ReadWholeFile(Path("graph.svg")), "old");
  EXPECT_FALSE(fs::exists(Path("new.svg")));
}

}  // namespace
}  // namespace kalvor::tools
