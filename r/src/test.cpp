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

#include "inference/curve.h"
#include "inference/local_information.h"
#include "inference/global_envelope.h"
#include "inference/global_test.h"
#include "inference/methods_text.h"
#include "inference/null_model.h"
#include "inference/results.h"
#include "inference/thomas.h"
#include "inference/thomas_fits.h"
#include "r_map.h"

namespace {

namespace kt = kalvor::ktest;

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
      Rcpp::Named("floor_bound") = ToR(t.floor_bound), Rcpp::Named("part_p") = Values(t.part_p),
      Rcpp::Named("low") = Values(t.low), Rcpp::Named("high") = Values(t.high), Rcpp::Named("exits") = Values(t.exits));
}

std::string DecisionText(kt::Decision d) {
  return d == kt::Decision::kRejected ? "rejected" : d == kt::Decision::kUndecided ? "undecided" : "not rejected";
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

// The R error of a refusal of the test.
[[noreturn]] void StopFor(const kt::Refusal& r, const kt::TestRequest& q, const Rcpp::List& map_list,
                          const std::string& statistic_text, const kt::Statistic& statistic) {
  switch (r.kind) {
    case kt::RefusalKind::kSpeciesUnnamed:
    case kt::RefusalKind::kSpeciesNotFound:
    case kt::RefusalKind::kSpeciesBeyond:
      Rcpp::stop("unknown statistic %s", statistic_text);
    case kt::RefusalKind::kNullModel:
      if (r.forest) Rcpp::stop("null = \"%s\": %s", kt::NullModelName(q.null_model), r.detail);
      Rcpp::stop(r.detail);
    case kt::RefusalKind::kCompositeUnfitted:
      Rcpp::stop("composite needs a fitted null model (null = \"thomas\"), not \"%s\"", kt::NullModelName(q.null_model));
    case kt::RefusalKind::kOutsideWindow:
      Rcpp::stop("%s: a pattern beyond kalvor's limits or in a polygon window takes only points inside it",
                 kalvor::rpkg::OutsideText(map_list, r.points));
    case kt::RefusalKind::kOutsideRectangle:
      Rcpp::stop("%d of %d points lie outside the window, and the %s null model puts every simulated point inside, "
                 "so the test would find that difference alone; correct the pattern, use null = \"labels\", or go "
                 "on with allow_outside = TRUE",
                 static_cast<int>(r.count), static_cast<int>(r.total), kt::NullModelName(q.null_model));
    case kt::RefusalKind::kRadiusNotPositive:
    case kt::RefusalKind::kTooManyRadii:
    case kt::RefusalKind::kPlotsTooLarge:
      kalvor::rpkg::StopForRadii(r);
    case kt::RefusalKind::kTooFewSimulations:
      Rcpp::stop("too few simulations for the pointwise band at level %g", q.alpha);
    case kt::RefusalKind::kTooManyCurveValues:
      Rcpp::stop("%d curves of %d values are more than kalvor-test keeps (%.0f); choose fewer simulations or radii",
                 static_cast<int>(r.count), static_cast<int>(r.total), static_cast<double>(r.limit));
    case kt::RefusalKind::kNoSpeciesTested:
      Rcpp::stop("statistic = \"%s\": every species has fewer than %.0f plants, none is tested; choose a smaller "
                 "min_tested",
                 statistic_text, static_cast<double>(r.limit));
    case kt::RefusalKind::kUndefinedObserved:
      Rcpp::stop("at r = %g the pattern %s, so %s is undefined there; choose smaller radii or test_radii", r.radius,
                 r.plot_centres ? "has only plots whose combination has probability 0 (in single precision)"
                                : "has no plot centre (no point lies at least r from every edge of the window)",
                 statistic.Describe());
    default:
      Rcpp::stop("the test cannot be run");
  }
}

// The species table: one column per field, rows by species number (the
// rare ones NA).
Rcpp::List SpeciesList(const kt::SpeciesTable& t, const std::vector<double>& radii) {
  const std::size_t n = t.rows.size();
  Rcpp::IntegerVector species(n);
  Rcpp::NumericVector plants(n), p(n), p_family(n), p_holm(n), q(n), largest(n), largest_at(n);
  Rcpp::CharacterVector status(n), above(n), below(n), fdr_above(n), fdr_below(n);
  for (std::size_t i = 0; i < n; ++i) {
    const kt::SpeciesRow& row = t.rows[i];
    species[i] = row.species;
    plants[i] = static_cast<double>(row.plants);
    status[i] = row.rare ? "rare" : "tested";
    p[i] = row.rare ? NA_REAL : row.p;
    p_family[i] = row.rare || std::isnan(row.p_family) ? NA_REAL : row.p_family;
    p_holm[i] = row.rare ? NA_REAL : row.p_holm;
    q[i] = row.rare ? NA_REAL : row.q;
    above[i] = kt::ExitRadiiText(row, radii, 1);
    below[i] = kt::ExitRadiiText(row, radii, -1);
    fdr_above[i] = kt::ExitRadiiText(row.fdr_exits, radii, 1);
    fdr_below[i] = kt::ExitRadiiText(row.fdr_exits, radii, -1);
    largest[i] = row.rare || row.largest_at < 0 ? NA_REAL : row.largest();
    largest_at[i] = row.rare || row.largest_at < 0 ? NA_REAL : radii[static_cast<std::size_t>(row.largest_at)];
  }
  return Rcpp::List::create(Rcpp::Named("species") = species, Rcpp::Named("plants") = plants,
                            Rcpp::Named("status") = status, Rcpp::Named("p") = p, Rcpp::Named("p_family") = p_family,
                            Rcpp::Named("p_holm") = p_holm, Rcpp::Named("q") = q, Rcpp::Named("above") = above,
                            Rcpp::Named("below") = below, Rcpp::Named("largest_departure") = largest,
                            Rcpp::Named("largest_at") = largest_at, Rcpp::Named("fdr_above") = fdr_above,
                            Rcpp::Named("fdr_below") = fdr_below);
}

// The departure of every tested species at every radius, in long form
// (species by number, radii ascending): the rows of kalvor-test
// --departures, exit "above", "below", "inside" or NA where not tested.
Rcpp::List DeparturesList(const kt::SpeciesTable& t, const std::vector<double>& radii) {
  std::size_t n = 0;
  for (const kt::SpeciesRow& row : t.rows) n += row.rare ? 0 : radii.size();
  Rcpp::IntegerVector species(n);
  Rcpp::NumericVector radius(n), departure(n);
  Rcpp::CharacterVector exit(n);
  std::size_t i = 0;
  for (const kt::SpeciesRow& row : t.rows) {
    if (row.rare) continue;
    for (std::size_t s = 0; s < radii.size(); ++s, ++i) {
      species[i] = row.species;
      radius[i] = radii[s];
      const bool tested = !std::isnan(row.departure[s]);
      departure[i] = tested ? row.departure[s] : NA_REAL;
      if (tested) {
        exit[i] = row.exits[s] > 0 ? "above" : row.exits[s] < 0 ? "below" : "inside";
      } else {
        exit[i] = NA_STRING;
      }
    }
  }
  return Rcpp::List::create(Rcpp::Named("species") = species, Rcpp::Named("radius") = radius,
                            Rcpp::Named("departure") = departure, Rcpp::Named("exit") = exit);
}

// The package's side of a run: Ctrl-C, seen about every tenth of a second,
// skips the simulations not yet started.
class InterruptObserver final : public kt::TestObserver {
 public:
  explicit InterruptObserver(std::atomic<bool>& stop) : stop_(stop) {
    hook_.interval_seconds = 0.1;
    hook_.report = [this](int) {
      if (stop_.load()) return;
      try {
        Rcpp::checkUserInterrupt();
      } catch (const Rcpp::internal::InterruptedException&) {
        stop_.store(true);
      }
    };
  }
  const kt::ProgressHook* Progress(int) override { return &hook_; }

 private:
  std::atomic<bool>& stop_;
  kt::ProgressHook hook_;
};

// The request of a test from its settings (ifsub, statistic, null, nsim,
// seed, alpha, alternative, test_from, test_to (NA: no bound), combination,
// stop_at_undefined, allow_outside, threads, curves_only).
kt::TestRequest RequestFromR(const kalvor::rpkg::RMap& map, const Rcpp::NumericVector& radii_r,
                             const Rcpp::List& settings) {
  const std::string statistic_text = Setting<std::string>(settings, "statistic");
  const std::string null_text = Setting<std::string>(settings, "null");
  const std::string alternative_text = Setting<std::string>(settings, "alternative");
  const auto statistic = kt::ParseStatistic(statistic_text);
  if (!statistic) Rcpp::stop("unknown statistic %s", statistic_text);
  const auto null_model = kt::ParseNullModel(null_text);
  if (!null_model) Rcpp::stop("unknown null model %s", null_text);
  const auto alternative = kt::ParseAlternative(alternative_text);
  if (!alternative) Rcpp::stop("unknown alternative %s", alternative_text);
  const int nsim = Setting<int>(settings, "nsim");
  const bool curves_only = Setting<bool>(settings, "curves_only");
  if (nsim < (curves_only ? 0 : 1)) Rcpp::stop("nsim must be %d or more", curves_only ? 0 : 1);
  const std::string combination_text = Setting<std::string>(settings, "combination");
  const auto combination = kt::ParseCombination(combination_text);
  if (!combination) Rcpp::stop("unknown combination %s", combination_text);

  kt::TestRequest q;
  q.map = &map;
  q.handed_over = true;
  q.radii.assign(radii_r.begin(), radii_r.end());
  q.ifsub = Setting<int>(settings, "ifsub");
  q.statistic = *statistic;
  if (settings.containsElementNamed("min_tested")) q.min_tested = static_cast<long long>(Setting<double>(settings, "min_tested"));
  q.null_model = *null_model;
  q.allow_outside = Setting<bool>(settings, "allow_outside");
  q.nsim = nsim;
  q.seed = ParseSeed(Setting<std::string>(settings, "seed"));
  q.alpha = Setting<double>(settings, "alpha");
  q.alternative = *alternative;
  q.combination = *combination;
  if (settings.containsElementNamed("fdr_envelope")) {
    const std::string fdr_text = Setting<std::string>(settings, "fdr_envelope");
    const auto fdr = kt::ParseFdrAlgorithm(fdr_text);
    if (!fdr) Rcpp::stop("unknown FDR envelope algorithm %s", fdr_text);
    q.fdr_algorithm = *fdr;
  }
  // The radii of the test in single precision, as kalvor-test compares
  // them with its --test-radii.
  const double from = Setting<double>(settings, "test_from"), to = Setting<double>(settings, "test_to");
  if (!ISNAN(from)) q.test_from = static_cast<float>(from);
  if (!ISNAN(to)) q.test_to = static_cast<float>(to);
  q.stop_at_undefined = Setting<bool>(settings, "stop_at_undefined");
  q.threads = kalvor::rpkg::ThreadsFor(Setting<int>(settings, "threads"));
  q.curves_only = curves_only;
  q.composite = Setting<int>(settings, "composite");
  q.thomas_fit.rmax = Setting<double>(settings, "fit_range");
  q.thomas_fit.q = Setting<double>(settings, "fit_q");
  q.thomas_fit.p = Setting<double>(settings, "fit_p");
  return q;
}

}  // namespace

