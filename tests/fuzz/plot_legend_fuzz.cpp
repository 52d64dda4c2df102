// Fuzz target: kalvor-plot's reader of the species legend.
//
// Properties: a legend that is read names species 1 to 100 only, each with
// a name of 1 to 200 bytes without tab or line end; its names label the
// lines of a map of as many species, which draws as a well-formed SVG; a
// refused legend names a line it has, in printable text.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "tests/fuzz/byte_source.h"
#include "tests/fuzz/plot_checks.h"
#include "tools/plot/figure.h"
#include "tools/plot/fit_check.h"
#include "tools/plot/legend_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kalvor;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = fuzz::ReadOrCheckRefusal(text, [](std::string_view t) { return plotter::ReadLegend(t); });
  if (!read) return 0;
  const std::map<int, std::string>& names = *read;
  int species = 1;
  for (const auto& [id, name] : names) {
    FUZZ_CHECK(id >= 1 && id <= 100, "species " + std::to_string(id));
    FUZZ_CHECK(!name.empty() && name.size() <= plotter::kLongestSpeciesName, "name length");
    FUZZ_CHECK(name.find_first_of("\t\n") == std::string::npos, "a tab or line end in a name");
    species = std::max(species, id);
  }
  plotter::SingleMapGraph map;
  for (int s = 1; s <= 3; ++s) map.rows.push_back(plotter::SummaryRow{s, 0.01 * s, 10, 0.5, 1.1, 1.0, 0.1});
  for (int k = 1; k <= species; ++k) {
    map.species.push_back(k);
    map.contributions.push_back({0.01 * k, -0.01 * k, 0.0});
  }
  FUZZ_CHECK(plotter::LegendMisfits(map, names).size() <= 1, "the legend names no species beyond the map's");
  plotter::PlotInput input;
  input.single_map = map;
  input.species_names = names;
  std::vector<std::string> notes;
  const plotter::Figure figure = plotter::BuildFigure(input, &notes);
  for (const auto& [id, name] : names) {
    FUZZ_CHECK(figure.panels[2].lines[static_cast<std::size_t>(id - 1)].label == name, "the legend's name labels the line");
  }
  fuzz::CheckDraws(input);
  return 0;
}
