#include "inference/thomas_fits.h"

#include <algorithm>
#include <charconv>

#include "analysis/stats/workers.h"

namespace kalvor::ktest {
namespace {

std::string Shortest(double v) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

// Three significant digits, for the report.
std::string Brief(double v) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 3);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::vector<forest::ThomasFit> FitSpecies(const TestMap& map, const NullModel& model,
                                          std::span<const forest::SpeciesKernel> kernels,
                                          const forest::ThomasFitOptions& options, int threads) {
  const int S = map.species();
  std::vector<std::vector<forest::Point>> points(static_cast<std::size_t>(S));
  std::optional<forest::Window> rectangle;
  if (map.forest) {
    const forest::ForestMap& f = *map.forest;
    for (std::size_t i = 0; i < f.plants(); ++i) points[static_cast<std::size_t>(f.species[i])].push_back({f.x[i], f.y[i]});
  } else {
    const model::PointMap& m = *map.kalvor.map;
    rectangle = forest::Window::Rectangle(m.xmin, m.xmax, m.ymin, m.ymax);
    for (int i = 0; i < m.n; ++i)
      if (m.isp[i] >= 1 && m.isp[i] <= S) points[static_cast<std::size_t>(m.isp[i] - 1)].push_back({m.x[i], m.y[i]});
  }
  const forest::Window& window = map.forest ? map.forest->window : *rectangle;
  // The kernels are by identifier on kalvor's map (index 0 empty), by index on the others.
  const std::size_t kernel_offset = map.forest ? 0 : 1;
  std::vector<forest::ThomasFit> fits(static_cast<std::size_t>(S));
  auto fit = [&](int k) {
    if (model.kind == NullModel::kFocal && k + 1 != model.species) return;
    const std::size_t at = static_cast<std::size_t>(k) + kernel_offset;
    const forest::SpeciesKernel* kernel = model.kernel && at < kernels.size() && !kernels[at].plants.empty()
                                              ? &kernels[at] : nullptr;
    fits[static_cast<std::size_t>(k)] = forest::FitThomas(points[static_cast<std::size_t>(k)], window, options, kernel);
  };
  if (threads <= 1) {
    for (int k = 0; k < S; ++k) fit(k);
  } else {
    stats::Workers workers(threads);
    workers.ForEach(S, fit);
  }
  return fits;
}

std::string FitModel(const forest::ThomasFit& f) {
  const std::string kernel = f.bandwidth > 0.0 ? "hpp:" + Shortest(f.bandwidth) : "";
  if (f.fitted) return kernel.empty() ? "thomas" : "thomas," + kernel;
  return (kernel.empty() ? "csr" : kernel) + ": " + f.fallback;
}

std::string FitsTable(const TestMap& map, const std::vector<forest::ThomasFit>& fits) {
  std::string t = "species\tn\tkappa\tsigma\tmu\tcontrast\tmodel\n";
  for (std::size_t k = 0; k < fits.size(); ++k) {
    const forest::ThomasFit& f = fits[k];
    if (f.n == 0) continue;
    t += (map.names.empty() ? std::to_string(k + 1) : map.names[k]) + "\t" + std::to_string(f.n) + "\t";
    if (f.fitted)
      t += Shortest(f.kappa) + "\t" + Shortest(f.sigma) + "\t" + Shortest(f.mu) + "\t" + Shortest(f.contrast);
    else
      t += "NA\tNA\tNA\tNA";
    t += "\t" + FitModel(f) + "\n";
  }
  return t;
}

std::string FitsSummary(const std::vector<forest::ThomasFit>& fits, const forest::ThomasFitOptions& options,
                        double rmax) {
  int fitted = 0, sparse = 0, unclustered = 0;
  double smin = 0, smax = 0, mmin = 0, mmax = 0;
  double bmin = 0, bmax = 0;  // the kernels' bandwidths of an inhomogeneous fit
  for (const forest::ThomasFit& f : fits) {
    if (f.n == 0) continue;
    if (f.bandwidth > 0.0) {
      bmin = bmin == 0 ? f.bandwidth : std::min(bmin, f.bandwidth);
      bmax = std::max(bmax, f.bandwidth);
    }
    if (!f.fitted) {
      (f.n < options.min_plants ? sparse : unclustered) += 1;
      continue;
    }
    if (fitted++ == 0) smin = smax = f.sigma, mmin = mmax = f.mu;
    smin = std::min(smin, f.sigma), smax = std::max(smax, f.sigma);
    mmin = std::min(mmin, f.mu), mmax = std::max(mmax, f.mu);
  }
  const bool inhomogeneous = bmax > 0.0;
  std::string s = std::to_string(fitted) + " species fitted by minimum contrast on " +
                  (inhomogeneous ? "the inhomogeneous K, each pair weighted by 1 / (lambda lambda) with lambda the "
                                   "species' kernel estimate of bandwidth " +
                                       (bmin == bmax ? Brief(bmin) : Brief(bmin) + " to " + Brief(bmax)) + " ("
                                 : "K (") +
                  "r to " + Brief(rmax) + ", q = " + Brief(options.q) + ", p = " + Brief(options.p) + ")";
  if (fitted > 0)
    s += ", sigma " + Brief(smin) + " to " + Brief(smax) + ", mu " + Brief(mmin) + " to " + Brief(mmax);
  const std::string fallback = inhomogeneous ? " placed by their kernel" : " placed by csr";
  if (sparse > 0)
    s += "; " + std::to_string(sparse) + " with fewer than " + std::to_string(options.min_plants) + " plants" + fallback;
  if (unclustered > 0) s += "; " + std::to_string(unclustered) + " without clustering" + fallback;
  return s;
}

}  // namespace kalvor::ktest
