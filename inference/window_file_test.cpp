#include "inference/window_file.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvor::forest {
namespace {

TEST(WindowText, BothFormsGiveTheSameWindow) {
  const char* forms[] = {
      "POLYGON ((0 0, 100 0, 100 60, 0 60, 0 0), (40 20, 60 20, 60 40, 40 40, 40 20))\n",
      "# plot 7, the pond left out\n\nSRID=32633;polygon((0 0,100 0,100 60,0 60,0 0),\n (40 20,60 20,60 40,40 40,40 20));\n",
      "MULTIPOLYGON (((0 0, 100 0, 100 60, 0 60, 0 0), (40 20, 60 20, 60 40, 40 40, 40 20)))",
      "# plot 7\nouter\n0 0\n100 0\n100,60\n0, 60\n\nhole\n40\t20\n60 20\n60 40\n  40 40  \n",
      "outer\r\n0 0\r\n1e2 0\r\n100 6e1\r\n0 60\r\nHOLE\r\n40 20\r\n60 20\r\n60 40\r\n40 40\r\n",
      // After the byte-order mark some editors write before UTF-8 text.
      "\xEF\xBB\xBFPOLYGON ((0 0, 100 0, 100 60, 0 60, 0 0), (40 20, 60 20, 60 40, 40 40, 40 20))\n",
      "\xEF\xBB\xBFouter\n0 0\n100 0\n100 60\n0 60\nhole\n40 20\n60 20\n60 40\n40 40\n",
  };
  for (const char* text : forms) {
    const Window w = ReadWindowText(text);
    ASSERT_EQ(w.polygons().size(), 1u) << text;
    EXPECT_EQ(w.area(), 6000.0 - 400.0) << text;
    EXPECT_EQ(w.hole_count(), 1) << text;
    EXPECT_EQ(w.vertex_count(), 8) << text;
  }
}

TEST(WindowText, MultiPolygonKeepsEveryPart) {
  const Window w = ReadWindowText("MULTIPOLYGON (((0 0, 1 0, 1 1, 0 1, 0 0)), ((2 0, 4 0, 4 1, 2 1, 2 0)))");
  EXPECT_EQ(w.polygons().size(), 2u);
  EXPECT_EQ(w.area(), 3.0);
  const Window v = ReadWindowText("outer\n0 0\n1 0\n1 1\nouter\n2 0\n4 0\n4 1\n");
  EXPECT_EQ(v.area(), 1.5);
}

TEST(WindowText, FaultsNameTheirLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      // A NUL shown escaped, never cutting the message short.
      {"outer\n0 0\n1\0 0\n"s, "line 3: not a number: 1\\x00"},
      {"POLYGON ((0 0, 1 0, 1\0 1, 0 0))"s, "line 1: not a number: 1\\x00"},
      {"POLYGON ((0 0, 1 0, 1 1\x1b[2J, 0 0))", "line 1: not a number: 1\\x1b[2J"},
      {"\xFF\xFEo\0u\0t\0e\0r\0\n\0"s, "the window file is UTF-16 text, not UTF-8"},
      {"o\0u\0t\0e\0r\0\n\0"s, "the window file is UTF-16 text, not UTF-8"},
      {"POLYGON Z ((0 0 1, 1 0 1, 1 1 1, 0 0 1))", "line 1: only 2-D coordinates are read (found z)"},
      {"POLYGON ((0 0 1, 1 0 1, 1 1 1, 0 0 1))", "line 1: a vertex holds more than two coordinates"},
      {"POLYGON EMPTY", "line 1: the polygon is empty"},
      {"POLYGON ((0 0, 1 0,\n 1 x, 0 0))", "line 2: not a number: x"},
      {"POLYGON ((0 0, 1 0, 1 1, 0 0)", "line 1: expected ')' at the end"},
      {"POLYGON ((0 0, 1 0, 1 1, 0 0)) POINT (1 1)", "line 1: unexpected text after the polygon"},
      {"LINESTRING (0 0, 1 1)", "line 1: expected POLYGON or MULTIPOLYGON, found linestring"},
      {"outer\n0 0\n1 0 2\n", "line 3: expected a vertex \"x y\" or a line \"outer\" or \"hole\", found: 1 0 2"},
      {"0 0\n1 0\n1 1\n", "line 1: a vertex before the first \"outer\" line"},
      {"hole\n0 0\n", "line 1: a hole before the first \"outer\" line"},
      {"outer\n0 0\n1 zero\n", "line 3: not a number: zero"},
      {"# nothing\n", "the window file holds no polygon"},
      {"outer\n0 0\n2 2\n2 0\n0 2\n", "polygon 1's outer ring crosses or touches itself"},
  };
  for (const Case& c : cases) {
    try {
      ReadWindowText(c.text);
      ADD_FAILURE() << c.text << ": accepted";
    } catch (const WindowError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << "\n -> " << e.what();
    }
  }
}

}  // namespace
}  // namespace kalvor::forest
