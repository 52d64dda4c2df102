#include "r_map.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "analysis/run/load.h"
#include "analysis/stats/stage.h"
#include "analysis/stats/workers.h"
#include "inference/lattice.h"
#include "inference/window.h"
#include "tools/import/coordinate.h"
#include "tools/import/species_order.h"

namespace kalvor::rpkg {
namespace {

// kalvor-import's kNegligibleMove (tools/import/point_import.h, which the
// package does not compile: it reads tables): single precision moving a
// coordinate by less than this part of the window's shorter side matters
// to no result.
constexpr double kNegligibleMove = 1e-6;

// A value as a table of plants would hold it: its shortest text, read as
// kalvor-import reads a coordinate (the float kalvor reads, and the exact
// decimal).
importer::Coordinate TableCoordinate(double value, const char* what) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string why;
  std::optional<importer::Coordinate> c = importer::ParseCoordinate(std::string_view(buffer, end - buffer), &why);
  if (!c) Rcpp::stop("%s: %s", what, why);
  return *c;
}

importer::Coordinate Shifted(const importer::Coordinate& c, const importer::Decimal& offset, const char* what) {
  std::string why;
  std::optional<importer::Coordinate> shifted = importer::ShiftedCoordinate(c, offset, &why);
  if (!shifted) Rcpp::stop("%s, moved to the window's lower-left corner: %s", what, why);
  return *shifted;
}

std::vector<forest::Point> Ring(const Rcpp::List& ring) {
  const Rcpp::NumericVector x = ring["x"], y = ring["y"];
  if (x.size() != y.size()) Rcpp::stop("a ring of the window has x and y of different lengths");
  std::vector<forest::Point> out;
  for (R_xlen_t i = 0; i < x.size(); ++i) out.push_back({x[i], y[i]});
  return out;
}

forest::Window WindowFromR(const Rcpp::List& window) {
  try {
    if (Rf_isNull(window["polygons"])) {
      const Rcpp::NumericVector xr = window["xrange"], yr = window["yrange"];
      return forest::Window::Rectangle(xr[0], xr[1], yr[0], yr[1]);
    }
    std::vector<forest::Polygon> polygons;
    for (const Rcpp::List polygon : Rcpp::List(window["polygons"])) {
      forest::Polygon p;
      p.outer = Ring(polygon["outer"]);
      for (const Rcpp::List hole : Rcpp::List(polygon["holes"])) p.holes.push_back(Ring(hole));
      polygons.push_back(std::move(p));
    }
    return forest::Window::FromPolygons(std::move(polygons));
  } catch (const forest::WindowError& e) {
    Rcpp::stop("the window cannot be used: %s", e.what());
  }
}

std::unique_ptr<forest::ForestMap> ForestMapFromR(const Rcpp::NumericVector& x, const Rcpp::NumericVector& y,
                                                  const Rcpp::IntegerVector& species, int nsp,
                                                  const Rcpp::CharacterVector& levels, const Rcpp::List& window) {
  auto m = std::make_unique<forest::ForestMap>();
  m->window = WindowFromR(window);
  m->x.assign(x.begin(), x.end());
  m->y.assign(y.begin(), y.end());
  m->counts.assign(static_cast<std::size_t>(nsp), 0);
  m->species.resize(static_cast<std::size_t>(x.size()));
  for (R_xlen_t i = 0; i < x.size(); ++i) {
    m->species[i] = species[i] - 1;
    ++m->counts[static_cast<std::size_t>(species[i] - 1)];
  }
  for (int k = 0; k < nsp; ++k) m->names.push_back(Rcpp::as<std::string>(levels[k]));
  // The measurement resolution of the positions (and a rectangle's edges)
  // as their shortest texts read, as kalvor-test finds it in a table.
  std::vector<double> written(m->x.begin(), m->x.end());
  written.insert(written.end(), m->y.begin(), m->y.end());
  if (m->window.is_rectangle()) {
    const forest::Box& b = m->window.bounds();
    written.insert(written.end(), {b.xmin, b.xmax, b.ymin, b.ymax});
  }
  m->resolution = forest::ShortestTextResolution(written);
  return m;
}

std::unique_ptr<model::PointMap> KalvorMapFromR(const Rcpp::NumericVector& x, const Rcpp::NumericVector& y,
                                                const Rcpp::IntegerVector& species, const Rcpp::List& window) {
  const Rcpp::NumericVector xr = window["xrange"], yr = window["yrange"];
  std::array<importer::Coordinate, 4> edges = {TableCoordinate(xr[0], "window"), TableCoordinate(xr[1], "window"),
                                               TableCoordinate(yr[0], "window"), TableCoordinate(yr[1], "window")};
  const R_xlen_t n = x.size();
  std::vector<importer::Coordinate> cx, cy;
  cx.reserve(n), cy.reserve(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    cx.push_back(TableCoordinate(x[i], "x"));
    cy.push_back(TableCoordinate(y[i], "y"));
  }
  // kalvor-import's rule: shift when single precision moves anything by
  // more than a negligible part of the shorter side.
  double moved = 0.0;
  auto measure = [&](const importer::Coordinate& c) {
    moved = std::fmax(moved, std::fabs(static_cast<double>(c.value) - importer::ToDouble(c.exact)));
  };
  for (const auto& c : edges) measure(c);
  for (R_xlen_t i = 0; i < n; ++i) measure(cx[i]), measure(cy[i]);
  const double side = std::fmin(importer::ToDouble(importer::Subtract(edges[1].exact, edges[0].exact)),
                                importer::ToDouble(importer::Subtract(edges[3].exact, edges[2].exact)));
  if (moved > kNegligibleMove * side) {
    const importer::Decimal dx = edges[0].exact, dy = edges[2].exact;
    for (int e = 0; e < 4; ++e) edges[e] = Shifted(edges[e], e < 2 ? dx : dy, "window");
    for (R_xlen_t i = 0; i < n; ++i) {
      cx[i] = Shifted(cx[i], dx, "x");
      cy[i] = Shifted(cy[i], dy, "y");
    }
  }

  auto m = std::make_unique<model::PointMap>();
  run::SetRectangle(*m, edges[0].value, edges[1].value, edges[2].value, edges[3].value);
  if (!(m->width > 0.0f) || !(m->height > 0.0f)) Rcpp::stop("the window has no area in single precision");
  for (R_xlen_t i = 0; i < n; ++i) {
    const int k = species[i];
    m->x[i] = cx[i].value;
    m->y[i] = cy[i].value;
    m->isp[i] = static_cast<std::int8_t>(k);
    if (m->ipr[k] == 0) {
      m->ipr[k] = 1;
      ++m->nsp;
    }
    ++m->nf[k];
  }
  m->n = static_cast<std::int32_t>(n);
  return m;
}

}  // namespace

