#include "inference/methods_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kalvor::ktest {
namespace {

// The shortest text of a value as kalvor holds it, in single precision.
std::string Number(double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<float>(value));
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t k = 0; k < words.size(); ++k) {
    text += words[k];
    if (k + 2 < words.size()) text += ", ";
    else if (k + 2 == words.size()) text += " and ";
  }
  return text;
}

std::string ModeText(std::int32_t ifsub) {
  if (ifsub == 1) {
    return "the centre plant's own species was left out of its plot's species combination (SUB mode)";
  }
  if (ifsub == 0) return "every species entered the combination, the centre plant not its own neighbour (FULL mode)";
  return "every species entered the combination, the centre plant counted present (FULL mode, the centre itself "
         "included)";
}

std::string AlternativeText(Alternative alternative) {
  switch (alternative) {
    case Alternative::kTwoSided: return "two-sided";
    case Alternative::kGreater: return "one-sided, for curves above the null model's (alternative greater)";
    case Alternative::kLess: return "one-sided, for curves below the null model's (alternative less)";
  }
  return "";
}

std::string TestReference(TestKind test) {
  return test == TestKind::kDclf ? "Diggle 1986, J. Neurosci. Methods 18: 115-125"
                                 : "Myllym\u00E4ki et al. 2017, J. R. Stat. Soc. B 79: 381-404";
}

std::string NullText(const NullModel& model) {
  std::string text = "the " + NullModelName(model) + " null model (" + NullModelMeaning(model) + ")";
  if (model.kind == NullModel::kTorus) text += " after Lotwick and Silverman (1982, J. R. Stat. Soc. B 44: 406-413)";
  return text;
}

std::string StatisticText(const Statistic& statistic, Combination combination) {
  switch (statistic.kind) {
    case Statistic::Kind::kDelta: return "Delta MCI";
    case Statistic::Kind::kMci: return "MCI";
    case Statistic::Kind::kSpecies: return "the " + statistic.Describe();
    case Statistic::Kind::kCombined:
      return std::string("Delta MCI and the contributions of every species (the ") +
             (combination == Combination::kTwoStep ? "two-step" : "one-step") +
             " combined test of Mrkvi\u010Dka, Myllym\u00E4ki and Hahn 2017, Stat. Comput. 27: 1239-1255: " +
             (combination == Combination::kTwoStep
                  ? "each tested on its own, the curves then ordered by the extreme rank length of their p-values)"
                  : "their curves tested as one)");
    case Statistic::Kind::kSpeciesSet:
      return "the " + statistic.Describe() +
             ", each species' curve tested on its own (p-values adjusted by Holm's method and, as false discovery "
             "rate q-values, by Benjamini and Hochberg's) and all together as the " +
             std::string(combination == Combination::kTwoStep ? "two-step" : "one-step") +
             " combined test for the family-wise adjusted p-values";
  }
  return "";
}

