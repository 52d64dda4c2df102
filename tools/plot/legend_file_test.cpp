#include "tools/plot/legend_file.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kalvor::plotter {
namespace {

TEST(ReadLegend, ReadsTheLegendOfKalvorImport) {
  using Names = std::map<int, std::string>;
  EXPECT_EQ(ReadLegend("id\tspecies\tcount\r\n1\toff\t142\r\n2\ton\t152\r\n"), (Names{{1, "off"}, {2, "on"}}));
  EXPECT_EQ(ReadLegend("1\tred oak\n\n2\tQuercus alba\t3\n"), (Names{{1, "red oak"}, {2, "Quercus alba"}}));
  EXPECT_EQ(ReadLegend(""), Names{});
  // kalvor-import's note of shifted coordinates is no species.
  EXPECT_EQ(ReadLegend("id\tspecies\tcount\r\n1\toak\t3\r\n# offset: map x = table x - 512300, map y = table y - 5412300\r\n"),
            (Names{{1, "oak"}}));
  // A very long name is cut.
  const Names cut = ReadLegend("1\t" + std::string(1000, 'n') + "\t1\n");
  EXPECT_EQ(cut.at(1), std::string(kLongestSpeciesName, 'n'));
}

TEST(ReadLegend, NamesTheLineItCannotRead) {
  struct Case {
    std::string text;
    long line;
  };
  const Case cases[] = {
      {"id\tspecies\n1\toak\nx\tbeech\n", 3},
      {"id\n1 oak\n", 2},
      {"1\toak\n2\t\t5\n", 2},
      {"1\toak\n1\tbeech\n", 2},
      {"1\toak\n101\tbeech\n", 2},   // kalvor's species are 1..100
      {"1\toak\n0\tbeech\n", 2},
      {std::string("id\tspecies\n1\to\0k\n", 16), 2},
      {std::string(1 << 20, '\0'), 1},
      {"1\toak\n2\t" + std::string(5000, 'n') + "\n", 2},  // no legend has such lines
  };
  for (const Case& c : cases) {
    try {
      ReadLegend(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const GraphFileError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace kalvor::plotter