RMap MapFromR(const Rcpp::List& list) {
  const Rcpp::NumericVector x = list["x"], y = list["y"];
  const Rcpp::IntegerVector species = list["species"];
  const Rcpp::CharacterVector levels = list["levels"];
  const Rcpp::List window = list["window"];
  const int nsp = Rcpp::as<int>(list["nsp"]);
  const R_xlen_t n = x.size();
  if (y.size() != n || species.size() != n) Rcpp::stop("x, y and species differ in length");
  if (n < 1) Rcpp::stop("the pattern holds no point");
  if (nsp < 1 || levels.size() != nsp) Rcpp::stop("%d species with %d names", nsp, static_cast<int>(levels.size()));
  std::vector<char> present(static_cast<std::size_t>(nsp) + 1, 0);
  for (R_xlen_t i = 0; i < n; ++i) {
    const int k = species[i];
    if (k == NA_INTEGER || k < 1 || k > nsp)
      Rcpp::stop("species identifier %d of point %d is not in 1..%d", k, static_cast<int>(i + 1), nsp);
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) Rcpp::stop("point %d has no finite position", static_cast<int>(i + 1));
    present[k] = 1;
  }
  for (int k = 1; k <= nsp; ++k)
    if (!present[k]) Rcpp::stop("species %d of 1..%d has no point", k, nsp);

  RMap out;
  // kalvor's own path, bit for bit, whenever kalvor could hold the pattern.
  const bool kalvor = Rf_isNull(window["polygons"]) && model::FitsKalvor(n, nsp);
  if (!kalvor) {
    out.forest = ForestMapFromR(x, y, species, nsp, levels, window);
    return out;
  }
  out.kalvor.map = KalvorMapFromR(x, y, species, window);
  run::ComputeDensities(*out.kalvor.map, out.kalvor.dens);
  return out;
}

