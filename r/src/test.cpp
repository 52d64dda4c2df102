// The global envelope tests for mci_test() and the curve set for
// mci_curves(): the simulations and tests of kalvor-test, from its own
// library, so the curves, p-values and envelopes are those of the program
// for the same map, options and seed.
#include <Rcpp.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "r_map.h"
#include "tools/forest/forest_curves.h"
#include "tools/forest/forest_null.h"
#include "tools/ktest/curve.h"
#include "tools/ktest/forest_run.h"
#include "tools/ktest/global_envelope.h"
#include "tools/ktest/null_model.h"
#include "tools/ktest/results.h"
#include "tools/ktest/simulate.h"

namespace {

namespace kt = kalvor::ktest;

// kalvor-test keeps every curve for the ranks and refuses runs of more
// values; so does the package, which holds them in R's memory as well.
constexpr double kMaxCurveValues = 10'000'000;

std::uint64_t ParseSeed(const std::string& text) {
  std::uint64_t seed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    Rcpp::stop("the seed must be a whole number from 0 to 18446744073709551615, not %s", text);
  return seed;
}

// NaN (an undefined value) as R's NA.
double ToR(double v) { return std::isnan(v) ? NA_REAL : v; }

Rcpp::NumericVector Values(std::span<const double> v) {
  Rcpp::NumericVector out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = ToR(v[i]);
  return out;
}
Rcpp::IntegerVector Values(const std::vector<int>& v) { return Rcpp::IntegerVector(v.begin(), v.end()); }
Rcpp::IntegerVector FromOne(const std::vector<int>& v) {
  Rcpp::IntegerVector out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i] + 1;
  return out;
}

Rcpp::List TestList(const kt::GlobalTest& t) {
  return Rcpp::List::create(
      Rcpp::Named("key") = std::string(kt::TestKey(t.kind)), Rcpp::Named("title") = std::string(kt::TestTitle(t.kind)),
      Rcpp::Named("p") = t.p, Rcpp::Named("p_low") = t.p_low, Rcpp::Named("extreme_count") = t.extreme_count,
      Rcpp::Named("more_extreme_count") = t.more_extreme_count, Rcpp::Named("standard_error") = t.standard_error,
      Rcpp::Named("rank_based") = kt::RankBased(t.kind), Rcpp::Named("low") = Values(t.low),
      Rcpp::Named("high") = Values(t.high), Rcpp::Named("exits") = Values(t.exits));
}

// Curves `first`..`last` of the set as a matrix, one row per point.
Rcpp::NumericMatrix CurveMatrix(const kt::CurveSet& set, int first, int last) {
  Rcpp::NumericMatrix m(set.points(), last - first + 1);
  for (int c = first; c <= last; ++c)
    for (int p = 0; p < set.points(); ++p) m(p, c - first) = ToR(set.at(c, p));
  return m;
}

template <typename T>
T Setting(const Rcpp::List& settings, const char* name) {
  return Rcpp::as<T>(settings[name]);
}

}  // namespace

