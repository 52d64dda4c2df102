// Maps of two or three plants whose statistics are worked out by hand below,
// from the definitions alone, and compared with what kalvor writes: the
// graph data file to the byte, and the rows of the per-species stage table
// in the report. Nothing here shares code with the statistics, so a wrong
// formula there cannot hide behind a copy of itself.
//
// Definitions used (natural logarithms throughout):
//   a = R^2 * pi, with pi = 3.1415927 (the single-precision constant)
//   lambda_k = (plants of species k) / area of the rectangle
//   q_k = exp(-lambda_k * a), p_k = 1 - q_k
//   a plot's probability rho = product over the species of its combination
//     of p_k (present) or q_k (absent); its information is -ln rho
//   MCI = mean information of the plots
//   H(p) = -p ln p - q ln q
//   SUB: the combination of a plot leaves out the centre's own species;
//     h_k = sum of H(p_j), j != k, and Exp(MCI) = sum_k w_k h_k / n
//   FULL: all species; h = sum of H(p_j), Exp(MCI) = h when every plot
//     centre has a species 1..NSP
//   Delta MCI = MCI - Exp(MCI); the contribution of species k is the mean
//     information of the plots centred on it minus h_k (or h)
//   Var (sp. #) = (S2 - S1^2 / n) / n over the species numbers m of the plots
// Each value below lies clear of a rounding boundary of its printed field by
// many times what storing it in single (or double) precision can move it, so
// every printed digit is certain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/analysis/run_fixture.h"

