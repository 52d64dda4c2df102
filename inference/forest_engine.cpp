#include "inference/forest_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

#include "analysis/stats/cell_grid.h"

namespace kalvor::forest {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kCentresPerJob = 4096;

bool SelfNeighbour(PlotMode mode) { return mode != 0 && mode != 1; }


// What every job of one count shares: the thresholds of the stages and the
// choices of the mode.
constexpr int kBuckets = 4096;
struct StagePlan {
  int stages = 0;
  int species = 0;
  std::size_t width = 0;    // species, as a size
  std::size_t tracked = 0;  // centre species whose contributions are counted
  std::size_t table = 0;    // (stages + 1) x species
  bool sub = false, skip_self = false;
  // Few species: the table of nearest distances is read whole after each
  // centre; many: the species met are listed as they are met.
  bool list_met = false;
  // The largest squared distance whose square root is within each radius:
  // comparing squared distances with these decides sqrt(d2) <= r exactly.
  std::vector<double> within;
  // First stage of a squared distance: a guess from equal buckets over
  // [0, the last threshold], a bucket early to be safe from rounding, then
  // corrected by exact comparisons.
  double bucket_scale = 1.0;
  std::array<std::uint16_t, kBuckets + 1> bucket_first{};
};

StagePlan PlanStages(std::span<const double> within, int species, std::size_t tracked, PlotMode mode) {
  StagePlan plan;
  plan.stages = static_cast<int>(within.size());
  plan.species = species;
  plan.width = static_cast<std::size_t>(species);
  plan.tracked = tracked;
  plan.table = static_cast<std::size_t>(plan.stages + 1) * plan.width;
  plan.sub = SubMode(mode);
  plan.skip_self = !plan.sub && !SelfNeighbour(mode);
  plan.list_met = species > 512;
  plan.within.assign(within.begin(), within.end());
  plan.bucket_scale = kBuckets / plan.within.back();
  for (int b = 0, f = 0; b <= kBuckets; ++b) {
    while (f < plan.stages - 1 && plan.within[static_cast<std::size_t>(f)] < b / plan.bucket_scale) ++f;
    plan.bucket_first[static_cast<std::size_t>(b)] = static_cast<std::uint16_t>(f);
  }
  return plan;
}

// The plants in cell order, as the jobs read them.
struct SortedPlants {
  const CellGeometry& g;
  std::span<const double> x, y;
  std::span<const std::int32_t> species;
  std::span<const std::uint16_t> stages;  // leading stages as a plot centre
  std::span<const std::int32_t> cell_start;
  std::span<const int> slot_of;  // species -> index among the tracked, or -1
  std::span<const double> radii;
};

// The counts of a job as differences between consecutive stages (each at
// most the number of plants in size), and the sums of m and m * m.
struct StageDifferences {
  std::vector<std::int32_t> plots, centres, present, by_centre;
  std::vector<std::int64_t> m1, m2;

  explicit StageDifferences(const StagePlan& plan)
      : plots(static_cast<std::size_t>(plan.stages + 1), 0), centres(plan.table, 0), present(plan.table, 0),
        by_centre(plan.table * plan.tracked, 0), m1(static_cast<std::size_t>(plan.stages), 0),
        m2(static_cast<std::size_t>(plan.stages), 0) {}

  void Add(const StageDifferences& o) {
    for (std::size_t t = 0; t < plots.size(); ++t) plots[t] += o.plots[t];
    for (std::size_t t = 0; t < centres.size(); ++t) centres[t] += o.centres[t], present[t] += o.present[t];
    for (std::size_t t = 0; t < by_centre.size(); ++t) by_centre[t] += o.by_centre[t];
    for (std::size_t s = 0; s < m1.size(); ++s) m1[s] += o.m1[s], m2[s] += o.m2[s];
  }

