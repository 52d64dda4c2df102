#include "inference/intensity_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

namespace kalvor::ktest {
namespace {

void Append(std::string& out, double v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, ec == std::errc() ? end : buffer);
}

}  // namespace

std::string IntensityText(const TestOutcome& o) {
  const TestMap& tm = o.tested();
  const forest::Window window = tm.forest ? tm.forest->window : WindowOf(*tm.kalvor.map);
  // Kernels by identifier from 1 on kalvor's map, by index from 0 otherwise.
  const std::size_t first = tm.forest ? 0 : 1;
  std::string out = "# kalvor-test intensity\n";
  for (std::size_t k = first; k < o.kernels.size(); ++k) {
    const forest::SpeciesKernel& kernel = o.kernels[k];
    if (kernel.plants.empty()) continue;
    const forest::IntensityGrid g = forest::GridOf(kernel, window, kIntensityCells);
    const std::size_t id = k - first + 1;
    out += "species " + std::to_string(id) + " ";
    Append(out, kernel.sigma);
    out += " " + std::to_string(kernel.plants.size()) + " " + std::to_string(g.columns) + " " + std::to_string(g.rows) + " ";
    Append(out, g.bounds.xmin);
    out += " ";
    Append(out, g.bounds.ymin);
    out += " ";
    Append(out, g.cell);
    out += " " + (id <= tm.names.size() ? tm.names[id - 1] : std::string()) + "\n";
    for (int r = 0; r < g.rows; ++r) {
      for (int c = 0; c < g.columns; ++c) {
        if (c > 0) out += ' ';
        Append(out, g.values[static_cast<std::size_t>(r) * g.columns + c]);
      }
      out += '\n';
    }
  }
  return out;
}

std::string BandwidthNote(const TestOutcome& o) {
  if (!UsesKernels(o.null_model) || o.null_model.sigma != 0.0) return "";
  std::vector<double> sigmas;
  for (const forest::SpeciesKernel& k : o.kernels)
    if (!k.plants.empty()) sigmas.push_back(k.sigma);
  if (sigmas.empty()) return "";
  std::sort(sigmas.begin(), sigmas.end());
  auto text = [](double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", v);
    return std::string(buffer);
  };
  if (sigmas.size() == 1) return "bandwidth by likelihood cross-validation: " + text(sigmas[0]);
  const std::size_t n = sigmas.size();
  const double median = n % 2 ? sigmas[n / 2] : 0.5 * (sigmas[n / 2 - 1] + sigmas[n / 2]);
  return "bandwidths by likelihood cross-validation: " + text(sigmas.front()) + " to " + text(sigmas.back()) +
         " (median " + text(median) + ") over " + std::to_string(n) + " species";
}

}  // namespace kalvor::ktest
