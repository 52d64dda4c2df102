#include "inference/methods_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inference/curve.h"

namespace kalvor::ktest {
namespace {

TEST(RadiiText, NamesEvenRadiiByTheirStepAndOthersOneByOne) {
  struct Case {
    std::vector<double> radii;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {StageRadii(0.02, 0.2f, 0.012f), "0.02 to 0.2 by 0.012 (16 radii)"},
           {StageRadii(1, 20.0f, 1.0f), "1 to 20 by 1 (20 radii)"},
           {{5}, "5 (one radius)"},
           {{1, 2, 5, 10}, "1, 2, 5 and 10 (4 radii)"},
           {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14},
            "1, 2, 3, 4, 5, 6, ..., 8, 9, 10, 11, 12 and 14 (13 radii)"}}) {
    EXPECT_EQ(RadiiText(c.radii), c.text);
  }
}

TEST(MethodsParagraph, NamesEveryChoiceOfTheRun) {
  TestRequest q;
  q.radii = StageRadii(0.02, 0.2f, 0.012f);
  q.ifsub = 0;
  q.null_model = NullModel(NullModel::kTorus);
  q.nsim = 999;
  q.seed = 42;
  q.alpha = 0.01;
  q.alternative = Alternative::kGreater;
  q.test_from = 0.05f;
  const MethodsRun run{&q, TestKind::kMad, 2251, 6, "the rectangle 0..1 x 0..1", "map.dat", "kalvor-test 1.0.0", ""};
  const std::string text = MethodsParagraph(run);
  for (const char* said :
       {"2251 plants of 6 species in the rectangle 0..1 x 0..1 (map.dat) with kalvor-test 1.0.0",
        "r = 0.02 to 0.2 by 0.012 (16 radii)", "(FULL mode)", "in nats (natural logarithms)",
        "We tested Delta MCI over the radii from 0.05 at once", "the MAD (maximum absolute deviation) test",
        "one-sided, for curves above", "Myllym\u00E4ki et al. 2017", "N = 999 maps simulated under the torus null model",
        "Lotwick and Silverman", "seed 42 and level 0.01", "1/(N + 1) = 0.001"}) {
    EXPECT_NE(text.find(said), std::string::npos) << said << "\nin: " << text;
  }
  q.statistic = Statistic{Statistic::Kind::kCombined, 0};
  q.null_model = NullModel(NullModel::kCsr);
  const std::string combined = MethodsParagraph(MethodsRun{&q, TestKind::kDclf, 1, 1, "w", "m", "s", ""});
  for (const char* said : {"1 plant of 1 species", "combined test of", "Diggle 1986", "complete spatial randomness"}) {
    EXPECT_NE(combined.find(said), std::string::npos) << said << "\nin: " << combined;
  }
  EXPECT_EQ(combined.find("Lotwick"), std::string::npos);
  EXPECT_EQ(combined.find("Thomas"), std::string::npos);
  q.null_model = NullModel(NullModel::kThomas);
  q.thomas_fit.rmax = 12.5;
  q.composite = 99;
  const std::string thomas = MethodsParagraph(MethodsRun{&q, TestKind::kErl, 1, 1, "w", "m", "s"});
  for (const char* said : {"Thomas 1949", "minimum contrast on its K function", "r up to 12.5 with exponents q = 0.25 "
                           "and p = 2", "fewer than 20 plants", "Dao and Genton (2014", "against 99 maps"})
    EXPECT_NE(thomas.find(said), std::string::npos) << said << "\nin: " << thomas;
  q.composite = 0;
  EXPECT_NE(combined.find("the two-step combined test"), std::string::npos) << combined;
  EXPECT_NE(combined.find("each tested on its own"), std::string::npos) << combined;
  q.combination = Combination::kOneStep;
  const std::string rank = MethodsParagraph(MethodsRun{&q, TestKind::kRank, 1, 1, "w", "m", "s"});
  for (const char* said : {"the one-step combined test", "their curves tested as one", "p-interval", "undecided"})
    EXPECT_NE(rank.find(said), std::string::npos) << said << "\nin: " << rank;

  // Each species in turn as the focal one: its own maps, the family by Holm.
  q.statistic = *ParseStatistic("species:all");
  q.null_model = *ParseNullModel("focal,hpp:auto");
  const std::string focal = MethodsParagraph(MethodsRun{&q, TestKind::kDclf, 1, 2, "w", "m", "s"});
  for (const char* said : {"each species in turn as the focal one: its curve against N = 999 maps of its own",
                           "by a Gaussian kernel estimate of its own intensity", "likelihood cross-validation",
                           "every other plant kept its place", "the ERL (extreme rank length) test",
                           "each species its own random streams", "by Holm's method",
                           "Benjamini and Hochberg's q-values", "no envelope of the family",
                           "among the N + 1 curves of its species (so it is at least 1/(N + 1) = 0.001)."})
    EXPECT_NE(focal.find(said), std::string::npos) << said << "\nin: " << focal;
  q.statistic = Statistic{Statistic::Kind::kCombined, 0};
  q.null_model = NullModel(NullModel::kCsr);

  // The sentence on the distances follows the plots; with no simulation
  // the paragraph names no test.
  q.nsim = 0;
  const std::string alone =
      MethodsParagraph(MethodsRun{&q, TestKind::kErl, 1, 1, "w", "m", "s", "", "Distances were X."});
  EXPECT_NE(alone.find("(FULL mode). Distances were X. At each radius"), std::string::npos) << alone;
  EXPECT_TRUE(alone.ends_with(" of the observed map alone, with no simulation and no test.")) << alone;
}

}  // namespace
}  // namespace kalvor::ktest
