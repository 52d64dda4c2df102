// Fuzz target: the graph data of kalvor's envelope runs, read by kalvor-plot
// and compared with an actual map.
//
// Properties: an envelope that is read holds 1 to 300 stages numbered from
// 1; it draws alone and beside an actual map on its radii; of that map's
// stages, those compared with the envelope are at most all of them, and a
// mark is set exactly where Delta MCI lies outside the stage's band, on its
// side; a refused file names a line it has, in printable text.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/byte_source.h"
#include "tests/fuzz/plot_checks.h"
#include "tools/plot/figure.h"
#include "tools/plot/graph_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kalvor;
  fuzz::ByteSource in(data, size);
  // The actual map's Delta MCI at each stage: a step from the band's middle.
  const double step = static_cast<double>(static_cast<std::int8_t>(in.Byte())) / 16.0;
  const std::string text = in.Rest();
  const auto read = fuzz::ReadOrCheckRefusal(text, [](std::string_view t) { return plotter::ReadGraphFile(t); });
  if (!read || read->kind != plotter::GraphKind::kEnvelope) return 0;
  const plotter::EnvelopeGraph& envelope = read->envelope;
  FUZZ_CHECK(!envelope.rows.empty() && envelope.rows.size() <= 300, std::to_string(envelope.rows.size()));
  for (std::size_t s = 0; s < envelope.rows.size(); ++s) {
    FUZZ_CHECK(envelope.rows[s].stage == static_cast<int>(s) + 1, "stage");
  }
  plotter::PlotInput alone;
  alone.envelope = envelope;
  fuzz::CheckDraws(alone);

  plotter::SingleMapGraph actual;
  actual.species = {1};
  actual.contributions.emplace_back();
  for (const plotter::EnvelopeRow& e : envelope.rows) {
    const double delta = (e.low + e.high) / 2 + step * (e.high - e.low);
    // The graph data holds radii with two decimals.
    const double radius = std::round(e.radius * 100) / 100;
    actual.rows.push_back(plotter::SummaryRow{e.stage, radius, 10, 0.5, 1 + delta, 1, delta});
    actual.contributions[0].push_back(delta);
  }
  int unmatched = -1;
  const std::vector<plotter::OutsideMark> marks = plotter::OutsideEnvelope(actual, envelope, &unmatched);
  FUZZ_CHECK(unmatched >= 0 && unmatched <= static_cast<int>(actual.rows.size()), "unmatched stages");
  FUZZ_CHECK(marks.size() <= actual.rows.size() - static_cast<std::size_t>(unmatched), "more marks than compared");
  for (const plotter::OutsideMark& m : marks) {
    FUZZ_CHECK(m.delta_mci > m.high || m.delta_mci < m.low, "a mark inside the band");
    FUZZ_CHECK((m.side == plotter::Side::kAbove) == (m.delta_mci > m.high), "the mark's side");
  }
  plotter::PlotInput both;
  both.single_map = actual;
  both.envelope = envelope;
  fuzz::CheckDraws(both);
  return 0;
}