std::vector<double> RadiiFor(const RMap& map, const Rcpp::NumericVector& radii) {
  std::vector<double> out(radii.begin(), radii.end());
  if (const auto refusal = ktest::RadiiRefusal(map, out)) StopForRadii(*refusal);
  return out;
}

void StopForRadii(const ktest::Refusal& refusal) {
  switch (refusal.kind) {
    case ktest::RefusalKind::kTooManyRadii:
      Rcpp::stop("%d radii: at most %d are allowed", static_cast<int>(refusal.count), static_cast<int>(refusal.limit));
    case ktest::RefusalKind::kRadiusNotPositive:
      Rcpp::stop("r = %g: a pattern beyond kalvor's limits or in a polygon window needs positive radii", refusal.radius);
    default:
      Rcpp::stop("at r = %g the plots are as wide as the window or wider (%g x %g); choose smaller radii",
                 refusal.radius, refusal.width, refusal.height);
  }
}

std::string OutsideText(const Rcpp::List& list, const std::vector<long long>& outside) {
  const Rcpp::NumericVector x = list["x"], y = list["y"];
  const long long first = outside.front();
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, "%lld point(s) lie outside the window (the first: point %lld at (%g, %g))",
                static_cast<long long>(outside.size()), first + 1, x[first], y[first]);
  return buffer;
}

int ThreadsFor(int requested) {
  if (requested >= 1 && requested != NA_INTEGER) return requested;
  return stats::ThreadCount(std::getenv("KALVOR_THREADS"), std::thread::hardware_concurrency());
}

Rcpp::List LocalTermsList(const forest::LocalInformation& local) {
  const std::size_t n = local.terms.size();
  Rcpp::NumericVector plant(n), information(n), mci_part(n), delta_part(n);
  Rcpp::IntegerVector stage(n);
  for (std::size_t i = 0; i < n; ++i) {
    const forest::LocalTerm& t = local.terms[i];
    plant[i] = static_cast<double>(t.plant + 1);
    stage[i] = t.stage + 1;
    information[i] = t.information;
    mci_part[i] = t.information / static_cast<double>(local.plots[static_cast<std::size_t>(t.stage)]);
    delta_part[i] = t.delta_part;
  }
  return Rcpp::List::create(Rcpp::Named("plant") = plant, Rcpp::Named("stage") = stage,
                            Rcpp::Named("information") = information, Rcpp::Named("mci_part") = mci_part,
                            Rcpp::Named("delta_part") = delta_part);
}

}  // namespace kalvor::rpkg

// The order of the species' names in which the suite numbers them (as
// kalvor-test numbers a table's species): positions from 1 in `levels`.
// [[Rcpp::export(name = ".species_order")]]
Rcpp::IntegerVector SpeciesOrderR(const std::vector<std::string>& levels) {
  const std::vector<int> order = kalvor::importer::SpeciesOrder(levels, true);
  return Rcpp::IntegerVector(order.begin(), order.end());
}