  // Running sums over the stages turn the differences into counts.
  void RunningSums(const StagePlan& plan, StageCounts& out) const {
    const std::size_t width = plan.width, T = plan.tracked;
    std::int64_t plot_sum = 0;
    std::vector<std::int64_t> centre_sum(width, 0), present_sum(width, 0), by_centre_sum(T * width, 0);
    for (int s = 0; s < plan.stages; ++s) {
      const std::size_t row = static_cast<std::size_t>(s) * width;
      plot_sum += plots[static_cast<std::size_t>(s)];
      out.plots[static_cast<std::size_t>(s)] = plot_sum;
      for (std::size_t k = 0; k < width; ++k) {
        centre_sum[k] += centres[row + k];
        present_sum[k] += present[row + k];
        out.centres[row + k] = centre_sum[k];
        out.present[row + k] = present_sum[k];
      }
      for (std::size_t t = 0; t < T * width; ++t) {
        by_centre_sum[t] += by_centre[row * T + t];
        out.present_by_centre[row * T + t] = by_centre_sum[t];
      }
      out.m1[static_cast<std::size_t>(s)] = m1[static_cast<std::size_t>(s)];
      out.m2[static_cast<std::size_t>(s)] = m2[static_cast<std::size_t>(s)];
    }
  }
};

// The hot loop: the squared distance from the centre at p to the nearest
// plant of each species within `limit2` into `best` (others left at
// infinity), and the species met into `met`.
void NearestBySpecies(const StagePlan& plan, const SortedPlants& at, std::size_t p, double limit2, double span,
                      std::vector<double>& best, std::vector<std::int32_t>& met) {
  const CellGeometry& g = at.g;
  const double xi = at.x[p], yi = at.y[p];
  const bool skip_self = plan.skip_self;
  // Row by row, the cells that the circle of radius r_last can reach.
  g.Rows(at.cell_start.data(), xi, yi, limit2, span, [&](std::uint32_t from, std::uint32_t to) {
    if (plan.list_met) {
      for (std::uint32_t j = from; j < to; ++j) {
        const double dx = at.x[j] - xi, dy = at.y[j] - yi;
        const double d2 = dx * dx + dy * dy;
        double& b = best[static_cast<std::size_t>(at.species[j])];
        if (d2 < b && !(skip_self && j == p)) {
          if (b == kInfinity) met.push_back(at.species[j]);
          b = d2;
        }
      }
    } else if (skip_self) {
      for (std::uint32_t j = from; j < to; ++j) {
        const double dx = at.x[j] - xi, dy = at.y[j] - yi;
        const double d2 = j == p ? kInfinity : dx * dx + dy * dy;
        double& b = best[static_cast<std::size_t>(at.species[j])];
        b = d2 < b ? d2 : b;
      }
    } else {
      for (std::uint32_t j = from; j < to; ++j) {
        const double dx = at.x[j] - xi, dy = at.y[j] - yi;
        const double d2 = dx * dx + dy * dy;
        double& b = best[static_cast<std::size_t>(at.species[j])];
        b = d2 < b ? d2 : b;
      }
    }
  });
  // In full mode with the centre its own neighbour, the scan met the
  // centre itself at distance 0. In sub mode the centre's species is
  // present and not in the combination.
  if (plan.sub) best[static_cast<std::size_t>(at.species[p])] = kInfinity;
  if (plan.list_met) return;
  // The species met, 64 at a time: a mask of those met at all, then the
  // ones within reach listed (the others were met beyond the largest
  // radius and are cleared).
  met.clear();
  for (int base = 0; base < plan.species; base += 64) {
    const int block = std::min(64, plan.species - base);
    const double* const b = best.data() + base;
    std::uint64_t touched = 0;
    for (int k = 0; k < block; ++k) touched |= static_cast<std::uint64_t>(b[k] < kInfinity) << k;
    for (; touched != 0; touched &= touched - 1) {
      const int k = base + std::countr_zero(touched);
      double& v = best[static_cast<std::size_t>(k)];
      if (v <= limit2) {
        met.push_back(k);
      } else {
        v = kInfinity;
      }
    }
  }
}

// One job: the centres begin..end of the cell order counted into `d`.
void CountCentres(const StagePlan& plan, const SortedPlants& at, std::size_t begin, std::size_t end,
                  StageDifferences& d) {
  const std::size_t width = plan.width, T = plan.tracked;
  const int stages = plan.stages;
  std::vector<double> best(width, kInfinity);  // squared distance of the nearest plant of each species
  std::vector<std::int32_t> met;
  std::vector<int> first_count(static_cast<std::size_t>(stages) + 1, 0);
  const double* const thresholds = plan.within.data();

  for (std::size_t p = begin; p < end; ++p) {
    const int L = at.stages[p];
    if (L == 0) continue;
    const int own = at.species[p];
    const double r_last = at.radii[static_cast<std::size_t>(L - 1)];
    // Squared distances beyond this cannot give a distance within r_last.
    const double limit2 = r_last * r_last * (1.0 + 1e-12);
    NearestBySpecies(plan, at, p, limit2, r_last + 2 * at.g.margin, best, met);

    // First stages of the species met within the largest radius. The end
    // of the centre's stages needs no entry when it is the end of all.
    const bool ends = L < stages;
    const std::size_t last = static_cast<std::size_t>(L);
    ++d.plots[0];
    if (ends) --d.plots[last];
    d.centres[static_cast<std::size_t>(own)] += 1;
    if (ends) d.centres[last * width + static_cast<std::size_t>(own)] -= 1;
    const int slot = at.slot_of[static_cast<std::size_t>(own)];
    for (const std::int32_t k : met) {
      double& b = best[static_cast<std::size_t>(k)];
      const double d2 = b;
      b = kInfinity;
      if (!(d2 <= thresholds[L - 1])) continue;
      // First stage whose radius reaches the distance.
      const double scaled = d2 * plan.bucket_scale;
      const int bucket = scaled < kBuckets ? static_cast<int>(scaled) : kBuckets;
      std::size_t f = static_cast<std::size_t>(plan.bucket_first[static_cast<std::size_t>(bucket > 0 ? bucket - 1 : 0)]);
      while (d2 > thresholds[f]) ++f;
      ++first_count[f];
      const std::size_t column = static_cast<std::size_t>(k);
      d.present[f * width + column] += 1;
      if (ends) d.present[last * width + column] -= 1;
      if (slot >= 0) {
        const std::size_t t = static_cast<std::size_t>(slot);
        d.by_centre[(f * T + t) * width + column] += 1;
        if (ends) d.by_centre[(last * T + t) * width + column] -= 1;
      }
    }
    met.clear();
    std::int64_t m = 0;
    for (int s = 0; s < L; ++s) {
      m += first_count[static_cast<std::size_t>(s)];
      first_count[static_cast<std::size_t>(s)] = 0;
      d.m1[static_cast<std::size_t>(s)] += m;
      d.m2[static_cast<std::size_t>(s)] += m * m;
    }
  }
}

}  // namespace

