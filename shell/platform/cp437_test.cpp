#include "shell/platform/cp437.h"

#include <gtest/gtest.h>

namespace tesslab {
namespace {

TEST(Cp437, GlyphsOfTheShellsCharacters) {
  struct Case {
    std::uint8_t code;
    const char* shown;
  };
  const Case cases[] = {
      {0x11, "\u25C4"}, {0xDA, "\u250C"}, {0xC4, "\u2500"}, {0xBF, "\u2510"}, {0xB3, "\u2502"},
      {0xC0, "\u2514"}, {0xD9, "\u2518"}, {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xBB, "\u2557"},
      {0xBA, "\u2551"}, {0xC8, "\u255A"}, {0xBC, "\u255D"}, {0xDB, "\u2588"}, {0xDD, "\u258C"},
      {0xDE, "\u2590"}, {0xB4, "\u2524"}, {0xC3, "\u251C"}, {'A', "A"},       {0x82, "\u00E9"},
      {0xE1, "\u00DF"}, {0xFF, "\u00A0"}, {0x00, " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8(Cp437ToUnicode(c.code)), c.shown) << int(c.code);
  }
}

TEST(Cp437, EveryHighCodeComesBackFromItsGlyph) {
  for (int code = 32; code < 256; ++code) {
    if (code == 127) continue;
    const auto back = UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(code)));
    ASSERT_TRUE(back.has_value()) << code;
    EXPECT_EQ(*back, code);
  }
  EXPECT_FALSE(UnicodeToCp437(0x4E00).has_value());
}

TEST(Cp437, TextToUtf8AndBack) {
  EXPECT_EQ(Cp437ToUtf8("\xDA\xC4 Wait \xC4\xBF"), "\u250C\u2500 Wait \u2500\u2510");
  struct Case {
    std::string utf8;
    std::string shown;
  };
  const Case cases[] = {
      {"W\u00E4ldchen \u00E9t\u00E9", "W\x84ldchen \x82t\x82"},
      {"\u4E00 \U0001F332", "? ?"},         // not in the code page
      {"a\xC3", "a?"},                      // a character cut short
      {"\xE9t\xE9", "?t?"},                 // Latin-1 bytes, not UTF-8
      {"\xC0\xAF", "??"},                   // an overlong form
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.shown) << c.utf8;
  for (int code = 32; code < 256; ++code) {
    if (code == 127) continue;
    const std::string one(1, static_cast<char>(code));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(one)), one) << code;
  }
}

TEST(Cp437, CutUtf8NeverSplitsACharacter) {
  const std::string text = "ab\u00E4\u20AC";  // 1 + 1 + 2 + 3 bytes
  const std::pair<std::size_t, std::string> cases[] = {
      {0, ""},        {1, "a"},  {2, "ab"}, {3, "ab"}, {4, "ab\u00E4"},
      {5, "ab\u00E4"}, {6, "ab\u00E4"}, {7, text},   {80, text},
  };
  for (const auto& [bytes, cut] : cases) EXPECT_EQ(CutUtf8(text, bytes), cut) << bytes;
  EXPECT_EQ(CutUtf8("\xE9\xE9\xE9", 2), "\xE9\xE9");  // bytes that are no UTF-8 cut anywhere
}

}  // namespace
}  // namespace tesslab
