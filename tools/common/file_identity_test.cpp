/*
 * Checks OutputOverInput on real files reached by several names, with the exact refusal where one
 * is due.
 */
#include "tools/common/file_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace kalvor::tools {
namespace {

TEST(OutputOverInput, FindsAnInputUnderEveryNameAndNamesBoth) {
  const suite::support::ScratchFolder folder;
  const std::string table = folder.Path("points.csv");
  folder.Write("points.csv", "x,y,species\n");
  folder.Write("other.csv", "x,y,species\n");
  std::filesystem::create_symlink(table, folder.Path("link.csv"));
  std::filesystem::create_hard_link(table, folder.Path("hard.csv"));
  struct Case {
    std::string output;
    bool refused;
  };
  // Contents do not count: other.csv holds the same text as the table and is still allowed, while
  // the hard link is refused although its path leads through no link.
  const Case cases[] = {
      {table, true},
      {folder.Path("./points.csv"), true},
      {folder.Path("link.csv"), true},  // a symbolic link to it
      {folder.Path("hard.csv"), true},  // another name of the same inode
      {folder.Path("other.csv"), false},
      {folder.Path("new.dat"), false},  // not there yet
  };
  // The first input and the first output do not exist, so the match is found only if the search
  // goes past both to the second of each.
  const std::vector<RoleFile> inputs = {{"the window", folder.Path("missing.txt")}, {"the table", table}};
  for (const Case& c : cases) {
    const std::vector<RoleFile> outputs = {{"--legend", folder.Path("new.txt")}, {"-o", c.output}};
    const std::string refusal = OutputOverInput(inputs, outputs);
    EXPECT_EQ(!refusal.empty(), c.refused) << c.output;
    if (c.refused) {
      EXPECT_EQ(refusal, "-o " + c.output + " is the table " + table +
                             ", which it would write over: refused, nothing was written");
    }
  }
}

}  // namespace
}  // namespace kalvor::tools
