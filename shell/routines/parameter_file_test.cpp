#include "shell/routines/parameter_file.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "shell/platform/memory_file_system.h"

namespace tesslab {
namespace {

TEST(FormatNumbers, ShortestFormsReadBackExactly) {
  const double doubles[] = {0.1, 1.0, 1.5, 0.30000000000000004, 1e-300, 5e-324,
                            std::numeric_limits<double>::max(), 123456789.125, -0.0, 2.5e10};
  for (double value : doubles) {
    const std::string text = FormatDouble(value);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(std::signbit(back), std::signbit(value)) << text;
    EXPECT_EQ(back, value) << text;
  }
  const float singles[] = {0.1f, 3.0f, 0.5f, 1e-45f, std::numeric_limits<float>::max(),
                           16777217.0f, 0.3f, 9.999999e-5f};
  for (float value : singles) {
    const std::string text = FormatSingle(value);
    float back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, value) << text;
  }
  EXPECT_EQ(FormatSingle(static_cast<float>(0.1)), "0.1");
  EXPECT_EQ(FormatDouble(0.1), "0.1");
  EXPECT_EQ(FormatSingle(static_cast<float>(2.05)), "2.05");
}

RunParameters Sample() {
  RunParameters p;
  p.ia = 0;
  p.iord = 1;
  p.init = 12345;
  p.r = 0.5;
  p.sm = 2.5;
  p.cr = 0.25;
  p.ifsub = 1;
  p.title = "Amacrine cells, actual map";
  p.fnin = "amacrine.dat";
  p.fnrank = "rank.dat";
  p.fngraph = "graph.dat";
  p.fntype = "report.txt";
  return p;
}

TEST(FormatParameterFile, SevenLinesEndedByCrLf) {
  EXPECT_EQ(FormatParameterFile(Sample()),
            "0 1 12345 0.5 2.5 0.25\r\n"
            "1\r\n"
            "Amacrine cells, actual map\r\n"
            "amacrine.dat\r\n"
            "rank.dat\r\n"
            "graph.dat\r\n"
            "report.txt\r\n");
  RunParameters p = Sample();
  p.r = 0.1;
  p.sm = 0.1f;
  p.cr = 1e-5f;
  EXPECT_EQ(FormatParameterFile(p).substr(0, 24), "0 1 12345 0.1 0.1 1e-05\r");
  // The title in UTF-8, cut to 80 bytes where no character is split.
  const auto titleLine = [](const RunParameters& q) {
    const std::string text = FormatParameterFile(q);
    const std::size_t start = text.find("\r\n", text.find("\r\n") + 2) + 2;
    return text.substr(start, text.find("\r\n", start) - start);
  };
  p.title = std::string(79, 'T') + "\u00E4x";
  EXPECT_EQ(titleLine(p), std::string(79, 'T'));
  p.title = std::string(78, 'T') + "\u00E4x";
  EXPECT_EQ(titleLine(p), std::string(78, 'T') + "\u00E4");
}

TEST(ParseParameterFile, ReadsBackWhatIsWritten) {
  const RunParameters p = Sample();
  EXPECT_EQ(ParseParameterFile(FormatParameterFile(p)), p);
}

TEST(ParseParameterFile, FreeFormRecords) {
  // Commas, a D exponent, record 1 over two lines, LF line ends, blanks
  // around a name, a title longer than 80 characters.
  const std::string text = "2, 0,99\n  1.5D0 4.0\t0.5\n0\n" + std::string(85, 'T') +
                           "\n  map.dat   \nr\ng\nt\nignored\n";
  const auto p = ParseParameterFile(text);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->ia, 2);
  EXPECT_EQ(p->iord, 0);
  EXPECT_EQ(p->init, 99);
  EXPECT_EQ(p->r, 1.5);
  EXPECT_EQ(p->sm, 4.0f);
  EXPECT_EQ(p->cr, 0.5f);
  EXPECT_EQ(p->ifsub, 0);
  EXPECT_EQ(p->title, std::string(80, 'T'));
  EXPECT_EQ(p->fnin, "map.dat");
  EXPECT_EQ(p->fntype, "t");
}

