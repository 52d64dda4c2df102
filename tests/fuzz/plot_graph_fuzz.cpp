// Fuzz target: kalvor-plot's reader of kalvor's graph data (single-map runs
// and envelope runs alike).
//
// Properties: a file that is read holds at most 300 stages numbered from 1
// and at most 100 species numbered from 1, a contribution for every species
// at every stage, overflows on lines it has; it draws as a well-formed SVG;
// a refused file names a line it has, in a message of printable text.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "tests/fuzz/byte_source.h"
#include "tests/fuzz/plot_checks.h"
#include "tools/plot/graph_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kalvor;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = fuzz::ReadOrCheckRefusal(text, [](std::string_view t) { return plotter::ReadGraphFile(t); });
  if (!read) return 0;
  const plotter::GraphFile& file = *read;
  const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (const plotter::Overflow& o : file.overflows) FUZZ_CHECK(o.line >= 1 && o.line <= lines, "overflow line");
  plotter::PlotInput input;
  if (file.kind == plotter::GraphKind::kSingleMap) {
    const plotter::SingleMapGraph& g = file.single_map;
    FUZZ_CHECK(g.rows.size() <= 300, std::to_string(g.rows.size()) + " stages");
    FUZZ_CHECK(g.species.size() <= 100 && g.species.size() == g.contributions.size(), "species");
    for (std::size_t s = 0; s < g.rows.size(); ++s) FUZZ_CHECK(g.rows[s].stage == static_cast<int>(s) + 1, "stage");
    for (std::size_t k = 0; k < g.species.size(); ++k) {
      FUZZ_CHECK(g.species[k] == static_cast<int>(k) + 1, "species number");
      FUZZ_CHECK(g.contributions[k].size() == g.rows.size(), "a contribution for every stage");
    }
    if (g.rows.empty()) return 0;  // nothing to plot, as the program says
    input.single_map = g;
  } else if (file.kind == plotter::GraphKind::kEnvelope) {
    FUZZ_CHECK(!file.envelope.rows.empty() && file.envelope.rows.size() <= 300, "envelope stages");
    input.envelope = file.envelope;
  } else {
    input.global_envelope = file.global_envelope;
  }
  input.title = "fuzz";
  fuzz::CheckDraws(input);
  return 0;
}