ForestCounter::ForestCounter(std::span<const double> radii, int species, PlotMode mode, std::vector<int> tracked,
                             std::optional<Lattice> lattice)
    : radii_(radii.begin(), radii.end()), lattice_(lattice), species_(species), mode_(mode), tracked_(std::move(tracked)) {
  slot_of_.assign(static_cast<std::size_t>(std::max(species_, 0)), -1);
  for (std::size_t t = 0; t < tracked_.size(); ++t) slot_of_[static_cast<std::size_t>(tracked_[t])] = static_cast<int>(t);
  within_ = WithinSquared(radii_, lattice_);
  if (lattice_)
    for (double& r : radii_) r = lattice_->Scaled(r);
}

std::vector<double> WithinSquared(std::span<const double> radii, const std::optional<Lattice>& lattice) {
  std::vector<double> within(radii.size());
  for (std::size_t s = 0; s < radii.size(); ++s) {
    const double r = radii[s];
    if (lattice) {
      // Whole squared steps: the squared distances of the grid are exact.
      within[s] = lattice->WithinSquared(r);
      continue;
    }
    // The largest squared distance whose square root is within the radius:
    // comparing squared distances with it decides sqrt(d2) <= r exactly.
    double t = r * r;
    while (t > 0.0 && !(std::sqrt(t) <= r)) t = std::nextafter(t, 0.0);
    while (std::sqrt(std::nextafter(t, kInfinity)) <= r) t = std::nextafter(t, kInfinity);
    within[s] = t;
  }
  return within;
}

