// Fuzz target: kalvor-plot's readers of kalvor-test's intensity and local
// files and of the window drawn with them.
//
// Properties: each reader reads the input or refuses it naming a line it
// has; an intensity file read holds grids of their stated size, each drawn
// as one raster of its species; a local file read holds its radii once
// each, none empty, and draws by both terms; a window read has an area.
// Every figure of what is read draws as a well-formed SVG.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/fuzz/byte_source.h"
#include "tests/fuzz/plot_checks.h"
#include "tools/plot/map_figure.h"
#include "tools/plot/map_figure_render.h"
#include "tools/plot/map_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kalvor;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<plotter::WindowOutline> outline =
      fuzz::ReadOrCheckRefusal(text, [](std::string_view t) { return plotter::ReadWindowOutline(t); });
  if (outline) FUZZ_CHECK(outline->xmin < outline->xmax && outline->ymin < outline->ymax, "a window without area");
  const auto draws = [](const plotter::MapFigure& figure) {
    fuzz::CheckSvg(plotter::RenderMapFigure(figure, plotter::ImageFormat::kSvg, {}), 1);
  };
  if (const auto file = fuzz::ReadOrCheckRefusal(text, [](std::string_view t) { return plotter::ReadIntensityFile(t); })) {
    FUZZ_CHECK(!file->grids.empty(), "an intensity file without a grid");
    for (const plotter::IntensityGrid& g : file->grids) {
      FUZZ_CHECK(g.values.size() == static_cast<std::size_t>(g.columns) * static_cast<std::size_t>(g.rows),
                 "a grid of another size than stated");
    }
    const plotter::MapFigure figure = plotter::BuildIntensityFigure(*file, "", outline);
    FUZZ_CHECK(figure.panels.size() == file->grids.size(), "a panel per grid");
    draws(figure);
  }
  if (const auto file = fuzz::ReadOrCheckRefusal(text, [](std::string_view t) { return plotter::ReadLocalFile(t); })) {
    FUZZ_CHECK(!file->radii.empty(), "a local file without a radius");
    for (std::size_t i = 0; i < file->radii.size(); ++i) {
      FUZZ_CHECK(!file->radii[i].plots.empty(), "a radius without plots");
      FUZZ_CHECK(plotter::FindLocalRadius(*file, file->radii[i].radius).has_value(), "a radius not found again");
    }
    for (const auto term : {plotter::LocalTermKind::kDelta, plotter::LocalTermKind::kInformation}) {
      const plotter::MapFigure figure = plotter::BuildLocalFigure(*file, 0, term, outline);
      FUZZ_CHECK(std::isfinite(figure.scale.high) && figure.scale.low < figure.scale.high, "an empty scale");
      draws(figure);
    }
  }
  return 0;
}