namespace kalvor::testing {
namespace {

std::string Params(const std::string& record1, const std::string& ifsub) {
  return Crlf({record1, ifsub, "worked by hand", "map.dat", "rank.dat", "graph.dat", "report.txt"});
}

// Runs kalvor on the map and compares the whole graph data file with
// `graph`, and finds each block of per-species stage rows in the report.
void ExpectOutputs(const std::string& params, const std::string& map, const std::vector<std::string>& graph,
                   const std::vector<std::vector<std::string>>& species_rows) {
  const RunResult r = RunInProcess({{"SAMP.ST$", params}, {"map.dat", map}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.files.at("graph.dat"), Crlf(graph));
  const std::string& report = r.files.at("report.txt");
  for (const auto& rows : species_rows) EXPECT_NE(report.find(Crlf(rows)), std::string::npos) << report;
  if (species_rows.empty()) {
    EXPECT_EQ(report.find("PROBABILITY"), std::string::npos) << "a per-species table";
  }
}

// The rectangle 0..10 x 0..10 (area 100) holds
//   A  species 1 at (3, 5)
//   B  species 1 at (5, 5)
//   C  species 2 at (6, 5)
// Distances: A-B 2, B-C 1, A-C 3. Every plant is a plot centre at both
// radii (its circle stays inside), so n = 3, with w_1 = 2 and w_2 = 1.
// lambda_1 = 2/100 = 0.02, lambda_2 = 1/100 = 0.01.
//
// Stage 1, R = 0.5: a = 0.25 pi = 0.7853982
//   q_1 = exp(-0.01570796) = 0.98441476   p_1 = 0.01558524   -ln p_1 = 4.161431
//   q_2 = exp(-0.00785398) = 0.99217678   p_2 = 0.00782322   -ln p_2 = 4.850659
//   H(p_1) = 0.01558524 * 4.161431 + 0.98441476 * 0.01570796
//          = 0.06485689 + 0.01546315 = 0.08032004
//   H(p_2) = 0.00782322 * 4.850659 + 0.99217678 * 0.00785398
//          = 0.03794777 + 0.00779254 = 0.04574031
// Stage 2, R = 1.5: a = 2.25 pi = 7.0685837
//   q_1 = exp(-0.14137167) = 0.86816658   p_1 = 0.13183342   -ln p_1 = 2.026216
//   q_2 = exp(-0.07068584) = 0.93175457   p_2 = 0.06824543   -ln p_2 = 2.684645
//   H(p_1) = 0.13183342 * 2.026216 + 0.86816658 * 0.14137167
//          = 0.26712300 + 0.12273416 = 0.38985717
//   H(p_2) = 0.06824543 * 2.684645 + 0.93175457 * 0.07068584
//          = 0.18321474 + 0.06586185 = 0.24907659
const std::string kThreePlants = Crlf({"0 10 0 10", "1 3 5", "1 5 5", "2 6 5", "0"});

// SUB mode: a centre of species 1 looks at species 2 alone, and back.
//
// Stage 1 (R 0.5): no plant has another within 0.5.
//   A: 2 absent, rho = q_2, -ln rho = 0.00785398, m = 0
//   B: the same,            -ln rho = 0.00785398, m = 0
//   C: 1 absent, rho = q_1, -ln rho = 0.01570796, m = 0
//   MCI = (0.00785398 + 0.00785398 + 0.01570796) / 3 = 0.03141593 / 3 = 0.01047198
//   h_1 = H(p_2) = 0.04574031, h_2 = H(p_1) = 0.08032004
//   Exp(MCI) = (2 * 0.04574031 + 1 * 0.08032004) / 3 = 0.17180066 / 3 = 0.05726689
//   Delta = 0.01047198 - 0.05726689 = -0.04679491
//   d_1 = 0.00785398 - 0.04574031 = -0.03788633
//   d_2 = 0.01570796 - 0.08032004 = -0.06461208
//   (check: (2 d_1 + d_2) / 3 = -0.14038474 / 3 = Delta)
//   Var = 0: every m is 0.
// Stage 2 (R 1.5): B and C see each other (distance 1); A sees neither (2, 3).
//   A: 2 absent,  rho = q_2, -ln rho = 0.07068584, m = 0
//   B: 2 present, rho = p_2, -ln rho = 2.684645,   m = 1
//   C: 1 present, rho = p_1, -ln rho = 2.026216,   m = 1
//   MCI = (0.07068584 + 2.684645 + 2.026216) / 3 = 4.781547 / 3 = 1.593849
//   Exp(MCI) = (2 * 0.24907659 + 0.38985717) / 3 = 0.88801035 / 3 = 0.29600345
//   Delta = 1.5938489 - 0.2960034 = 1.2978455
//   d_1 = (0.07068584 + 2.684645) / 2 - 0.24907659 = 1.3776654 - 0.2490766 = 1.1285888
//   d_2 = 2.026216 - 0.389857 = 1.636359
//   Var: S1 = 2, S2 = 2, (2 - 4/3) / 3 = 0.2222
// The per-species stage table shows k, p_k, e_k = (p_1 + p_2) - p_k (the
// other species' p) and h_k.
TEST(HandWorkedMaps, ThreePlantsInSubMode) {
  ExpectOutputs(Params("0 1 7 0.5 1.5 1", "1"), kThreePlants,
                {"   1        .50      3      .0000         .0105         .0573        -.0468",
                 "   2       1.50      3      .2222        1.5938         .2960        1.2978",
                 "                    1       2",
                 "     1      .50    -.04    -.06",
                 "     2     1.50    1.13    1.64",
                 " "},
                {{"     1     .0155852370786        .01            .0457",
                  "     2     .0078232199243        .02            .0803"},
                 {"     1     .1318334226508        .07            .2491",
                  "     2     .0682454307334        .13            .3899"}});
}

// FULL mode without the centre (IFSUB 0): every plot's combination holds
// both species, and the centre is not its own neighbour.
//   h = H(p_1) + H(p_2): stage 1 0.08032004 + 0.04574031 = 0.12606035,
//                        stage 2 0.38985717 + 0.24907659 = 0.63893376
//   and Exp(MCI) = h * (w_1 + w_2) / n = h.
// Stage 1 (R 0.5): every plot is empty, rho = q_1 q_2,
//   -ln rho = (0.02 + 0.01) a = 0.02356195 = MCI = the mean of each species
//   Delta = d_1 = d_2 = 0.02356195 - 0.12606035 = -0.1024984; Var = 0
// Stage 2 (R 1.5):
//   A: nothing within 1.5,  rho = q_1 q_2, -ln rho = 0.21205751,            m = 0
//   B: C (species 2) at 1,  rho = q_1 p_2, -ln rho = 0.14137167 + 2.684645
//                                                  = 2.826016,              m = 1
//   C: B (species 1) at 1,  rho = p_1 q_2, -ln rho = 2.026216 + 0.07068584
//                                                  = 2.096902,              m = 1
//   MCI = (0.21205751 + 2.826016 + 2.096902) / 3 = 5.134976 / 3 = 1.711659
//   Delta = 1.711659 - 0.638934 = 1.072725
//   d_1 = (0.21205751 + 2.826016) / 2 - 0.638934 = 1.519037 - 0.638934 = 0.880103
//   d_2 = 2.096902 - 0.638934 = 1.457968
//   Var = (2 - 4/3) / 3 = 0.2222
// FULL mode writes no per-species stage table.
TEST(HandWorkedMaps, ThreePlantsInFullModeWithoutTheCentre) {
  ExpectOutputs(Params("0 1 7 0.5 1.5 1", "0"), kThreePlants,
                {"   1        .50      3      .0000         .0236         .1261        -.1025",
                 "   2       1.50      3      .2222        1.7117         .6389        1.0727",
                 "                    1       2",
                 "     1      .50    -.10    -.10",
                 "     2     1.50     .88    1.46",
                 " "},
                {});
}

// SUB mode, one stage (CR 0) at R = 0.9, with the only plant of species 2
// too near the border to be a plot centre (9.2 + 0.9 > 10) but a neighbour:
//   A  species 1 at (5, 5)
//   B  species 1 at (8.4, 5)    B-C = 0.8 <= 0.9; A-C = 4.2
//   C  species 2 at (9.2, 5)
// n = 2, w_1 = 2, w_2 = 0. a = 0.81 pi = 2.5446901
//   q_1 = exp(-0.05089380) = 0.95037959   p_1 = 0.04962041   -ln p_1 = 3.003353
//   q_2 = exp(-0.02544690) = 0.97487414   p_2 = 0.02512586   -ln p_2 = 3.683858
//   H(p_1) = 0.04962041 * 3.003353 + 0.95037959 * 0.05089380
//          = 0.14902760 + 0.04836843 = 0.19739603
//   H(p_2) = 0.02512586 * 3.683858 + 0.97487414 * 0.02544690
//          = 0.09256009 + 0.02480753 = 0.11736761
//   A: 2 absent,  rho = q_2, -ln rho = 0.02544690, m = 0
//   B: 2 present, rho = p_2, -ln rho = 3.683858,   m = 1
//   MCI = (0.02544690 + 3.683858) / 2 = 3.709305 / 2 = 1.854652
//   Exp(MCI) = (2 * h_1 + 0 * h_2) / 2 = h_1 = H(p_2) = 0.11736761
//   Delta = 1.8546523 - 0.1173676 = 1.7372847 = d_1
//   d_2 = 0 - h_2 = -H(p_1) = -0.19739603: a species without a plot centre
//   Var = (1 - 1/2) / 2 = 0.25
TEST(HandWorkedMaps, ASpeciesWithoutAPlotCentreStillCountsAsANeighbour) {
  ExpectOutputs(Params("0 1 7 0.9 0.9 0", "1"), Crlf({"0 10 0 10", "1 5 5", "1 8.4 5", "2 9.2 5", "0"}),
                {"   1        .90      2      .2500        1.8547         .1174        1.7373",
                 "                    1       2",
                 "     1      .90    1.74    -.20",
                 " "},
                {{"     1     .0496204067988        .03            .1174",
                  "     2     .0251258577636        .05            .1974"}});
}

}  // namespace
}  // namespace kalvor::testing
