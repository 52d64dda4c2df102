/*
 * Feeds small maps, written out as strings, to CheckPointMap and compares the findings and the
 * counts with expected ones. Check wraps the text in a stream, and Findings flattens the result
 * into one string, so a single comparison pins the line, the wording and the order of the findings
 * together. The last tests are about size instead: they pass endless or very long input and bound
 * what is consumed.
 */
#include "tools/import/map_check.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/common/endless_input_test_support.h"
#include "tools/common/text.h"

namespace kalvor::importer {
namespace {

MapCheck Check(const std::string& map) {
  std::istringstream in(map);
  return CheckPointMap(in);
}

// An empty result means that there were no findings. Rows keep the order in which the check
// produced them, and a finding about the whole map begins with "0: ".
std::string Findings(const MapCheck& check) {
  std::string out;
  for (const MapFinding& f : check.findings) out += std::to_string(f.line) + ": " + f.message + "\n";
  return out;
}

// Each layout holds the same two plants of two species. In the last one, 2*1 stands for two values
// of 1, so its record is species 1 at 1, 1; the record after it is species 2 at 1.5, 2.
TEST(CheckPointMap, FindsNothingInASoundMapInAnyLayoutKalvorReads) {
  const std::string maps[] = {
      "0 10 0 10\r\n1 1 1\r\n2 2 2\r\n0\r\n",
      "0 10 0 10\n1 1 1\n2 2 2\n",                // no end record: the end of the file ends the list
      "0,10\n0,10\n1 1\n1\n2,2,2\n\n0\n",          // values spread over lines, commas
      "0 10 0 10\n1 1 1 junk after the third value\n2 2 2\n0 5 5\n",
      "0 10 0 10\n1 1 1\n2 2 2\n0\n\x1a" "anything after a Ctrl-Z",
      "0 10 0 10\n2*1 1\n16#2 1.5D0 2\n0\n",       // repeat counts, D exponents, based integers
  };
  for (const std::string& map : maps) {
    const MapCheck check = Check(map);
    EXPECT_EQ(Findings(check), "") << map;
    EXPECT_EQ(check.plants, 2) << map;
    EXPECT_EQ(check.species, 2) << map;
  }
}

TEST(CheckPointMap, SaysWhereAndWhyTheListOfPlantsEndsEarly) {
  struct Case {
    std::string map;
    int plants;
    std::string findings;
  };
  const Case cases[] = {
      {"0 10 0 10\n1 1 1\n2 NA 5.5\n1 3 3\n0\n", 1,
       "3: the list of plants ends early, at the record \"2 NA 5.5\": x is not a number (error 6102): kalvor takes "
       "the 1 plant before it and ignores the rest of the file\n"},
      {"0 10 0 10\n1 1 1\n200 2 2\n", 1,
       "3: the list of plants ends early, at the record \"200 2 2\": the species id is not a whole number from -128 "
       "to 127 (kalvor holds species ids in 8 bits) (error 6100): kalvor takes the 1 plant before it and ignores "
       "the rest of the file\n"},
      {"0 10 0 10\n1 1 1\n2 2\n5E40\n", 1,
       "4: the list of plants ends early, at the record \"2 2 5E40\": y lies beyond the range of single precision "
       "(error 6104): kalvor takes the 1 plant before it and ignores the rest of the file\n"},
      {"0 10 0 10\n1 1 1\n1.5 2 2\n", 1,
       "3: the list of plants ends early, at the record \"1.5 2 2\": the species id is not a whole number (error "
       "6101): kalvor takes the 1 plant before it and ignores the rest of the file\n"},
      {"0 10 0 10\n1 1 1\n2 2\n", 1,
       "3: the file ends within the record \"2 2\", which has 2 of its 3 values: kalvor takes the 1 plant before "
       "it\n"},
      {"0 10 0 10\n1 1 1\n0\n\n2 2 2\n", 1,
       "3: the record 0 ends the list of plants, but line 5 and the lines after it hold more, which kalvor "
       "ignores\n"},
      {"0 10 0 10\n1 1 1\n0 0 0\n2 2 2\n", 1,
       "3: the record 0 ends the list of plants, but line 4 and the lines after it hold more, which kalvor "
       "ignores\n"},
      {"0 10 0 10\n1 1 1\n101 2 2\n", 1,
       "3: the species id 101 of the record \"101 2 2\" is not from 1 to 100: kalvor stops with \" ID.VALUE OF "
       "SPECIES EXCEEDS LIMIT\"\n"},
      {"0 10 0 10\n1 1 1\n-1 2 2\n", 1,
       "3: the species id -1 of the record \"-1 2 2\" is not from 1 to 100: kalvor stops with \" ID.VALUE OF "
       "SPECIES EXCEEDS LIMIT\"\n"},
      {"0 10 0 \x1b[2J\n", 0,
       "1: the rectangle \"0 10 0 \\x1b[2J\" cannot be read: YMAX is not a number (error 6102): kalvor stops with "
       "run-time error F6102\n"},
      {"0 10\n", 0,
       "1: the file ends before the rectangle's four values XMIN XMAX YMIN YMAX: kalvor stops with run-time error "
       "F6501\n"},
      {"", 0,
       "0: the file ends before the rectangle's four values XMIN XMAX YMIN YMAX: kalvor stops with run-time error "
       "F6501\n"},
  };
  for (const Case& c : cases) {
    const MapCheck check = Check(c.map);
    EXPECT_EQ(Findings(check), c.findings) << c.map;
    EXPECT_EQ(check.plants, c.plants) << c.map;
  }
}

TEST(CheckPointMap, FindsPlantsOutsideOrOnOneSpotGapsInTheIdsAndMovedCoordinates) {
  const MapCheck check = Check(
      "0 10 0 10\n"
      "1 1 1\n"
      "3 2 2\n"
      "1 1 1\n"       // on the plant of line 2
      "1 11 5\n"      // outside
      "3 5 -0.5\n"    // outside
      "3 9 9\n"
      "5 3 3\n"       // species 5 of 3 different ids
      "0\n");
  // Findings come by kind and not by line: each kind gives one finding, at the first line
  // concerned, and the one about the whole map stands last.
  EXPECT_EQ(Findings(check),
            "4: 1 plant stands at the position of an earlier plant: line 4 (as 2)\n"
            "5: 2 plants lie outside the rectangle: lines 5, 6\n"
            "0: the species ids are not 1 to 3 without gaps: kalvor counts 3 different ids and takes its species "
            "as 1 to 3; unused: 2; left out of its species tables: 5 (1 plant)\n");
  EXPECT_EQ(check.plants, 7);
  EXPECT_EQ(check.species, 3);

  // Floats near 5.4 million are 0.5 apart, so 5412317.80 becomes 5412318, a move of 0.2. The x of
  // the same plant moves by about 0.014. Both exceed a millionth of the side of 100, which is
  // 0.0001, hence 2 coordinates.
  const MapCheck utm = Check("512300 512400 5412300 5412400\r\n1 512303.92 5412317.80\r\n2 512350 5412350\r\n0\r\n");
  EXPECT_EQ(Findings(utm),
            "2: single precision moves 2 coordinates by more than a millionth of the rectangle's shorter side, by up "
            "to 0.2 (y 5412317.8 is held as 5412318): import the table with kalvor-import, which shifts the map to "
            "the rectangle's corner\n");
}

TEST(CheckPointMap, StopsAtKalvorsLimitOfPlants) {
  std::string map = "0 1 0 1\n";
  for (int i = 0; i < 15000; ++i) map += "1 0.5 0.5\n";
  const MapCheck check = Check(map);
  ASSERT_FALSE(check.findings.empty());
  EXPECT_EQ(check.findings.back().line, 15001);
  EXPECT_NE(check.findings.back().message.find("NO. OF INDIVIDUALS EXCEEDS LIMIT"), std::string::npos);
}

TEST(CheckPointMap, StopsOnAnEndlessInputAfterABoundedRead) {
  // None of these patterns holds a line end, so the limit on the line must stop the reading. The
  // blanks of the third are single ones, which do not shrink when runs are taken as one.
  for (const std::string& pattern : {std::string(1, '\0'), std::string("1"), std::string("0 1 0 1 ")}) {
    tools::EndlessStream in(pattern);
    const MapCheck check = CheckPointMap(in);
    ASSERT_EQ(check.findings.size(), 1u) << pattern;
    EXPECT_NE(check.findings[0].message.find("a line longer than 64 KiB"), std::string::npos)
        << check.findings[0].message;
    EXPECT_LE(in.consumed(), 2 * kMaxCheckedLine + 8192) << pattern;
  }
}

TEST(CheckPointMap, StopsOnEndlessBlankLinesAfterItsBound) {
  // Every line here is short, so the limit on a line cannot stop the reading; only the limit on
  // the whole input does.
  tools::EndlessStream in("\r\n");
  const MapCheck check = CheckPointMap(in);
  ASSERT_EQ(check.findings.size(), 1u);
  EXPECT_EQ(check.findings[0].message,
            "more than 64 MiB read: not checked further (is this a point map? kalvor takes at most 14999 plants)");
  EXPECT_LE(in.consumed(), kMaxCheckedBytes + 8192);
}

TEST(CheckPointMap, ReadsAnEndlessLineInBoundedMemoryAndSaysSo) {
  // The 2 MiB of blanks exceed the 64 KiB limit many times over, yet the record is read, because a
  // run counts as one blank. The zero bytes below are no blanks and end the check with a finding.
  const MapCheck blanks = Check("0 1 0 1\n1 " + std::string(1 << 21, ' ') + "0.5 0.5\n0\n");
  EXPECT_EQ(Findings(blanks), "") << "runs of blanks cost nothing";
  const MapCheck zeros = Check(std::string(1 << 20, '\0'));
  ASSERT_EQ(zeros.findings.size(), 1u);
  EXPECT_NE(zeros.findings[0].message.find("is this a point map?"), std::string::npos);
}

}  // namespace
}  // namespace kalvor::importer
