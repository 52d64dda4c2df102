#include "inference/focal_curves.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "analysis/stats/cell_grid.h"
#include "inference/forest_curves.h"

namespace kalvor::forest {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

int FocalCurves::CellGeometry::Of(double v, double origin, int cells) const {
  const double t = (v - origin) * scale;
  if (!(t > 0.0)) return 0;
  return t >= cells - 1 ? cells - 1 : static_cast<int>(t);
}

namespace {

using CellGeometry = FocalCurves::CellGeometry;

// Cells of at least `least` over the bounds of the points (some), at most
// about two per point and 65536 along each side.
CellGeometry CellsOver(std::span<const double> x, std::span<const double> y, double least) {
  CellGeometry g;
  if (x.empty()) return g;
  const std::size_t n = x.size();
  double xmin = x[0], xmax = x[0], ymin = y[0], ymax = y[0];
  for (std::size_t i = 1; i < n; ++i) {
    xmin = std::min(xmin, x[i]), xmax = std::max(xmax, x[i]);
    ymin = std::min(ymin, y[i]), ymax = std::max(ymax, y[i]);
  }
  const double w = xmax - xmin, h = ymax - ymin;
  double size = least;
  size = std::max(size, std::sqrt(w * h / (2.0 * static_cast<double>(n) + 16.0)));
  size = std::max(size, (w + h) / 65536.0);
  if (!(size > 0.0)) size = 1.0;
  g.x0 = xmin, g.y0 = ymin, g.size = size, g.scale = 1.0 / size;
  g.nx = static_cast<int>(std::clamp(std::ceil(w / size), 1.0, 65536.0));
  g.ny = static_cast<int>(std::clamp(std::ceil(h / size), 1.0, 65536.0));
  g.margin = 1e-12 * (std::max({std::fabs(xmin), std::fabs(xmax), std::fabs(ymin), std::fabs(ymax)}) + size);
  return g;
}

// The first of each cell's points in cell order (and one past the last),
// and the points in that order.
void SortIntoCells(const CellGeometry& g, std::span<const double> x, std::span<const double> y,
                   std::vector<std::int32_t>& start, std::vector<std::uint32_t>& order) {
  order.resize(x.size());
  start = stats::SortByCell(
      x.size(), g.Cells(), [&](std::size_t i) { return g.Cell(x[i], y[i]); },
      [&](std::size_t i, std::int32_t p) { order[static_cast<std::size_t>(p)] = static_cast<std::uint32_t>(i); });
}

// Every point j of the cells that the circle of squared radius `limit2`
// around (xi, yi) can reach, row by row, handed to visit(j); `span`: the
// radius with its margins.
template <typename Visit>
void ScanAround(const CellGeometry& g, std::span<const std::int32_t> start, double xi, double yi, double limit2,
                double span, Visit visit) {
  for (int cy = g.Y(yi - span), last_row = g.Y(yi + span); cy <= last_row; ++cy) {
    const double bottom = g.y0 + cy * g.size, top = g.y0 + (cy + 1) * g.size;
    const double gap = std::max(0.0, std::max(bottom - yi, yi - top) - g.margin);
    const double rest2 = limit2 - gap * gap;
    if (rest2 < 0.0) continue;
    const double half = std::sqrt(rest2) + 2 * g.margin;
    const std::size_t row = static_cast<std::size_t>(cy) * static_cast<std::size_t>(g.nx);
    const auto from = static_cast<std::uint32_t>(start[row + static_cast<std::size_t>(g.X(xi - half))]);
    const auto to = static_cast<std::uint32_t>(start[row + static_cast<std::size_t>(g.X(xi + half)) + 1]);
    for (std::uint32_t j = from; j < to; ++j) visit(j);
  }
}

}  // namespace

FocalCurves::FocalCurves(const ForestMap& map, std::span<const double> radii, PlotMode mode, bool by_kernel,
                         std::span<const SpeciesKernel> kernels)
    : map_(map),
      radii_(radii.begin(), radii.end()),
      sub_(SubMode(mode)),
      self_(mode != 0 && mode != 1),
      skip_self_(mode == 0),
      by_kernel_(by_kernel),
      kernels_(kernels),
      lattice_(MapLattice(map, radii)),
      eligibility_(map.window, radii_) {
  const std::size_t S = static_cast<std::size_t>(map.species_count());
  const std::size_t stages = radii_.size();
  within_ = WithinSquared(radii_, lattice_);
  const std::vector<double> densities = map.Densities();
  for (double r : radii_) information_.push_back(InformationAt(densities, ForestPlotSize(r), sub_));
  if (lattice_)
    for (double& r : radii_) r = lattice_->Scaled(r);

  plants_of_.resize(S);
  plots_.assign(stages, 0);
  centred_.assign(stages * S, 0);
  std::vector<double> x(map.plants()), y(map.plants());
  for (std::size_t i = 0; i < map.plants(); ++i) {
    const std::size_t k = static_cast<std::size_t>(map.species[i]);
    plants_of_[k].push_back(i);
    const int L = eligibility_.Stages({map.x[i], map.y[i]});
    for (int s = 0; s < L; ++s) ++plots_[static_cast<std::size_t>(s)], ++centred_[static_cast<std::size_t>(s) * S + k];
    x[i] = lattice_ ? lattice_->Steps(map.x[i]) : map.x[i];
    y[i] = lattice_ ? lattice_->Steps(map.y[i]) : map.y[i];
  }
  grid_ = CellsOver(x, y, (radii_.empty() ? 1.0 : radii_.back()) / 4.0);
  std::vector<std::uint32_t> order;
  SortIntoCells(grid_, x, y, cell_start_, order);
  gx_.resize(order.size()), gy_.resize(order.size()), gsp_.resize(order.size());
  for (std::size_t p = 0; p < order.size(); ++p)
    gx_[p] = x[order[p]], gy_[p] = y[order[p]], gsp_[p] = map.species[order[p]];
}

FocalCurves::Workspace FocalCurves::NewWorkspace() const {
  Workspace w;
  w.best.assign(static_cast<std::size_t>(map_.species_count()), kInfinity);
  return w;
}

int FocalCurves::Simulated(int c, RandomSource& random, Workspace& w, std::span<double> out) const {
  const std::size_t S = static_cast<std::size_t>(map_.species_count());
  const std::size_t stages = radii_.size();
  const std::size_t own = static_cast<std::size_t>(c);
  const std::vector<std::size_t>& plants = plants_of_[own];
  const std::size_t n = plants.size();

  // The focal plants placed anew, in their order, with the draws of focal.
  const PlantPlacer placer(map_, eligibility_, lattice_ ? &*lattice_ : nullptr, kernels_);
  w.x.resize(n), w.y.resize(n), w.stages.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Point p = placer.Place(plants[i], by_kernel_, random);
    w.stages[i] = static_cast<std::uint16_t>(eligibility_.Stages(p));
    w.x[i] = lattice_ ? lattice_->Steps(p.x) : p.x;
    w.y[i] = lattice_ ? lattice_->Steps(p.y) : p.y;
  }
  // Full mode: the focal plants by cell, for their distances to each other.
  CellGeometry own_grid;
  std::vector<double> fx, fy;
  if (!sub_ && n > 0) {
    own_grid = CellsOver(w.x, w.y, radii_.back() / 4.0);
    SortIntoCells(own_grid, w.x, w.y, w.cell_start, w.by_cell);
    fx.resize(n), fy.resize(n);
    for (std::size_t p = 0; p < n; ++p) fx[p] = w.x[w.by_cell[p]], fy[p] = w.y[w.by_cell[p]];
  }

