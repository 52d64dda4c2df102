#include "tools/plot/species_table_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/plot/file_kind.h"
#include "tools/plot/graph_file.h"
#include "tools/plot/refusal_test_support.h"

namespace kalvor::plotter {
namespace {

const std::string kHeader = std::string(kSpeciesTableHeader) + "\n";

TEST(SpeciesTableFile, ReadsTestedRareAndQuotedRows) {
  const SpeciesTableFile t = ReadSpeciesTableFile(kHeader +
                                                  "\"Acer, red\",40,tested,0.002,0.01,0.02,0.004,0.04 0.06,0.1,3.5,0.06\r\n"
                                                  "\"say \"\"oak\"\"\",12,tested,0.5,1,1,0.9,,,-1.25,0.1\n"
                                                  "3,4,rare,NA,NA,NA,NA,,,NA,NA\n");
  ASSERT_EQ(t.rows.size(), 3u);
  const SpeciesTableRow& a = t.rows[0];
  EXPECT_EQ(a.species, "Acer, red");
  EXPECT_EQ(a.plants, 40);
  EXPECT_FALSE(a.rare);
  EXPECT_EQ(a.q, 0.004);
  EXPECT_EQ(a.above, (std::vector<std::string>{"0.04", "0.06"}));
  EXPECT_EQ(a.below, (std::vector<std::string>{"0.1"}));
  EXPECT_EQ(a.largest_departure, 3.5);
  EXPECT_EQ(a.largest_at, "0.06");
  EXPECT_EQ(t.rows[1].species, "say \"oak\"");
  EXPECT_TRUE(t.rows[1].above.empty());
  EXPECT_TRUE(t.rows[2].rare);
  EXPECT_TRUE(std::isnan(t.rows[2].p));
  EXPECT_EQ(t.rows[2].largest_at, "");
}

// The columns kalvor-test writes after largest_at (the radii outside the
// false discovery rate envelope) are read as fields, each row as wide as
// the header.
TEST(SpeciesTableFile, ReadsTheColumnsAfterTheLargestDeparture) {
  const std::string header = std::string(kSpeciesTableHeader) + ",fdr_above,fdr_below\n";
  const SpeciesTableFile t = ReadSpeciesTableFile(header + "oak,30,tested,0.001,0.01,0.01,0.004,0.04 0.06,,4.2,0.06,0.06,\n");
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0].largest_at, "0.06");
  EXPECT_EQ(RecogniseFile(header), FileKind::kSpeciesTable);
  try {
    ReadSpeciesTableFile(header + "oak,30,tested,0.001,0.01,0.01,0.004,0.04 0.06,,4.2,0.06\n");
    ADD_FAILURE() << "a row narrower than the header was read";
  } catch (const GraphFileError& e) {
    EXPECT_NE(std::string(e.what()).find("a row of 11 fields, not 13"), std::string::npos) << e.what();
  }
}

TEST(SpeciesTableFile, RefusesWhatItCannotReadNamingTheLine) {
  const Refusal cases[] = {
      {"", 0, "the file is empty"},
      {"species,plants\n1,2\n", 1,
       "not a species table of kalvor-test: the first line should be " + std::string(kSpeciesTableHeader)},
      {kHeader, 1, "no species in the table"},
      {kHeader + "1,5,tested,0.1,0.1,0.1,0.1,,,1\n", 2, "a row of 10 fields, not 11"},
      {kHeader + "\"1,5,tested,0.1,0.1,0.1,0.1,,,1,0.1\n", 2, "a quoted field is not closed"},
      {kHeader + "1,5,skipped,0.1,0.1,0.1,0.1,,,1,0.1\n", 2, "status \"skipped\" is neither tested nor rare"},
      {kHeader + "1,5.5,tested,0.1,0.1,0.1,0.1,,,1,0.1\n", 2, "plants \"5.5\" is not a count"},
      {kHeader + "1,5,tested,0.1,0.1,0.1,0.1,0.04 x,,1,0.1\n", 2, "above \"x\" is not a number"},
      {kHeader + "1,5,tested,0.1,0.1,0.1,0.1,,,1,0.1z\n", 2, "largest_at \"0.1z\" is not a number"},
  };
  ExpectRefusals(cases, [](const std::string& text) { ReadSpeciesTableFile(text); });
}

