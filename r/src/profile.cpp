// The statistics of one map at a series of radii, for mci_profile(), and
// the stage radii of kalvor's parameters, for mci_radii(). The work is done
// by the suite's engine; this file only moves values between R and it.
#include <Rcpp.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "analysis/run/load.h"
#include "analysis/stats/engine.h"
#include "analysis/stats/workers.h"
#include "r_map.h"
#include "inference/forest_curves.h"
#include "inference/curve.h"

namespace {

using kalvor::ktest::Statistic;
using kalvor::ktest::StageValue;
using kalvor::stats::StageResult;

// A map without plots too large at any radius: the stage radii of the
// parameters alone.
std::unique_ptr<kalvor::model::PointMap> UnboundedMap() {
  auto map = std::make_unique<kalvor::model::PointMap>();
  const float inf = std::numeric_limits<float>::infinity();
  kalvor::run::SetRectangle(*map, -inf, inf, -inf, inf);
  return map;
}

}  // namespace

// The radii of kalvor's stage loop for R (double), SM and CR (single):
// R, R + CR, ... by repeated addition while not above SM; one stage when
// CR <= 0. More than kalvor's stage tables hold is an error.
// [[Rcpp::export(name = ".stage_radii")]]
Rcpp::NumericVector StageRadiiR(double r, double sm, double cr) {
  const auto map = UnboundedMap();
  std::array<double, kalvor::model::kMaxStages + 1> radii{};
  bool too_large = false;
  const int count =
      kalvor::stats::StageRadii(r, static_cast<float>(sm), static_cast<float>(cr), *map, radii, &too_large);
  if (count > kalvor::model::kMaxStages)
    Rcpp::stop("these radii make more than %d stages, kalvor's limit; choose a larger CR",
               kalvor::model::kMaxStages);
  return Rcpp::NumericVector(radii.begin(), radii.begin() + count);
}

namespace {

// The stages of kalvor's map, as kalvor computes them.
Rcpp::List KalvorProfile(const kalvor::rpkg::RMap& map, const std::vector<double>& radii, int ifsub, int threads) {
  const int stages = static_cast<int>(radii.size());
  std::vector<std::int16_t> idx(static_cast<std::size_t>(map.kalvor.map->n));
  kalvor::run::ComputeRankOrder(*map.kalvor.map, idx);
  const kalvor::stats::PassInput input{map.kalvor.map.get(), map.kalvor.dens.data(), idx.data(), ifsub};

  kalvor::stats::Workers workers(kalvor::rpkg::ThreadsFor(threads));
  const kalvor::stats::PassEngine engine(input, radii, &workers);
  Rcpp::checkUserInterrupt();
  std::vector<StageResult> results(radii.size());
  // A few stages per thread at a time, so an interrupt is seen soon.
  const int chunk = 4 * workers.threads();
  for (int first = 0; first < stages; first += chunk) {
    const int count = std::min(chunk, stages - first);
    workers.ForEach(count, [&](int t) { engine.ComputeStage(first + t, results[first + t]); });
    Rcpp::checkUserInterrupt();
  }

  const int nsp = map.kalvor.map->nsp;
  Rcpp::IntegerVector plots(stages), zero_plots(stages);
  Rcpp::NumericVector mci(stages), expected(stages), delta(stages), variance(stages);
  Rcpp::NumericMatrix contribution(stages, nsp);
  const Statistic kDelta{Statistic::Kind::kDelta, 0};
  const Statistic kMci{Statistic::Kind::kMci, 0};
  for (int s = 0; s < stages; ++s) {
    const StageResult& r = results[s];
    plots[s] = r.plots;
    zero_plots[s] = r.zero_plots;
    variance[s] = r.variance;
    const bool defined = r.defined();
    mci[s] = defined ? StageValue(r, kMci) : NA_REAL;
    expected[s] = defined ? r.expected : NA_REAL;
    delta[s] = defined ? StageValue(r, kDelta) : NA_REAL;
    for (int k = 1; k <= nsp; ++k)
      contribution(s, k - 1) = defined ? StageValue(r, Statistic{Statistic::Kind::kSpecies, k}) : NA_REAL;
  }
  return Rcpp::List::create(Rcpp::Named("plots") = plots, Rcpp::Named("zero_plots") = zero_plots,
                            Rcpp::Named("variance") = variance, Rcpp::Named("mci") = mci,
                            Rcpp::Named("expected") = expected, Rcpp::Named("delta") = delta,
                            Rcpp::Named("contribution") = contribution);
}

// The stages of a map of any size, in double precision, as kalvor-test
// computes them for such a map.
Rcpp::List ForestProfile(const kalvor::rpkg::RMap& map, const std::vector<double>& radii, int ifsub, int threads) {
  namespace forest = kalvor::forest;
  const forest::ForestMap& m = *map.forest;
  const int stages = static_cast<int>(radii.size()), nsp = m.species_count();
  std::vector<int> every(static_cast<std::size_t>(nsp));
  for (int k = 0; k < nsp; ++k) every[k] = k;
  const forest::ForestCurves curves(m, radii, ifsub, {forest::ForestStatistic{}}, forest::ForestNullModel{});
  kalvor::stats::Workers workers(kalvor::rpkg::ThreadsFor(threads));
  const std::vector<forest::ForestStage> values =
      curves.ObservedStages(every, [&](int count, const std::function<void(int)>& body) { workers.ForEach(count, body); });
  Rcpp::checkUserInterrupt();

  Rcpp::IntegerVector plots(stages), zero_plots(stages);  // no plot has probability 0 on this path
  Rcpp::NumericVector mci(stages), expected(stages), delta(stages), variance(stages);
  Rcpp::NumericMatrix contribution(stages, nsp);
  for (int s = 0; s < stages; ++s) {
    const forest::ForestStage& v = values[s];
    plots[s] = static_cast<int>(v.plots);
    variance[s] = v.defined() ? v.variance : NA_REAL;
    mci[s] = v.defined() ? v.mci : NA_REAL;
    expected[s] = v.defined() ? v.expected : NA_REAL;
    delta[s] = v.defined() ? v.delta : NA_REAL;
    for (int k = 0; k < nsp; ++k) contribution(s, k) = v.defined() ? v.contribution[k] : NA_REAL;
  }
  return Rcpp::List::create(Rcpp::Named("plots") = plots, Rcpp::Named("zero_plots") = zero_plots,
                            Rcpp::Named("variance") = variance, Rcpp::Named("mci") = mci,
                            Rcpp::Named("expected") = expected, Rcpp::Named("delta") = delta,
                            Rcpp::Named("contribution") = contribution);
}

}  // namespace

