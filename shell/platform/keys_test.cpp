#include "shell/platform/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace tesslab {
namespace {

struct KeyCase {
  std::string bytes;
  Key key;
};

// Terminal bytes in, PC key out; every sequence is complete, and the whole of
// it is consumed.
TEST(DecodeKey, TerminalSequencesGiveThePcKeys) {
  const KeyCase cases[] = {
      {"\x1bOP", ExtendedKey(key::kF1)},     {"\x1bOQ", ExtendedKey(key::kF2)},
      {"\x1bOR", ExtendedKey(key::kF3)},     {"\x1bOS", ExtendedKey(key::kF4)},
      {"\x1b[11~", ExtendedKey(key::kF1)},   {"\x1b[12~", ExtendedKey(key::kF2)},
      {"\x1b[13~", ExtendedKey(key::kF3)},   {"\x1b[14~", ExtendedKey(key::kF4)},
      {"\x1b[[A", ExtendedKey(key::kF1)},    {"\x1b[15~", ExtendedKey(key::kF5)},
      {"\x1b[21~", ExtendedKey(key::kF10)},  {"\x1b[A", ExtendedKey(key::kUp)},
      {"\x1b[B", ExtendedKey(key::kDown)},   {"\x1b[C", ExtendedKey(key::kRight)},
      {"\x1b[D", ExtendedKey(key::kLeft)},   {"\x1bOA", ExtendedKey(key::kUp)},
      {"\x1b[H", ExtendedKey(key::kHome)},   {"\x1b[1~", ExtendedKey(key::kHome)},
      {"\x1b[F", ExtendedKey(key::kEnd)},    {"\x1b[4~", ExtendedKey(key::kEnd)},
      {"\x1b[2~", ExtendedKey(key::kIns)},   {"\x1b[3~", ExtendedKey(key::kDel)},
      {"\x1b[5~", ExtendedKey(key::kPgUp)},  {"\x1b[6~", ExtendedKey(key::kPgDn)},
      {"\x1bx", ExtendedKey(key::kAltX)},    {"\x1bX", ExtendedKey(key::kAltX)},
      {"\x1b" "c", ExtendedKey(46)},         {"\x1bq", ExtendedKey(16)},
      {"a", CharKey('a')},                   {"C", CharKey('C')},
      {"\r", CharKey(key::kEnter)},          {"\n", CharKey(key::kEnter)},
      {"\x7f", CharKey(key::kBackspace)},    {"\b", CharKey(key::kBackspace)},
      {"\t", CharKey(key::kTab)},            {"\u00e9", CharKey(0x82)},
      {"\u2592", CharKey(0xB1)},
  };
  for (const KeyCase& c : cases) {
    const KeyDecoding d = DecodeKey(c.bytes, false);
    EXPECT_EQ(d.status, KeyDecoding::Status::kKey) << c.bytes;
    EXPECT_EQ(d.key, c.key) << c.bytes;
    EXPECT_EQ(d.used, c.bytes.size()) << c.bytes;
  }
}

TEST(DecodeKey, LoneEscWaitsForTheRestOfASequence) {
  EXPECT_EQ(DecodeKey("\x1b", false).status, KeyDecoding::Status::kNeedMore);
  const KeyDecoding esc = DecodeKey("\x1b", true);
  EXPECT_EQ(esc.status, KeyDecoding::Status::kKey);
  EXPECT_EQ(esc.key, CharKey(key::kEsc));
  EXPECT_EQ(esc.used, 1u);
  // Esc pressed twice: the first is a key of its own.
  const KeyDecoding twice = DecodeKey("\x1b\x1b", false);
  EXPECT_EQ(twice.key, CharKey(key::kEsc));
  EXPECT_EQ(twice.used, 1u);
}

TEST(DecodeKey, PartialSequencesAskForMore) {
  for (const char* partial : {"\x1b[", "\x1bO", "\x1b[1", "\x1b[15", "\x1b[[", "\xe2\x96"}) {
    EXPECT_EQ(DecodeKey(partial, false).status, KeyDecoding::Status::kNeedMore) << partial;
  }
  EXPECT_EQ(DecodeKey("", true).status, KeyDecoding::Status::kNeedMore);
}

TEST(DecodeKey, UnknownSequencesAreSkippedWhole) {
  struct Case {
    std::string bytes;
    std::size_t used;
  };
  const Case cases[] = {
      {"\x1b[1;5A", 6},   // Ctrl+Up
      {"\x1b[99~x", 5},   // unknown, then a key that stays
      {"\x1bOx", 3},
      {"\x1b[", 2},       // with `final`: nothing came after it
  };
  for (const Case& c : cases) {
    const KeyDecoding d = DecodeKey(c.bytes, true);
    EXPECT_EQ(d.status, KeyDecoding::Status::kSkip) << c.bytes;
    EXPECT_EQ(d.used, c.used) << c.bytes;
  }
}

// Every character the terminal sends is a key: one code page 437 lacks comes
// as itself, and bytes that are no UTF-8 character as one key that says so.
TEST(DecodeKey, EveryUtf8CharacterIsAKeyAndBrokenBytesAreOne) {
  const KeyCase cases[] = {
      {"\u0151", WideKey(U'\u0151')},          {"\u2013", WideKey(U'\u2013')},
      {"\u20ac", WideKey(U'\u20ac')},          {"\u68ee", WideKey(U'\u68ee')},
      {"\U0001F332", WideKey(U'\U0001F332')},  {"\u00df", CharKey(0xE1)},
      {"\x80", WideKey(kNotACharacter)},       // a stray continuation byte
      {"\xc0\xaf", WideKey(kNotACharacter)},   // an overlong "/"
      {"\xed\xa0\x80", WideKey(kNotACharacter)},  // a surrogate half
      {"\xe9", WideKey(kNotACharacter)},       // Latin-1, then nothing more
      {"\xf4\x90\x80\x80", WideKey(kNotACharacter)},  // beyond U+10FFFF
  };
  for (const KeyCase& c : cases) {
    const KeyDecoding d = DecodeKey(c.bytes, true);
    EXPECT_EQ(d.status, KeyDecoding::Status::kKey) << c.bytes;
    EXPECT_EQ(d.key, c.key) << c.bytes;
    EXPECT_EQ(d.used, c.bytes.size()) << c.bytes;
  }
  // A Latin-1 byte before an ASCII letter: the letter stays a key of its own.
  const KeyDecoding broken = DecodeKey("\xe9t", false);
  EXPECT_EQ(broken.key, WideKey(kNotACharacter));
  EXPECT_EQ(broken.used, 1u);
}

TEST(DecodeKey, KeysFollowingEachOtherAreTakenOneAtATime) {
  const std::string bytes = "\x1bOPq\x1b[A";
  KeyDecoding d = DecodeKey(bytes, false);
  EXPECT_EQ(d.key, ExtendedKey(key::kF1));
  d = DecodeKey(std::string_view(bytes).substr(d.used), false);
  EXPECT_EQ(d.key, CharKey('q'));
  EXPECT_EQ(d.used, 1u);
}

TEST(AltLetterScanCode, PcKeyboardRows) {
  EXPECT_EQ(AltLetterScanCode('x'), 45);
  EXPECT_EQ(AltLetterScanCode('Q'), 16);
  EXPECT_EQ(AltLetterScanCode('m'), 50);
  EXPECT_EQ(AltLetterScanCode('1'), 0);
}

}  // namespace
}  // namespace tesslab