TEST(DeparturesFile, ReadsEveryRowAndRefusesWhatItCannotRead) {
  const std::string header = std::string(kDeparturesHeader) + "\n";
  const DeparturesFile d = ReadDeparturesFile(header + "\"Acer, red\",0.04,-2.5,below\r\n3,0.06,1e-05,inside\n"
                                                       "3,0.1,NA,NA\n3,0.2,7,above\n");
  ASSERT_EQ(d.rows.size(), 4u);
  EXPECT_EQ(d.rows[0].species, "Acer, red");
  EXPECT_EQ(d.rows[0].radius, "0.04");
  EXPECT_EQ(d.rows[0].departure, -2.5);
  EXPECT_EQ(d.rows[0].exit, -1);
  EXPECT_EQ(d.rows[1].departure, 1e-05);
  EXPECT_EQ(d.rows[1].exit, 0);
  EXPECT_TRUE(std::isnan(d.rows[2].departure));
  EXPECT_EQ(d.rows[3].exit, 1);
  const Refusal cases[] = {
      {"", 0, "the file is empty"},
      {kHeader, 1, "not a departures file of kalvor-test: the first line should be species,radius,departure,exit"},
      {header, 1, "no departure in the file"},
      {header + "1,0.04,1\n", 2, "a row of 3 fields, not 4"},
      {header + "1,0.04,1,up\n", 2, "exit \"up\" is none of above, below, inside and NA"},
      {header + "1,0.04,NA,inside\n", 2,
       "exit \"inside\" with departure \"NA\": both are NA at a radius not tested, neither elsewhere"},
      {header + "1,0.04,1,NA\n", 2, "exit \"NA\" with departure \"1\": both are NA at a radius not tested, neither elsewhere"},
      {header + "1,x,1,inside\n", 2, "radius \"x\" is not a number"},
      {header + "1,NA,1,inside\n", 2, "radius \"NA\" is not a number"},
  };
  ExpectRefusals(cases, [](const std::string& text) { ReadDeparturesFile(text); });
  EXPECT_EQ(RecogniseFile(header + "1,0.04,1,inside\n"), FileKind::kDepartures);
  EXPECT_EQ(WrongFileMessage(FileKind::kDepartures, FileRole::kDepartures), "");
  EXPECT_EQ(WrongFileMessage(FileKind::kDepartures, FileRole::kGraph),
            "this is a departures file of kalvor-test: plot its species table, as GRAPH, and pass this one with "
            "--departures");
}

TEST(SpeciesTableFile, IsRecognisedByItsHeaderAlone) {
  EXPECT_EQ(RecogniseFile(kHeader + "1,5,rare,NA,NA,NA,NA,,,NA,NA\n"), FileKind::kSpeciesTable);
  EXPECT_EQ(RecogniseFile(std::string(kSpeciesTableHeader) + "s\n"), FileKind::kUnknown);
  // Columns added after the known ones are read past.
  const std::string wider = std::string(kSpeciesTableHeader) + ",q_envelope\n";
  EXPECT_EQ(RecogniseFile(wider), FileKind::kSpeciesTable);
  const SpeciesTableFile t = ReadSpeciesTableFile(wider + "oak,5,tested,0.1,0.2,0.3,0.4,0.04,,1.5,0.04,0.5\n");
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0].largest_at, "0.04");
  EXPECT_EQ(ReadDeparturesFile(std::string(kDeparturesHeader) + ",later\noak,0.04,1.5,above,x\n").rows[0].exit, 1);
  EXPECT_EQ(WrongFileMessage(FileKind::kSpeciesTable, FileRole::kGraph), "");
  EXPECT_EQ(WrongFileMessage(FileKind::kSpeciesTable, FileRole::kEnvelope),
            "this is a species table of kalvor-test: plot it alone, as GRAPH (kalvor-plot FILE)");
}

}  // namespace
}  // namespace kalvor::plotter