// The observed curve of the map and `nsim` simulated ones under the null
// model (settings: ifsub, statistic, null, nsim, seed, alpha, alternative,
// test_from, test_to (NA: no bound), combination, stop_at_undefined,
// allow_outside, threads, curves_only). With curves_only, every curve (undefined values
// NA); otherwise every test of kalvor-test on the radii of the test defined
// for every curve. A refusal of the map is an R error; the outcomes the R
// code words itself (an undefined simulation that stops the run, no radius
// left, no information) come back as `outcome`. Ctrl-C skips the
// simulations not yet started and ends the call with an R interrupt.
// [[Rcpp::export(name = ".global_test")]]
Rcpp::List GlobalTestR(Rcpp::List map_list, Rcpp::NumericVector radii_r, Rcpp::List settings) {
  const kalvor::rpkg::RMap map = kalvor::rpkg::MapFromR(map_list);
  const std::string statistic_text = Setting<std::string>(settings, "statistic");
  kt::TestRequest q = RequestFromR(map, radii_r, settings);
  std::atomic<bool> stop{false};
  q.stop = &stop;

  InterruptObserver observer(stop);
  const kt::TestOutcome o = kt::RunGlobalTest(q, observer);
  if (stop.load()) throw Rcpp::internal::InterruptedException();
  if (o.end == kt::TestEnd::kRefused) StopFor(o.refusal, q, map_list, statistic_text, o.statistic);

  const std::vector<kt::Statistic>& parts = o.parts;
  Rcpp::CharacterVector part_names(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) part_names[i] = parts[i].OptionText();
  Rcpp::List out = Rcpp::List::create(
      Rcpp::Named("observed") = Values(o.curves.curve(0)), Rcpp::Named("parts") = part_names,
      Rcpp::Named("statistic") = o.statistic.Describe(), Rcpp::Named("null_name") = kt::NullModelName(q.null_model),
      Rcpp::Named("null_meaning") = kt::NullModelMeaning(q.null_model), Rcpp::Named("outside") = o.outside,
      Rcpp::Named("undefined_count") = o.undefined.count, Rcpp::Named("undefined_simulation") = o.undefined.simulation,
      Rcpp::Named("undefined_stage") = o.undefined.stage + 1,
      Rcpp::Named("wanted") = Rcpp::LogicalVector(o.wanted.begin(), o.wanted.end()), Rcpp::Named("outcome") = "done");
  // The kernels' bandwidths by species (NA for a species kept in place, or
  // placed uniformly); kalvor's map numbers its kernels from 1.
  Rcpp::NumericVector bandwidths(o.tested().species(), NA_REAL);
  const std::size_t first = o.tested().forest ? 0 : 1;
  for (std::size_t k = first; k < o.kernels.size(); ++k)
    if (!o.kernels[k].plants.empty() && k - first < static_cast<std::size_t>(bandwidths.size()))
      bandwidths[static_cast<R_xlen_t>(k - first)] = o.kernels[k].sigma;
  out["bandwidths"] = bandwidths;

  switch (o.end) {
    case kt::TestEnd::kStopped:
      out["outcome"] = "stopped";
      out["simulated"] = CurveMatrix(o.curves, 1, o.undefined.simulation);
      return out;
    case kt::TestEnd::kCurves:
      out["simulated"] = CurveMatrix(o.curves, 1, q.nsim);
      return out;
    case kt::TestEnd::kNothingDefined:
      out["outcome"] = "nothing_defined";
      return out;
    default:
      break;
  }
  if (!o.fits.empty()) {
    const std::size_t S = o.fits.size();
    Rcpp::IntegerVector species(S), n(S);
    Rcpp::NumericVector kappa(S), sigma(S), mu(S), contrast(S);
    Rcpp::CharacterVector model(S);
    for (std::size_t k = 0; k < S; ++k) {
      const kalvor::forest::ThomasFit& f = o.fits[k];
      species[k] = static_cast<int>(k) + 1;
      n[k] = static_cast<int>(f.n);
      kappa[k] = f.fitted ? f.kappa : NA_REAL;
      sigma[k] = f.fitted ? f.sigma : NA_REAL;
      mu[k] = f.fitted ? f.mu : NA_REAL;
      contrast[k] = f.fitted ? f.contrast : NA_REAL;
      model[k] = kt::FitModel(f);
    }
    out["fits"] = Rcpp::List::create(Rcpp::Named("species") = species, Rcpp::Named("n") = n,
                                     Rcpp::Named("kappa") = kappa, Rcpp::Named("sigma") = sigma,
                                     Rcpp::Named("mu") = mu, Rcpp::Named("contrast") = contrast,
                                     Rcpp::Named("model") = model);
    out["fit_range"] = o.fit_rmax;
  }
  const kt::TestResults& results = o.results;
  if (!o.composite.empty()) out["composite"] = Rcpp::NumericVector(o.composite.begin(), o.composite.end());
  out["used"] = FromOne(results.used);
  out["tied"] = FromOne(results.tied);
  if (o.end == kt::TestEnd::kNoInformation) {
    out["outcome"] = "no_information";
    return out;
  }
  Rcpp::List tests(results.tests.size());
  Rcpp::CharacterVector keys(results.tests.size());
  for (std::size_t i = 0; i < results.tests.size(); ++i) {
    Rcpp::List t = TestList(results.tests[i]);
    t["decision"] = DecisionText(kt::Decide(results.tests[i], q.alpha));
    tests[i] = t;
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
  out["fdr"] = Rcpp::List::create(
      Rcpp::Named("algorithm") = std::string(kt::FdrAlgorithmKey(results.fdr.algorithm)),
      Rcpp::Named("index") = results.fdr.index, Rcpp::Named("pi0") = results.fdr.pi0,
      Rcpp::Named("widest") = results.fdr.widest, Rcpp::Named("low") = Values(results.fdr.low),
      Rcpp::Named("high") = Values(results.fdr.high), Rcpp::Named("exits") = Values(results.fdr.exits));
  if (o.statistic.kind == kt::Statistic::Kind::kSpeciesSet) {
    out["species"] = SpeciesList(o.species, o.radii);
    out["departures"] = DeparturesList(o.species, o.radii);
  }
  if (settings.containsElementNamed("local_radii")) {
    const std::vector<double> local_radii =
        kalvor::rpkg::RadiiFor(map, Rcpp::as<Rcpp::NumericVector>(settings["local_radii"]));
    const kalvor::forest::LocalInformation local = kt::LocalTermsOf(map, local_radii, q.ifsub, q.threads);
    const kt::LocalEnvelope envelope = kt::LocalNullEnvelope(
        {&map, o.radii, q.ifsub, o.null_model, o.kernels, q.seed, q.nsim, q.alpha, q.alternative, q.threads}, local);
    Rcpp::List terms = kalvor::rpkg::LocalTermsList(local);
    Rcpp::NumericVector low(local.terms.size(), NA_REAL), high(local.terms.size(), NA_REAL);
    if (envelope.defined)
      for (std::size_t i = 0; i < local.terms.size(); ++i)
        if (!std::isnan(envelope.low[i])) low[i] = envelope.low[i], high[i] = envelope.high[i];
    terms["null_low"] = low;
    terms["null_high"] = high;
    out["local"] = terms;
  }
  return out;
}

// The methods paragraph of the test the settings make, reported as `test`
// (a key such as "erl"): the same text as kalvor-test --methods.
// [[Rcpp::export(name = ".methods_text")]]
std::string MethodsTextR(Rcpp::List map_list, Rcpp::NumericVector radii_r, Rcpp::List settings, std::string test,
                         std::string window, std::string name, std::string software) {
  const kalvor::rpkg::RMap map = kalvor::rpkg::MapFromR(map_list);
  kt::TestRequest q = RequestFromR(map, radii_r, settings);
  const auto kind = kt::ParseTestKind(test);
  if (!kind) Rcpp::stop("unknown test %s", test);
  const kt::MethodsRun run{&q, *kind, static_cast<long long>(Rcpp::NumericVector(map_list["x"]).size()),
                           Rcpp::as<int>(map_list["nsp"]), window, name, software};
  return kt::MethodsParagraph(run);
}

// The most simulations a test runs.
// [[Rcpp::export(name = ".max_simulations")]]
int MaxSimulationsR() { return kt::kMaxSimulations; }

// The fewest simulations for which the pointwise band, and with it the
// global envelopes, exists at level alpha (Inf beyond what can be run).
// [[Rcpp::export(name = ".minimum_simulations")]]
double MinimumSimulationsR(double alpha, std::string alternative) {
  const auto parsed = kt::ParseAlternative(alternative);
  if (!parsed) Rcpp::stop("unknown alternative %s", alternative);
  return kt::MinimumSimulations(alpha, *parsed);
}
