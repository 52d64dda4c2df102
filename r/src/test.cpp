// The global envelope test for mci_test() and the curve set for
// mci_curves(): the simulations and tests of kalvor-test, from its own
// library, so the curves, p-values and envelopes are those of the program
// for the same map, options and seed.
#include <Rcpp.h>

#include <atomic>
#include <charconv>
#include <string>
#include <vector>

#include "r_map.h"
#include "tools/ktest/curve.h"
#include "tools/ktest/global_envelope.h"
#include "tools/ktest/null_model.h"
#include "tools/ktest/simulate.h"

namespace {

namespace kt = kalvor::ktest;

std::uint64_t ParseSeed(const std::string& text) {
  std::uint64_t seed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    Rcpp::stop("the seed must be a whole number from 0 to 18446744073709551615, not %s", text);
  return seed;
}

Rcpp::NumericVector Values(const std::vector<double>& v) { return Rcpp::NumericVector(v.begin(), v.end()); }
Rcpp::IntegerVector Values(const std::vector<int>& v) { return Rcpp::IntegerVector(v.begin(), v.end()); }

Rcpp::List TestList(const kt::GlobalTest& t) {
  return Rcpp::List::create(Rcpp::Named("p") = t.p, Rcpp::Named("extreme_count") = t.extreme_count,
                            Rcpp::Named("low") = Values(t.low), Rcpp::Named("high") = Values(t.high),
                            Rcpp::Named("central") = Values(t.central), Rcpp::Named("exits") = Values(t.exits));
}

}  // namespace

// The observed curve of the map and `nsim` simulated ones under the null
// model, with the ERL and MAD tests and the pointwise band at level alpha;
// with `curves_only`, the simulated curves as a radii x nsim matrix instead
// of the tests. Ctrl-C skips the simulations not yet started and ends the
// call with an R interrupt.
// [[Rcpp::export(name = ".global_test")]]
Rcpp::List GlobalTestR(Rcpp::List map_list, Rcpp::NumericVector radii_r, int ifsub, std::string statistic,
                       std::string null_model, int nsim, std::string seed, double alpha, int threads,
                       bool curves_only) {
  const kalvor::rpkg::RMap map = kalvor::rpkg::MapFromR(map_list);
  const std::vector<double> radii = kalvor::rpkg::RadiiFor(*map.map, radii_r);
  const auto parsed_statistic = kt::ParseStatistic(statistic);
  if (!parsed_statistic || (parsed_statistic->kind == kt::Statistic::Kind::kSpecies &&
                            parsed_statistic->species > map.map->nsp))
    Rcpp::stop("unknown statistic %s", statistic);
  const auto parsed_null = kt::ParseNullModel(null_model);
  if (!parsed_null) Rcpp::stop("unknown null model %s", null_model);
  if (nsim < 1) Rcpp::stop("nsim must be 1 or more");

  std::atomic<bool> stop{false};
  kt::SimulationPlan plan;
  plan.observed = map.map.get();
  plan.dens = map.dens.data();
  plan.ifsub = ifsub;
  plan.radii = radii;
  plan.statistic = *parsed_statistic;
  plan.null_model = *parsed_null;
  plan.seed = ParseSeed(seed);
  plan.threads = kalvor::rpkg::ThreadsFor(threads);
  plan.stop = &stop;

  const int stages = static_cast<int>(radii.size());
  kt::CurveSet curves(stages, nsim);
  if (const int stage = kt::ObservedCurve(plan, curves.curve(0)); stage >= 0)
    Rcpp::stop("at r = %g the pattern has no plot whose combination has a nonzero probability, so %s is "
               "undefined there; choose smaller radii",
               radii[stage], parsed_statistic->Describe());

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
  const kt::SimulationFailure failure = kt::SimulateCurves(plan, curves, &hook);
  if (stop.load()) throw Rcpp::internal::InterruptedException();
  if (failure.simulation > 0)
    Rcpp::stop("simulated map %d has no plot with a nonzero probability at r = %g, so %s is undefined there; "
               "choose smaller radii",
               failure.simulation, radii[failure.stage], parsed_statistic->Describe());

  const std::span<const double> observed = curves.curve(0);
  if (curves_only) {
    Rcpp::NumericMatrix simulated(stages, nsim);
    for (int c = 1; c <= nsim; ++c)
      for (int s = 0; s < stages; ++s) simulated(s, c - 1) = curves.at(c, s);
    return Rcpp::List::create(Rcpp::Named("observed") = Rcpp::NumericVector(observed.begin(), observed.end()),
                              Rcpp::Named("simulated") = simulated,
                              Rcpp::Named("statistic") = parsed_statistic->Describe());
  }

  const kt::GlobalTest erl = kt::ErlTest(curves, alpha);
  const kt::GlobalTest mad = kt::MadTest(curves, alpha);
  const kt::PointwiseBand pointwise = kt::PointwiseEnvelope(curves, alpha);
  const std::vector<int> pointwise_exits = kt::Exits(observed, pointwise.low, pointwise.high);
  return Rcpp::List::create(
      Rcpp::Named("observed") = Rcpp::NumericVector(observed.begin(), observed.end()),
      Rcpp::Named("erl") = TestList(erl), Rcpp::Named("mad") = TestList(mad),
      Rcpp::Named("pointwise_low") = Values(pointwise.low), Rcpp::Named("pointwise_high") = Values(pointwise.high),
      Rcpp::Named("pointwise_exits") = Values(pointwise_exits),
      Rcpp::Named("statistic") = parsed_statistic->Describe(),
      Rcpp::Named("null_meaning") = std::string(kt::NullModelMeaning(*parsed_null)));
}

// The fewest simulations for which the pointwise band, and with it the
// global envelopes, exists at level alpha: one curve in each tail.
// [[Rcpp::export(name = ".minimum_simulations")]]
int MinimumSimulationsR(double alpha) {
  int n = 1;
  while (kt::TailCount(alpha / 2.0, n + 1) < 1 && n < 999999) ++n;
  return n;
}