  // Counts as differences between consecutive stages.
  w.centres.assign(stages + 1, 0);
  w.present.assign((stages + 1) * S, 0);
  double* const best_of = w.best.data();
  std::vector<std::int32_t>& met = w.met;
  const double* const gx = gx_.data();
  const double* const gy = gy_.data();
  const std::int32_t* const gsp = gsp_.data();
  for (std::size_t i = 0; i < n; ++i) {
    const int L = w.stages[i];
    if (L == 0) continue;
    const double xi = w.x[i], yi = w.y[i];
    const double r_last = radii_[static_cast<std::size_t>(L - 1)];
    const double limit2 = r_last * r_last * (1.0 + 1e-12);
    // The nearest squared distance of every species, without a branch in
    // the scan; the focal species' observed plants have moved, so what the
    // scan met of them is cleared.
    ScanAround(grid_, cell_start_, xi, yi, limit2, r_last + 2 * grid_.margin, [&](std::uint32_t j) {
      const double dx = gx[j] - xi, dy = gy[j] - yi;
      const double d2 = dx * dx + dy * dy;
      double& b = best_of[gsp[j]];
      b = d2 < b ? d2 : b;
    });
    best_of[c] = kInfinity;
    if (self_) {
      best_of[c] = 0.0;
    } else if (!sub_) {
      ScanAround(own_grid, w.cell_start, xi, yi, limit2, r_last + 2 * own_grid.margin, [&](std::uint32_t j) {
        const double dx = fx[j] - xi, dy = fy[j] - yi;
        const double d2 = skip_self_ && w.by_cell[j] == i ? kInfinity : dx * dx + dy * dy;
        best_of[c] = d2 < best_of[c] ? d2 : best_of[c];
      });
    }
    // The species met, 64 at a time.
    met.clear();
    for (std::size_t base = 0; base < S; base += 64) {
      const std::size_t block = std::min<std::size_t>(64, S - base);
      std::uint64_t touched = 0;
      for (std::size_t k = 0; k < block; ++k) touched |= static_cast<std::uint64_t>(best_of[base + k] < kInfinity) << k;
      for (; touched != 0; touched &= touched - 1) met.push_back(static_cast<std::int32_t>(base + std::countr_zero(touched)));
    }
    const std::size_t last = static_cast<std::size_t>(L);
    ++w.centres[0];
    --w.centres[last];
    for (const std::int32_t k : met) {
      const double d2 = best_of[k];
      best_of[k] = kInfinity;
      if (!(d2 <= within_[last - 1])) continue;
      // The first stage whose radius reaches the distance.
      const auto f = static_cast<std::size_t>(std::lower_bound(within_.begin(), within_.end(), d2) - within_.begin());
      ++w.present[f * S + static_cast<std::size_t>(k)];
      --w.present[last * S + static_cast<std::size_t>(k)];
    }
  }

