#include "inference/thomas_fits.h"

#include <gtest/gtest.h>

namespace kalvor::ktest {
namespace {

// The table names the species, leaves out those without plants, writes
// every value in its shortest exact form and says why a species is csr;
// the summary gives the ranges over the fitted species and counts the rest.
TEST(ThomasFits, TableAndSummaryAreExact) {
  TestMap map;
  map.names = {"Acer", "Betula", "Carpinus", "Fagus"};
  forest::ThomasFit acer, betula, carpinus, fagus;
  acer.n = 120, acer.fitted = true, acer.kappa = 0.1, acer.sigma = 2.5, acer.mu = 12.000000000000002, acer.contrast = 3e-7;
  betula.n = 7, betula.fallback = "fewer than 20 plants";
  fagus.n = 40, fagus.fallback = "no clustering found";
  const std::vector<forest::ThomasFit> fits = {acer, betula, carpinus, fagus};
  EXPECT_EQ(FitsTable(map, fits),
            "species\tn\tkappa\tsigma\tmu\tcontrast\tmodel\n"
            "Acer\t120\t0.1\t2.5\t12.000000000000002\t3e-07\tthomas\n"
            "Betula\t7\tNA\tNA\tNA\tNA\tcsr: fewer than 20 plants\n"
            "Fagus\t40\tNA\tNA\tNA\tNA\tcsr: no clustering found\n");
  map.names.clear();  // a map file numbers its species
  EXPECT_EQ(FitsTable(map, fits).substr(39, 7), "\n1\t120\t");
  EXPECT_EQ(FitsSummary(fits, {}, 25.0),
            "1 species fitted by minimum contrast on K (r to 25, q = 0.25, p = 2), sigma 2.5 to 2.5, mu 12 to 12; 1 with "
            "fewer than 20 plants placed by csr; 1 without clustering placed by csr");
}

}  // namespace
}  // namespace kalvor::ktest