std::size_t ForestCounter::MemoryFor(std::size_t plants, int species, int stages, int tracked) {
  const std::size_t per_plant = 4 * sizeof(std::uint32_t);  // cell starts and cursors (up to 2 cells a plant)
  const std::size_t tables = static_cast<std::size_t>(stages + 1) * static_cast<std::size_t>(species) *
                             (2 + static_cast<std::size_t>(tracked)) * sizeof(std::int64_t);
  return plants * per_plant + tables;
}

void ForestCounter::Count(std::span<const double> x, std::span<const double> y, std::span<const std::int32_t> sp,
                          std::span<const std::uint16_t> centre_stages, StageCounts& out,
                          const ParallelFor& parallel) {
  CellGeometry g;
  if (!Prepare(x, y, centre_stages, out, g)) return;
  // The stable counting sort by cell, into the counter's own copy.
  const std::size_t n = x.size();
  gx_.resize(n), gy_.resize(n), gsp_.resize(n), gstages_.resize(n);
  cell_start_ = stats::SortByCell(
      n, g.Cells(), [&](std::size_t i) { return g.Cell(x[i], y[i]); },
      [&](std::size_t i, std::int32_t p) {
        gx_[p] = x[i], gy_[p] = y[i], gsp_[p] = sp[i], gstages_[p] = centre_stages[i];
      });
  CountSorted(g, gx_, gy_, gsp_, gstages_, out, parallel);
}

void ForestCounter::CountInPlace(std::span<double> x, std::span<double> y, std::span<std::int32_t> sp,
                                 std::span<std::uint16_t> centre_stages, StageCounts& out,
                                 const ParallelFor& parallel) {
  CellGeometry g;
  if (!Prepare(x, y, centre_stages, out, g)) return;
  // The plants sorted by cell where they are: each cell's cursor takes the
  // plants of that cell, swapping a plant of another cell to that cell's
  // cursor (every swap puts one plant in its cell). The order within a cell
  // is of no account: every count is a sum over the centres of the first
  // presences around each.
  const std::size_t n = x.size(), cells = g.Cells();
  cell_start_.assign(cells + 1, 0);
  for (std::size_t i = 0; i < n; ++i) ++cell_start_[g.Cell(x[i], y[i]) + 1];
  for (std::size_t c = 1; c <= cells; ++c) cell_start_[c] += cell_start_[c - 1];
  cursor_.assign(cell_start_.begin(), cell_start_.end() - 1);
  for (std::size_t c = 0; c < cells; ++c) {
    for (auto p = static_cast<std::size_t>(cursor_[c]); p < static_cast<std::size_t>(cell_start_[c + 1]);
         p = static_cast<std::size_t>(cursor_[c])) {
      const std::size_t home = g.Cell(x[p], y[p]);
      if (home == c) {
        ++cursor_[c];
        continue;
      }
      const auto q = static_cast<std::size_t>(cursor_[home]++);
      std::swap(x[p], x[q]), std::swap(y[p], y[q]);
      std::swap(sp[p], sp[q]), std::swap(centre_stages[p], centre_stages[q]);
    }
  }
  CountSorted(g, x, y, sp, centre_stages, out, parallel);
}