// Every stage of the map at `radii` (increasing, checked by the caller):
// a list of columns, one row per radius. Undefined stages (no plot whose
// combination has a nonzero probability) are NA. Points outside the window
// are refused unless `allow_outside` and the pattern is one kalvor holds,
// which takes them as neighbours of the points inside.
// [[Rcpp::export(name = ".profile")]]
Rcpp::List ProfileR(Rcpp::List map_list, Rcpp::NumericVector radii_r, int ifsub, int threads, bool allow_outside) {
  const kalvor::rpkg::RMap map = kalvor::rpkg::MapFromR(map_list);
  const std::vector<long long> outside = kalvor::ktest::PlantsOutsideWindow(map);
  if (!outside.empty() && map.forest)
    Rcpp::stop("%s: a pattern beyond kalvor's limits or in a polygon window takes only points inside it",
               kalvor::rpkg::OutsideText(map_list, outside));
  if (!outside.empty() && !allow_outside)
    Rcpp::stop("%s; allow_outside = TRUE keeps them as neighbours of the points inside",
               kalvor::rpkg::OutsideText(map_list, outside));
  const std::vector<double> radii = kalvor::rpkg::RadiiFor(map, radii_r);
  Rcpp::List out = map.forest ? ForestProfile(map, radii, ifsub, threads) : KalvorProfile(map, radii, ifsub, threads);
  out["precision"] = map.forest ? "double" : "single";
  return out;
}

// Values rounded to single precision, as kalvor stores them; for comparing
// with numbers that programs of the suite write in their shortest form.
// [[Rcpp::export(name = ".single")]]
Rcpp::NumericVector SingleR(Rcpp::NumericVector x) {
  Rcpp::NumericVector out(x.size());
  for (R_xlen_t i = 0; i < x.size(); ++i)
    out[i] = Rcpp::NumericVector::is_na(x[i]) ? x[i] : static_cast<double>(static_cast<float>(x[i]));
  return out;
}
