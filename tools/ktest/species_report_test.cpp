#include "tools/ktest/species_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kalvor::ktest {
namespace {

// Two tested species (one named with a comma, one discovered above and
// below) and a rare one.
SpeciesTable Fixture() {
  SpeciesTable t;
  t.alpha = 0.05;
  t.tested = 2;
  t.above = {0, 1, 0};
  t.below = {1, 0, 0};
  t.fdr_above = {0, 1, 0};
  t.fdr_below = {1, 0, 1};
  SpeciesRow a;
  a.species = 1;
  a.name = "Acer, red";
  a.plants = 40;
  a.p = 0.002, a.p_family = 0.004, a.p_holm = 0.004, a.q = 0.004;
  a.exits = {-1, 1, 0};
  a.fdr_exits = {-1, 1, 0};
  a.departure = {-2.5, 3.25, 0.5};
  a.largest_at = 1;
  SpeciesRow b;
  b.species = 2;
  b.plants = 12;
  b.p = 0.5, b.p_family = 1, b.p_holm = 0.5, b.q = 0.5;
  b.exits = {0, 0, 0};
  b.fdr_exits = {0, 0, -1};
  b.departure = {0.125, NAN, -1};
  b.largest_at = 2;
  SpeciesRow c;
  c.species = 3;
  c.plants = 2;
  c.rare = true;
  c.exits = {0, 0, 0};
  c.fdr_exits = {0, 0, 0};
  c.departure = {NAN, NAN, NAN};
  t.rows = {a, b, c};
  return t;
}

TEST(SpeciesReport, TableAndSummaryExactly) {
  const SpeciesTable t = Fixture();
  const SpeciesReport r{&t, {0.02, 0.04, 0.06}, 0.002, 10};
  EXPECT_EQ(SpeciesTableCsv(r),
            "species,plants,status,p,p_family,p_holm,q,above,below,largest_departure,largest_at,fdr_above,fdr_below\n"
            "\"Acer, red\",40,tested,0.002,0.004,0.004,0.004,0.04,0.02,3.25,0.04,0.04,0.02\n"
            "2,12,tested,0.5,1,0.5,0.5,,,-1,0.06,,0.06\n"
            "3,2,rare,NA,NA,NA,NA,,,NA,NA,,\n");
  EXPECT_EQ(SpeciesSummaryText(r),
            "Species      2 tested, 1 rare (fewer than 10 plants: listed, not tested); family-wise p = 0.002 (the ERL "
            "test of the family, as --combined says)\n"
            "Discoveries  at level 0.05: 1 by false discovery rate (Benjamini-Hochberg q), 1 family-wise (the family's "
            "envelope), 1 by Holm, 1 unadjusted\n"
            "  species   plants          p   p_family     p_holm          q   largest at radius  exits\n"
            "  Acer, red       40      0.002      0.004      0.004      0.004      3.25      0.04  above 0.04; below 0.02\n"
            "        2       12        0.5          1        0.5        0.5        -1      0.06  none\n"
            "Per radius   species discovered at q <= 0.05 above / below their envelopes, and the other tested "
            "species; outside the FDR envelope above / below\n"
            "     radius  above  below  neither  fdr_above  fdr_below\n"
            "       0.02      0      1        1          0          1\n"
            "       0.04      1      0        1          1          0\n"
            "       0.06      0      0        2          0          1\n");
  // Every radius of the tested species, the rare one left out; a radius
  // not tested has neither departure nor exit.
  EXPECT_EQ(SpeciesDeparturesCsv(r),
            "species,radius,departure,exit\n"
            "\"Acer, red\",0.02,-2.5,below\n"
            "\"Acer, red\",0.04,3.25,above\n"
            "\"Acer, red\",0.06,0.5,inside\n"
            "2,0.02,0.125,inside\n"
            "2,0.04,NA,NA\n"
            "2,0.06,-1,inside\n");
}

// Each species from simulations of its own: no family envelope, p_family NA
// in the table and the summary, the family's p by Holm.
TEST(SpeciesReport, WithoutAFamilyEnvelopeThePFamilyIsNA) {
  SpeciesTable t = Fixture();
  t.family_envelope = false;
  for (SpeciesRow& row : t.rows) row.p_family = NAN;
  const SpeciesReport r{&t, {0.02, 0.04, 0.06}, 0.004, 10};
  const std::string csv = SpeciesTableCsv(r);
  EXPECT_NE(csv.find("\"Acer, red\",40,tested,0.002,NA,0.004,0.004,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("2,12,tested,0.5,NA,0.5,0.5,"), std::string::npos) << csv;
  const std::string summary = SpeciesSummaryText(r);
  for (const char* said :
       {"family-wise p = 0.004 by Holm (each species from simulations of its own: no envelope of the family, "
        "p_family NA)\n",
        "Discoveries  at level 0.05: 1 by false discovery rate (Benjamini-Hochberg q), 1 by Holm, 1 unadjusted\n",
        "  Acer, red       40      0.002         NA      0.004      0.004      3.25      0.04  above 0.04; below 0.02\n"})
    EXPECT_NE(summary.find(said), std::string::npos) << said << "\nin:\n" << summary;
}

}  // namespace
}  // namespace kalvor::ktest