bool ForestCounter::Prepare(std::span<const double> x, std::span<const double> y,
                            std::span<const std::uint16_t> centre_stages, StageCounts& out, CellGeometry& g) {
  const std::size_t n = x.size();
  const int stages = static_cast<int>(radii_.size());
  const int S = species_;
  const std::size_t T = tracked_.size();
  const std::size_t width = static_cast<std::size_t>(S);

  out = StageCounts{};
  out.stages = stages;
  out.species = S;
  out.tracked = tracked_;
  out.plots.assign(static_cast<std::size_t>(stages), 0);
  out.centres.assign(static_cast<std::size_t>(stages) * width, 0);
  out.present.assign(static_cast<std::size_t>(stages) * width, 0);
  out.m1.assign(static_cast<std::size_t>(stages), 0);
  out.m2.assign(static_cast<std::size_t>(stages), 0);
  out.present_by_centre.assign(static_cast<std::size_t>(stages) * T * width, 0);
  if (n == 0 || stages == 0 || S == 0) return false;

  // The largest radius any centre needs.
  int widest = 0;
  for (std::size_t i = 0; i < n; ++i) widest = std::max<int>(widest, centre_stages[i]);
  if (widest == 0) return false;
  const double reach = radii_[static_cast<std::size_t>(widest - 1)];

  // Cells of about a sixth of the largest radius, at most about two per plant.
  g = CellsOver(x, y, reach / 6.0);
  return true;
}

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

void ForestCounter::CountSorted(const CellGeometry& g, std::span<const double> x, std::span<const double> y,
                                std::span<const std::int32_t> sp, std::span<const std::uint16_t> centre_stages,
                                StageCounts& out, const ParallelFor& parallel) const {
  const std::size_t n = x.size();
  const int S = species_;
  const std::size_t T = tracked_.size();
  const StagePlan plan = PlanStages(within_, S, T, mode_);
  const SortedPlants sorted{g, x, y, sp, centre_stages, cell_start_, slot_of_, radii_};

  // Centres in cell order (neighbouring centres share their cells), in jobs
  // whose integer tables are added up at the end in any order.
  const int jobs = parallel ? static_cast<int>(std::clamp<std::size_t>(n / kCentresPerJob, 1, 256)) : 1;
  std::mutex merge;
  StageDifferences total(plan);
  auto job = [&](int index) {
    const std::size_t begin = n * static_cast<std::size_t>(index) / static_cast<std::size_t>(jobs);
    const std::size_t end = n * static_cast<std::size_t>(index + 1) / static_cast<std::size_t>(jobs);
    if (jobs == 1) {
      CountCentres(plan, sorted, begin, end, total);
      return;
    }
    StageDifferences own(plan);
    CountCentres(plan, sorted, begin, end, own);
    std::lock_guard lock(merge);
    total.Add(own);
  };
  if (parallel && jobs > 1) {
    parallel(jobs, job);
  } else {
    job(0);
  }
  total.RunningSums(plan, out);
}

double ForestPlotSize(double radius) { return std::numbers::pi * radius * radius; }

bool SubMode(PlotMode mode) { return mode == 1; }

SpeciesInformation InformationAt(std::span<const double> densities, double plot_size, bool sub) {
  const std::size_t width = densities.size();
  SpeciesInformation out;
  out.absent.resize(width);
  out.present.resize(width);
  out.others.resize(width);
  std::vector<double> entropy(width);
  for (std::size_t k = 0; k < width; ++k) {
    const double xk = densities[k] * plot_size;
    const double p = -std::expm1(-xk), q = std::exp(-xk);
    out.absent[k] = xk;
    out.present[k] = -std::log(p);
    entropy[k] = p * out.present[k] + q * xk;
  }
  // Entropies of the combinations.
  if (sub) {
    double before = 0.0;
    for (std::size_t k = 0; k < width; ++k) out.others[k] = before, before += entropy[k];
    double after = 0.0;
    for (std::size_t k = width; k-- > 0;) out.others[k] += after, after += entropy[k];
  } else {
    double h = 0.0;
    for (std::size_t k = 0; k < width; ++k) h += entropy[k];
    std::fill(out.others.begin(), out.others.end(), h);
  }
  return out;
}