  // Running sums give the counts; the plots centred on the other species
  // are the observed map's.
  int undefined = -1;
  std::int64_t centred = 0;
  for (std::size_t s = 0; s < stages; ++s) {
    centred += w.centres[s];
    std::int64_t* const row = w.present.data() + s * S;
    if (s > 0) {
      const std::int64_t* const before = row - S;
      for (std::size_t k = 0; k < S; ++k) row[k] += before[k];
    }
    const std::int64_t plots = plots_[s] - centred_[s * S + own] + centred;
    if (plots == 0) {
      out[s] = std::numeric_limits<double>::quiet_NaN();
      if (undefined < 0) undefined = static_cast<int>(s);
      continue;
    }
    out[s] = SpeciesContribution(std::span<const std::int64_t>(row, S), centred, information_[s], own, sub_);
  }
  return undefined;
}

std::size_t FocalCurves::MemoryFor(std::size_t plants, int species, int stages, int threads) {
  const std::size_t map = plants * (2 * sizeof(double) + sizeof(std::int32_t) + 3 * sizeof(std::int32_t) +
                                    sizeof(std::size_t));
  const std::size_t tables = static_cast<std::size_t>(stages + 1) * static_cast<std::size_t>(species) *
                             (sizeof(std::int64_t) + sizeof(SpeciesInformation) / 3);
  // A workspace holds at most one species' plants, and its tables.
  const std::size_t workspace = plants * (4 * sizeof(double) + sizeof(std::uint16_t) + 3 * sizeof(std::int32_t)) +
                                static_cast<std::size_t>(stages + 1) * static_cast<std::size_t>(species + 1) *
                                    sizeof(std::int64_t);
  return map + tables + static_cast<std::size_t>(threads) * workspace;
}

}  // namespace kalvor::forest
