#include "tools/common/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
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

TEST_F(AtomicFileTest, AFolderInTheWayIsReportedAndKept) {
  fs::create_directories(Path("graph.svg"));
  EXPECT_THROW(WriteFilesAtomically(std::vector<PendingFile>{{Path("graph.svg"), "<svg/>"}}), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(Path("graph.svg")));
  EXPECT_EQ(EntriesInFolder(), 1u);
}

}  // namespace
}  // namespace kalvor::tools