// Whatever another program left in the text lines, the dialog gets valid
// UTF-8 within the byte limits, cut at a character boundary, and a note of
// every change.
TEST(ParseParameterFile, TextsComeBackAsUtf8WithinTheirLimits) {
  struct Case {
    std::string title;
    std::string fnin;
    std::string readTitle;
    std::string readFnin;
    std::vector<std::string> notes;
  };
  const std::string x79(79, 'x');
  const std::string cut = "TITLE: cut to its 80 bytes at a character boundary";
  const Case cases[] = {
      {"Erd\u0151 \u2013 B\u00fckk", "t\u00e9r.dat", "Erd\u0151 \u2013 B\u00fckk", "t\u00e9r.dat", {}},
      {x79 + "\u0151\u0151", "m", x79, "m", {cut}},
      {x79 + "\u2013", "m", x79, "m", {cut}},
      {"Wald\x84 " + std::string(80, ' '), "m", "Wald\u00e4", "m",
       {"TITLE: no UTF-8 in SAMP.ST$; read as the PC's code page 437"}},
      {"t", std::string(59, 'm') + "\u00e9", "t", std::string(59, 'm'),
       {"FNIN: cut to its 60 bytes at a character boundary"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> notes;
    const auto p = ParseParameterFile("0 1 7 1 2 1\r\n1\r\n" + c.title + "\r\n" + c.fnin +
                                          "\r\nr\r\ng\r\nt\r\n",
                                      &notes);
    ASSERT_TRUE(p.has_value()) << c.title;
    EXPECT_EQ(p->title, c.readTitle);
    EXPECT_EQ(p->fnin, c.readFnin);
    EXPECT_EQ(notes, c.notes) << c.title;
  }
}

TEST(ParseParameterFile, SinglesAreReadAsSinglesNotThroughADouble) {
  // Just above the midpoint of two singles: read as a double it becomes the
  // midpoint itself, which rounds down to 1; read as a single it rounds up.
  const auto p = ParseParameterFile("0 1 7 0.5 1.00000005960464477539063 0.1\n1\nt\na\nb\nc\nd\n");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->sm, std::nextafter(1.0f, 2.0f));
  EXPECT_EQ(FormatParameterFile(*p).substr(0, 25), "0 1 7 0.5 1.0000001 0.1\r\n");
}

TEST(ParseParameterFile, WhatItCannotReadGivesNothing) {
  const char* texts[] = {
      "",
      "0 1 2 3 4\n",                                     // too few values
      "0 1 2 3 4 5\n1\ntitle\na\nb\nc\n",               // a name line missing
      "0 1 x 3 4 5\n1\nt\na\nb\nc\nd\n",                // not a number
      "0,,1 2 3 4 5\n1\nt\na\nb\nc\nd\n",               // a null value
      "3*0 1 2 3\n1\nt\na\nb\nc\nd\n",                  // a repeat count
      "0 1 2 3 4 1e39\n1\nt\na\nb\nc\nd\n",             // beyond single precision
      "0 1 2 1.5 4 5\n\n",
  };
  for (const char* text : texts) EXPECT_FALSE(ParseParameterFile(text).has_value()) << text;
}

TEST(CheckRun, WhatWouldMakeTheRunFailOrWriteWhereItShouldNot) {
  MemoryFileSystem files("/data");
  files.AddFile("map.dat", "0 10 0 10\n");
  files.AddFile("rank.dat", "1\n");
  files.AddFile("locked.dat", "x", {.readable = false});
  files.AddFile("/data/sub/g.dat", "");
  files.AddFolder("maps");
  struct Case {
    const char* what;
    std::function<void(RunParameters&)> change;
    std::optional<ParameterProblem> problem;
  };
  const Case cases[] = {
      {"all fine", [](RunParameters&) {}, std::nullopt},
      {"SM below R with CR > 0", [](RunParameters& p) { p.sm = 0.4f; },
       ParameterProblem{5, "SM: below R; with CR above 0 no radius stage would run"}},
      {"SM below R with CR = 0: one stage", [](RunParameters& p) { p.sm = 0.4f; p.cr = 0; },
       std::nullopt},
      {"SM equal to R as singles", [](RunParameters& p) { p.r = 0.1; p.sm = 0.1f; }, std::nullopt},
      {"no point map name", [](RunParameters& p) { p.fnin = "  "; },
       ParameterProblem{9, "FNIN: no file name; kalvor would stop to ask for one"}},
      {"no report name", [](RunParameters& p) { p.fntype = ""; },
       ParameterProblem{12, "FNTYPE: no file name; kalvor would stop to ask for one"}},
      {"point map missing", [](RunParameters& p) { p.fnin = "nomap.dat"; },
       ParameterProblem{9, "FNIN: nomap.dat not found"}},
      {"point map a folder", [](RunParameters& p) { p.fnin = "maps"; },
       ParameterProblem{9, "FNIN: maps is a folder, not a file"}},
      {"point map unreadable", [](RunParameters& p) { p.fnin = "locked.dat"; },
       ParameterProblem{9, "FNIN: locked.dat cannot be read"}},
      {"name of 61 characters", [](RunParameters& p) { p.fngraph = std::string(61, 'g'); },
       ParameterProblem{11, "FNGRAPH: the name is longer than 60 bytes"}},
      {"name of 60 characters", [](RunParameters& p) { p.fngraph = std::string(60, 'g'); },
       std::nullopt},
      {"report in a folder that is not there", [](RunParameters& p) { p.fntype = "out/r.txt"; },
       ParameterProblem{12, "FNTYPE: there is no folder out"}},
      {"report inside a file", [](RunParameters& p) { p.fntype = "map.dat/r.txt"; },
       ParameterProblem{12, "FNTYPE: there is no folder map.dat"}},
      {"graph data in a folder that is there", [](RunParameters& p) { p.fngraph = "sub/new.dat"; },
       std::nullopt},
      {"graph data named like a folder", [](RunParameters& p) { p.fngraph = "maps"; },
       ParameterProblem{11, "FNGRAPH: maps is a folder, not a file"}},
      {"report over the map", [](RunParameters& p) { p.fntype = " ./map.dat"; },
       ParameterProblem{12, "FNTYPE: the same file as FNIN (map.dat)"}},
      {"graph data like the report, neither there yet",
       [](RunParameters& p) { p.fngraph = "sub/../r.txt"; p.fntype = "r.txt"; },
       ParameterProblem{12, "FNTYPE: the same file as FNGRAPH (sub/../r.txt)"}},
      {"graph data over the parameter file", [](RunParameters& p) { p.fngraph = "/data/SAMP.ST$"; },
       ParameterProblem{11, "FNGRAPH: the same file as the parameter file SAMP.ST$"}},
      {"ranking file over the map", [](RunParameters& p) { p.fnrank = "map.dat"; },
       ParameterProblem{10, "FNRANK: the same file as FNIN (map.dat)"}},
      {"IORD 0 reads the ranking file", [](RunParameters& p) { p.iord = 0; p.fnrank = "none.dat"; },
       ParameterProblem{10, "FNRANK: none.dat not found; with IORD 0 the rank order is read from it"}},
      {"IORD 0 with the ranking file", [](RunParameters& p) { p.iord = 0; p.fnrank = "rank.dat"; },
       std::nullopt},
      {"IORD 0 acts only with IA 0", [](RunParameters& p) { p.iord = 0; p.ia = -1; p.fnrank = "x"; },
       std::nullopt},
      {"a ranking file written to a folder that is not there",
       [](RunParameters& p) { p.ia = 1; p.fnrank = "out/rank.dat"; },
       ParameterProblem{10, "FNRANK: there is no folder out"}},
      {"an envelope run does not open the ranking file",
       [](RunParameters& p) { p.ia = 5; p.fnrank = ""; }, std::nullopt},
  };
  for (const Case& c : cases) {
    RunParameters p = Sample();
    p.fnin = "map.dat";
    c.change(p);
    EXPECT_EQ(CheckRun(p, files, "/data"), c.problem) << c.what;
  }
}

}  // namespace
}  // namespace tesslab
