// Fuzz target: kalvor-plot's reader of kalvor-test's envelope files.
//
// Properties: a file that is read has its keys, a verdict of "rejected",
// "not rejected" or "undecided", 1 to 300 radii in order and exits of -1, 0 or 1; it draws
// as a well-formed SVG with a mark at every exit; a refused file names a
// line it has, in printable text.
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/byte_source.h"
#include "tests/fuzz/plot_checks.h"
#include "tools/plot/figure.h"
#include "tools/plot/global_envelope_file.h"
#include "tools/plot/graph_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kalvor;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read =
      fuzz::ReadOrCheckRefusal(text, [](std::string_view t) { return plotter::ReadGlobalEnvelopeFile(t); });
  if (!read) return 0;
  const plotter::GlobalEnvelopeGraph& g = *read;
  FUZZ_CHECK(!g.rows.empty() && g.rows.size() <= 300, std::to_string(g.rows.size()) + " radii");
  // The observed curve alone (no simulation) names no test; a test names
  // every part of its outcome.
  const bool alone = g.simulations == 0;
  for (const char* key : {"statistic", "null", "simulations"}) {
    FUZZ_CHECK(g.info.count(key) == 1, std::string("no key ") + key);
  }
  for (const char* key : {"test", "alpha", "p", "verdict"}) {
    FUZZ_CHECK(g.info.count(key) == (alone ? 0u : 1u), std::string(alone ? "a test's key " : "no key ") + key);
  }
  FUZZ_CHECK(alone ? !g.rejected : g.rejected == (g.info.at("verdict") == "rejected"), "the verdict");
  int exits = 0;
  for (std::size_t s = 0; s < g.rows.size(); ++s) {
    FUZZ_CHECK(g.rows[s].exit >= -1 && g.rows[s].exit <= 1, "exit");
    FUZZ_CHECK(s == 0 || g.rows[s].radius >= g.rows[s - 1].radius, "radii in order");
    exits += g.rows[s].exit != 0 ? 1 : 0;
  }
  plotter::PlotInput input;
  input.global_envelope = g;
  std::vector<std::string> notes;
  const plotter::Figure figure = plotter::BuildFigure(input, &notes);
  FUZZ_CHECK(figure.panels.size() == 1 && static_cast<int>(figure.panels[0].marks.size()) == exits,
             "a mark at every exit");
  fuzz::CheckDraws(input);
  return 0;
}
