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

TEST(EscapeControls, ShowsControlBytesAndBrokenUtf8AsHexAndKeepsTheRest) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"oak", "oak"},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},                 // retitling the terminal
      {"red\x1b[31m oak", "red\\x1b[31m oak"},                     // recolouring it
      {std::string("a\0b\tc\r\n\x7f", 8), "a\\x00b\\x09c\\x0d\\x0a\\x7f"},
      {"\xC2\x9B" "2J", "\\xc2\\x9b2J"},                          // the C1 control CSI in UTF-8
      {"\x9B" "2J", "\\x9b2J"},                                      // and as a lone byte
      {"Fagus \xC3\xA9t\xC3\xA9 \xC2\xA0\xF0\x9F\x8C\xB3", "Fagus \xC3\xA9t\xC3\xA9 \xC2\xA0\xF0\x9F\x8C\xB3"},
      {"caf\xE9", "caf\\xe9"},                                       // Latin-1, not UTF-8
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.bytes), c.shown) << c.shown;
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