std::string Plural(long long count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string RadiiText(const std::vector<double>& radii) {
  if (radii.empty()) return "no radius";
  if (radii.size() == 1) return Number(radii[0]) + " (one radius)";
  const double step = (radii.back() - radii.front()) / static_cast<double>(radii.size() - 1);
  bool even = step > 0;
  for (std::size_t k = 1; even && k < radii.size(); ++k) {
    even = static_cast<float>(radii[k] - radii[k - 1]) == static_cast<float>(step) ||
           std::fabs(radii[k] - radii[k - 1] - step) <= 1e-6 * std::fabs(step);
  }
  const std::string count = " (" + std::to_string(radii.size()) + " radii)";
  if (even) return Number(radii.front()) + " to " + Number(radii.back()) + " by " + Number(step) + count;
  std::vector<std::string> shown;
  for (std::size_t k = 0; k < radii.size(); ++k) {
    if (radii.size() > 12 && k == 6) shown.push_back("...");
    if (radii.size() > 12 && k >= 6 && k + 6 < radii.size()) continue;
    shown.push_back(Number(radii[k]));
  }
  return Joined(shown) + count;
}

std::string MethodsParagraph(const MethodsRun& run) {
  const TestRequest& q = *run.request;
  std::string text;
  text += "We analysed the pattern of " + Plural(run.plants, "plant", "plants") + " of " +
          Plural(run.species, "species", "species") + " in " + run.window + " (" + run.map_name + ") with " +
          run.software + ". ";
  if (!run.selection.empty()) text += run.selection + " ";
  text += "Around every plant whose circle of radius r lay wholly inside the window, a circular plot recorded the "
          "species present within distance r, at r = " + RadiiText(q.radii) + "; " + ModeText(q.ifsub) + ". ";
  if (!run.distances.empty()) text += run.distances + " ";
  text += "At each radius, MCI is the mean information, -ln \u03C1 in nats (natural logarithms), of the plots' "
          "presence/absence combinations, \u03C1 being the probability of a combination when every species is placed "
          "independently at random with its own density (Poisson), Exp(MCI) its expectation under that model (the "
          "sum of the species' presence/absence entropies), and Delta MCI = MCI - Exp(MCI). ";
  if (q.nsim == 0)
    return text + "We computed " + q.statistic.Describe() + " of the observed map alone, with no simulation and no test.";
  std::string over = "all radii";
  if (q.test_from || q.test_to) {
    over = "the radii" + (q.test_from ? " from " + Number(*q.test_from) : std::string()) +
           (q.test_to ? " to " + Number(*q.test_to) : std::string());
  }
  if (EachFocal(q.null_model) && q.statistic.kind == Statistic::Kind::kSpeciesSet) {
    text += "We tested the " + q.statistic.Describe() + " over " + over +
            ", each species in turn as the focal one: its curve against N = " + std::to_string(q.nsim) +
            " maps of its own, on which its plants were placed anew " +
            (q.null_model.kernel ? "by a Gaussian kernel estimate of its own intensity, edge-corrected in the window, "
                                   "with bandwidth " +
                                       (q.null_model.sigma == 0.0 ? std::string("chosen by likelihood cross-validation")
                                                                  : Number(q.null_model.sigma))
                                 : std::string("independently and uniformly in the window")) +
            " and every other plant kept its place and species, with a global envelope test, the " +
            std::string(TestTitle(TestKind::kErl)) + " test (" + AlternativeText(q.alternative) + "; " +
            TestReference(TestKind::kErl) + "), with seed " + std::to_string(q.seed) +
            " (each species its own random streams under it) and level " + Number(q.alpha) +
            ". As the species' curves came from different simulated maps, the family was tested by Holm's method "
            "over the species' p-values (family-wise, under any dependence between them), and false discoveries "
            "were controlled by Benjamini and Hochberg's q-values; no envelope of the family was formed. ";
  } else {
  text += "We tested " + StatisticText(q.statistic, q.combination) + " over " + over + " at once with a global envelope test, the " +
          std::string(TestTitle(run.test)) + " test (" + AlternativeText(q.alternative) + "; " +
          TestReference(run.test) + "), against N = " + std::to_string(q.nsim) + " maps simulated under " +
          NullText(q.null_model) + ", with seed " + std::to_string(q.seed) + " and level " + Number(q.alpha) + ". ";
  }
  if (Fitted(q.null_model)) {
    const bool inhomogeneous = q.null_model.kind == NullModel::kThomas && q.null_model.kernel;
    const bool focal = q.null_model.kind == NullModel::kFocal;
    text += std::string(focal ? "The focal species was" : "Each species was") + " fitted as " +
            (inhomogeneous ? "an inhomogeneous Thomas process" : "a Thomas process") +
            " (Thomas 1949, Biometrika 36: 18-25) by minimum contrast on its " +
            (inhomogeneous ? "inhomogeneous K function (Baddeley, Moller and Waagepetersen 2000, Stat. Neerl. 54: "
                             "329-350; Waagepetersen 2007, Biometrics 63: 252-258), each pair weighted by the inverse "
                             "of its species' kernel estimate of intensity at both plants"
                           : std::string("K function")) +
            " (Diggle and Gratton 1984, J. R. Stat. Soc. B 46: 193-227), K edge-corrected by the "
            "translation correction in a rectangle and the border correction in a polygon, over r up to " +
            (q.thomas_fit.rmax > 0.0 ? Number(q.thomas_fit.rmax) : std::string("a quarter of the window's shorter side")) +
            " with exponents q = " + Number(q.thomas_fit.q) + " and p = " + Number(q.thomas_fit.p) +
            "; species of fewer than " + std::to_string(q.thomas_fit.min_plants) +
            " plants, or without clustering, were placed " + (inhomogeneous ? "by their kernel estimate" : "at random") +
            "; every simulated species kept its number of plants. ";
    if (q.composite > 0)
      text += "The p-value was corrected for the fit by the two-stage Monte Carlo test of Dao and Genton (2014, J. "
              "Comput. Graph. Stat. 23: 497-517): each simulated map was refitted and tested against " +
              std::to_string(q.composite) + " maps simulated from its own fit. ";
  }
  char floor[32];
  std::snprintf(floor, sizeof floor, "%.4g", 1.0 / (q.nsim + 1));
  if (EachFocal(q.null_model) && q.statistic.kind == Statistic::Kind::kSpeciesSet)
    return text + "Each species' p-value counts its observed curve among the N + 1 curves of its species (so it is "
                  "at least 1/(N + 1) = " + std::string(floor) + ").";
  text += "The p-value counts the observed curve among the N + 1 curves (so it is at least 1/(N + 1) = " +
          std::string(floor) + ") and is reported with its Monte Carlo standard error (delete-a-group "
          "jackknife over groups of simulations), or, where no simulated curve was as extreme as the observed one, "
          "with an upper bound instead.";
  if (run.test == TestKind::kRank)
    text += " The extreme rank test gives a p-interval, from the share of curves more extreme than the observed one "
            "to the share at least as extreme; where it spans the level the test is undecided.";
  return text;
}

}  // namespace kalvor::ktest
