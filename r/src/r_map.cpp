#include "r_map.h"

#include <cmath>
#include <cstdlib>
#include <thread>

#include "analysis/run/load.h"
#include "analysis/stats/stage.h"
#include "analysis/stats/workers.h"

namespace kalvor::rpkg {
namespace {

float SingleCoordinate(double value, const char* what) {
  const float single = static_cast<float>(value);
  if (!std::isfinite(single)) Rcpp::stop("%s: %g is not a finite single-precision number", what, value);
  return single;
}

}  // namespace

RMap MapFromR(const Rcpp::List& list) {
  const Rcpp::NumericVector x = list["x"], y = list["y"], window = list["window"];
  const Rcpp::IntegerVector species = list["species"];
  const int nsp = Rcpp::as<int>(list["nsp"]);
  const R_xlen_t n = x.size();
  if (y.size() != n || species.size() != n) Rcpp::stop("x, y and species differ in length");
  if (n < 1) Rcpp::stop("the pattern holds no point");
  if (n >= model::kMaxPlants) Rcpp::stop("%d points: at most %d are allowed", static_cast<int>(n), model::kMaxPlants - 1);
  if (nsp < 1 || nsp > model::kMaxSpecies) Rcpp::stop("%d species: 1 to %d are allowed", nsp, model::kMaxSpecies);
  if (window.size() != 4) Rcpp::stop("the window needs xmin, xmax, ymin, ymax");

  RMap out;
  out.map = std::make_unique<model::PointMap>();
  model::PointMap& m = *out.map;
  run::SetRectangle(m, SingleCoordinate(window[0], "window"), SingleCoordinate(window[1], "window"),
                    SingleCoordinate(window[2], "window"), SingleCoordinate(window[3], "window"));
  if (!(m.width > 0.0f) || !(m.height > 0.0f)) Rcpp::stop("the window has no area in single precision");
  for (R_xlen_t i = 0; i < n; ++i) {
    const int k = species[i];
    if (k == NA_INTEGER || k < 1 || k > nsp) Rcpp::stop("species identifier %d of point %d is not in 1..%d", k, static_cast<int>(i + 1), nsp);
    m.x[i] = SingleCoordinate(x[i], "x");
    m.y[i] = SingleCoordinate(y[i], "y");
    m.isp[i] = static_cast<std::int8_t>(k);
    if (m.ipr[k] == 0) {
      m.ipr[k] = 1;
      ++m.nsp;
    }
    ++m.nf[k];
  }
  m.n = static_cast<std::int32_t>(n);
  if (m.nsp != nsp) Rcpp::stop("species 1..%d are not all present", nsp);
  run::ComputeDensities(m, out.dens);
  return out;
}

std::vector<double> RadiiFor(const model::PointMap& map, const Rcpp::NumericVector& radii) {
  std::vector<double> out(radii.begin(), radii.end());
  for (double r : out)
    if (stats::PlotsTooLarge(map, r))
      Rcpp::stop("at r = %g the plots are as wide as the window or wider (%g x %g); choose smaller radii", r,
                 static_cast<double>(map.width), static_cast<double>(map.height));
  return out;
}

int ThreadsFor(int requested) {
  if (requested >= 1 && requested != NA_INTEGER) return requested;
  return stats::ThreadCount(std::getenv("KALVOR_THREADS"), std::thread::hardware_concurrency());
}

}  // namespace kalvor::rpkg
