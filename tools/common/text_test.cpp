#include "tools/common/text.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kalvor::tools
