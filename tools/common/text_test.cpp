#include "tools/common/text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_folder.h"

namespace kalvor::tools {
namespace {

TEST(AsUtf8, KeepsUtf8AndReadsOtherBytesAsLatin1) {
  struct Case {
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"Fagus sylvatica \xC3\xA9t\xC3\xA9", "Fagus sylvatica \xC3\xA9t\xC3\xA9"},  // valid UTF-8 stays
      {"caf\xE9", "caf\xC3\xA9"},                                                  // Latin-1 e acute
      {"\xC3", "\xC3\x83"},                                                        // cut sequence
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                                            // overlong form
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},                                // surrogate
      {"\xF0\x9F\x8C\xB3", "\xF0\x9F\x8C\xB3"},                                    // four-byte character
  };
  for (const Case& c : cases) EXPECT_EQ(AsUtf8(c.bytes), c.utf8);
}

TEST(ReadWholeFile, NamesTheFileItCannotRead) {
  try {
    ReadWholeFile("/nonexistent-folder/graph.dat");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-folder/graph.dat"), std::string::npos);
  }
  EXPECT_THROW(ReadWholeFile("/"), std::runtime_error);
}

// A file is read whole or refused: never a part of it taken as the whole.
TEST(ReadWholeFile, ReadsUpToItsBoundAndRefusesMore) {
  const suite::support::ScratchFolder folder;
  folder.Write("ten.txt", "0123456789");
  struct Case {
    std::string path;
    std::size_t limit;
    std::string error;  // "" when read
  };
  const Case cases[] = {
      {folder.Path("ten.txt"), 10, ""},
      {folder.Path("ten.txt"), 9, ": larger than a window file may be (9 bytes): not read"},
      {"/dev/zero", 1 << 20, ": larger than a window file may be (1 MiB): not read"},  // endless
  };
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(ReadWholeFile(c.path, c.limit, "a window file"), "0123456789");
      EXPECT_EQ(c.error, "") << c.path;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.path + c.error);
    }
  }
}

TEST(SizeText, NamesTheLargestWholeUnit) {
  EXPECT_EQ(SizeText(100), "100 bytes");
  EXPECT_EQ(SizeText(std::size_t{256} << 20), "256 MiB");
  EXPECT_EQ(SizeText(1536), "1536 bytes");  // not a whole number of KiB
  EXPECT_EQ(SizeText(std::size_t{1} << 30), "1 GiB");
}

}  // namespace
}  // namespace kalvor::tools