std::vector<ForestStage> StageValues(const StageCounts& counts, std::span<const double> radii,
                                     std::span<const double> densities, PlotMode mode) {
  const int S = counts.species;
  const std::size_t width = static_cast<std::size_t>(S);
  const std::size_t T = counts.tracked.size();
  const bool sub = SubMode(mode);
  std::vector<ForestStage> stages(static_cast<std::size_t>(counts.stages));
  for (int s = 0; s < counts.stages; ++s) {
    ForestStage& out = stages[static_cast<std::size_t>(s)];
    const std::size_t row = static_cast<std::size_t>(s) * width;
    out.radius = radii[static_cast<std::size_t>(s)];
    out.plot_size = ForestPlotSize(out.radius);
    const std::int64_t n = counts.plots[static_cast<std::size_t>(s)];
    out.plots = n;
    out.contribution.assign(T, 0.0);
    if (n == 0) continue;
    const SpeciesInformation information = InformationAt(densities, out.plot_size, sub);
    const std::vector<double>& absent_info = information.absent;
    const std::vector<double>& present_info = information.present;
    const std::vector<double>& others = information.others;
    // Information of all plots, species by species.
    double info = 0.0;
    for (std::size_t k = 0; k < width; ++k) {
      const std::int64_t holding = n - (sub ? counts.centres[row + k] : 0);  // plots with k in the combination
      const std::int64_t present = counts.present[row + k];
      info += static_cast<double>(present) * present_info[k] + static_cast<double>(holding - present) * absent_info[k];
    }
    out.mci = info / static_cast<double>(n);
    double expected = 0.0;
    for (std::size_t k = 0; k < width; ++k) expected += static_cast<double>(counts.centres[row + k]) * others[k];
    out.expected = expected / static_cast<double>(n);
    out.delta = out.mci - out.expected;
    const __int128 m1 = counts.m1[static_cast<std::size_t>(s)], m2 = counts.m2[static_cast<std::size_t>(s)];
    const __int128 numerator = static_cast<__int128>(n) * m2 - m1 * m1;
    const double nd = static_cast<double>(n);
    out.variance = static_cast<double>(numerator) / (nd * nd);
    // Contributions of the tracked centre species.
    for (std::size_t t = 0; t < T; ++t) {
      const std::size_t c = static_cast<std::size_t>(counts.tracked[t]);
      const std::span<const std::int64_t> present(
          counts.present_by_centre.data() + (static_cast<std::size_t>(s) * T + t) * width, width);
      out.contribution[t] = SpeciesContribution(present, counts.centres[row + c], information, c, sub);
    }
  }
  return stages;
}

double SpeciesContribution(std::span<const std::int64_t> present, std::int64_t centred,
                           const SpeciesInformation& information, std::size_t c, bool sub) {
  if (centred == 0) return -information.others[c];
  double own = 0.0;
  for (std::size_t k = 0; k < present.size(); ++k) {
    if (sub && k == c) continue;
    own += static_cast<double>(present[k]) * information.present[k] +
           static_cast<double>(centred - present[k]) * information.absent[k];
  }
  return own / static_cast<double>(centred) - information.others[c];
}

std::vector<double> ForestMap::Densities() const {
  std::vector<double> d(counts.size());
  const double area = window.area();
  for (std::size_t k = 0; k < counts.size(); ++k) d[k] = static_cast<double>(counts[k]) / area;
  return d;
}

}  // namespace kalvor::forest