// The observed curve of the map and `nsim` simulated ones under the null
// model (settings: ifsub, statistic, null, nsim, seed, alpha, alternative,
// test_from, test_to (NA: no bound), stop_at_undefined, allow_outside,
// threads, curves_only). With curves_only, every curve (undefined values
// NA); otherwise every test of kalvor-test on the radii of the test defined
// for every curve. A refusal of the map is an R error; the outcomes the R
// code words itself (an undefined simulation that stops the run, no radius
// left, no information) come back as `outcome`. Ctrl-C skips the
// simulations not yet started and ends the call with an R interrupt.
// [[Rcpp::export(name = ".global_test")]]
Rcpp::List GlobalTestR(Rcpp::List map_list, Rcpp::NumericVector radii_r, Rcpp::List settings) {
  const kalvor::rpkg::RMap map = kalvor::rpkg::MapFromR(map_list);
  const std::vector<double> radii = kalvor::rpkg::RadiiFor(map, radii_r);
  const std::string statistic_text = Setting<std::string>(settings, "statistic");
  const std::string null_text = Setting<std::string>(settings, "null");
  const std::string alternative_text = Setting<std::string>(settings, "alternative");
  const auto statistic = kt::ParseStatistic(statistic_text);
  if (!statistic || (statistic->kind == kt::Statistic::Kind::kSpecies && statistic->species > map.species()))
    Rcpp::stop("unknown statistic %s", statistic_text);
  const auto null_model = kt::ParseNullModel(null_text);
  if (!null_model) Rcpp::stop("unknown null model %s", null_text);
  const auto alternative = kt::ParseAlternative(alternative_text);
  if (!alternative) Rcpp::stop("unknown alternative %s", alternative_text);
  const int nsim = Setting<int>(settings, "nsim");
  const double alpha = Setting<double>(settings, "alpha");
  const bool curves_only = Setting<bool>(settings, "curves_only");
  if (nsim < (curves_only ? 0 : 1)) Rcpp::stop("nsim must be %d or more", curves_only ? 0 : 1);
  if (!curves_only && nsim < kt::MinimumSimulations(alpha, *alternative))
    Rcpp::stop("too few simulations for the pointwise band at level %g", alpha);

  // The refusals of kalvor-test: a model that cannot test the map, and
  // points outside the window (kalvor's maps: those the model moves inside,
  // unless allowed; a map of any size takes only points inside).
  int outside = 0;
  if (nsim == 0) {
    // The observed curve alone: the null model plays no part.
  } else if (map.forest) {
    if (const auto refusal = kalvor::forest::NullModelRefusal(kt::ForestNull(*null_model), *map.forest))
      Rcpp::stop("null = \"%s\": %s", kt::NullModelName(*null_model), *refusal);
    if (const std::vector<long long> out = map.Outside(); !out.empty())
      Rcpp::stop("%s: a pattern beyond kalvor's limits or in a polygon window takes only points inside it",
                 kalvor::rpkg::OutsideText(map_list, out));
  } else {
    if (const std::string problem = kt::NullModelProblem(*null_model, *map.map); !problem.empty()) Rcpp::stop(problem);
    outside = kt::PlantsMovedInside(*null_model, *map.map);
    if (outside > 0 && !Setting<bool>(settings, "allow_outside"))
      Rcpp::stop("%d of %d points lie outside the window, and the %s null model puts every simulated point inside, "
                 "so the test would find that difference alone; correct the pattern, use null = \"labels\", or go "
                 "on with allow_outside = TRUE",
                 outside, map.map->n, kt::NullModelName(*null_model));
  }

  const std::vector<kt::Statistic> parts = kt::CurveParts(*statistic, map.species());
  const int stages = static_cast<int>(radii.size());
  const int points = static_cast<int>(parts.size()) * stages;
  if ((static_cast<double>(nsim) + 1) * points > kMaxCurveValues)
    Rcpp::stop("%d curves of %d values are more than kalvor-test keeps (%.0f); choose fewer simulations or radii",
               nsim + 1, points, kMaxCurveValues);

  // The radii of the test: in single precision, as kalvor-test compares
  // them with its --test-radii.
  const double from = Setting<double>(settings, "test_from"), to = Setting<double>(settings, "test_to");
  std::vector<char> wanted(static_cast<std::size_t>(points));
  for (int p = 0; p < points; ++p) {
    const float r = static_cast<float>(radii[p % stages]);
    wanted[p] = (ISNAN(from) || r >= static_cast<float>(from)) && (ISNAN(to) || r <= static_cast<float>(to));
  }

  std::atomic<bool> stop{false};
  const std::uint64_t seed = ParseSeed(Setting<std::string>(settings, "seed"));
  const int threads = kalvor::rpkg::ThreadsFor(Setting<int>(settings, "threads"));
  const bool stop_at_undefined = Setting<bool>(settings, "stop_at_undefined");
  const int ifsub = Setting<int>(settings, "ifsub");
  kt::CurveSet curves(points, nsim);

  kt::SimulationPlan plan;
  std::unique_ptr<kalvor::forest::ForestCurves> forest_curves;
  if (map.forest) {
    forest_curves = std::make_unique<kalvor::forest::ForestCurves>(*map.forest, radii, ifsub, kt::ForestParts(parts),
                                                                   kt::ForestNull(*null_model));
    kt::ForestObservedCurve(*forest_curves, threads, curves.curve(0));
  } else {
    plan.observed = map.map.get();
    plan.dens = map.dens.data();
    plan.ifsub = ifsub;
    plan.radii = radii;
    plan.statistic = *statistic;
    plan.null_model = *null_model;
    plan.seed = seed;
    plan.threads = threads;
    plan.stop = &stop;
    plan.stop_at_undefined = stop_at_undefined;
    kt::ObservedCurve(plan, curves.curve(0));
  }
  for (int s = 0; s < stages; ++s)
    if (wanted[s] && std::isnan(curves.at(0, s)) && nsim > 0)
      Rcpp::stop("at r = %g the pattern %s, so %s is undefined there; choose smaller radii or test_radii", radii[s],
                 !map.forest && kt::HasPlotCentre(plan, 0, radii[s])
                     ? "has only plots whose combination has probability 0 (in single precision)"
                     : "has no plot centre (no point lies at least r from every edge of the window)",
                 statistic->Describe());

  kt::ProgressHook hook;
  hook.interval_seconds = 0.1;
  hook.report = [&](int) {
    if (stop.load()) return;
    try {
      Rcpp::checkUserInterrupt();
    } catch (const Rcpp::internal::InterruptedException&) {
      stop.store(true);
    }
  };
  const kt::SimulationFailure failure =
      forest_curves ? kt::SimulateForestCurves({forest_curves.get(), seed, {threads, 1, &stop, stop_at_undefined}},
                                               curves, &hook)
                    : kt::SimulateCurves(plan, curves, &hook);
  if (stop.load()) throw Rcpp::internal::InterruptedException();

  Rcpp::CharacterVector part_names(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) part_names[i] = parts[i].OptionText();
  Rcpp::List out = Rcpp::List::create(
      Rcpp::Named("observed") = Values(curves.curve(0)), Rcpp::Named("parts") = part_names,
      Rcpp::Named("statistic") = statistic->Describe(), Rcpp::Named("null_name") = kt::NullModelName(*null_model),
      Rcpp::Named("null_meaning") = kt::NullModelMeaning(*null_model), Rcpp::Named("outside") = outside,
      Rcpp::Named("undefined_count") = failure.count, Rcpp::Named("undefined_simulation") = failure.simulation,
      Rcpp::Named("undefined_stage") = failure.stage + 1,
      Rcpp::Named("wanted") = Rcpp::LogicalVector(wanted.begin(), wanted.end()), Rcpp::Named("outcome") = "done");

  if (stop_at_undefined && failure.simulation > 0) {
    out["outcome"] = "stopped";
    out["simulated"] = CurveMatrix(curves, 1, failure.simulation);
    return out;
  }
  if (curves_only) {
    out["simulated"] = CurveMatrix(curves, 1, nsim);
    return out;
  }

  const kt::TestResults results = kt::TestCurves(curves, wanted, alpha, *alternative);
  if (results.used.empty()) {
    out["outcome"] = "nothing_defined";
    return out;
  }
  out["used"] = FromOne(results.used);
  out["tied"] = FromOne(results.tied);
  if (results.no_information()) {
    out["outcome"] = "no_information";
    return out;
  }
  Rcpp::List tests(results.tests.size());
  Rcpp::CharacterVector keys(results.tests.size());
  for (std::size_t i = 0; i < results.tests.size(); ++i) {
    tests[i] = TestList(results.tests[i]);
    keys[i] = std::string(kt::TestKey(results.tests[i].kind));
  }
  tests.attr("names") = keys;
  const std::span<const double> observed = results.tested.curve(0);
  out["tests"] = tests;
  out["central"] = Values(results.central());
  out["pointwise_low"] = Values(results.pointwise.low);
  out["pointwise_high"] = Values(results.pointwise.high);
  out["pointwise_exits"] = Values(kt::Exits(observed, results.pointwise.low, results.pointwise.high));
  out["pointwise_k"] = results.pointwise.k;
  out["pointwise_level"] = results.pointwise.level;
  return out;
}

// The fewest simulations for which the pointwise band, and with it the
// global envelopes, exists at level alpha (Inf beyond what can be run).
// [[Rcpp::export(name = ".minimum_simulations")]]
double MinimumSimulationsR(double alpha, std::string alternative) {
  const auto parsed = kt::ParseAlternative(alternative);
  if (!parsed) Rcpp::stop("unknown alternative %s", alternative);
  return kt::MinimumSimulations(alpha, *parsed);
}
