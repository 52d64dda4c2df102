#include "tests/fuzz/plot_checks.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/byte_source.h"
#include "tools/plot/render.h"

namespace kalvor::fuzz {

void CheckRefusal(const plotter::GraphFileError& e, std::string_view input) {
  const long lines = static_cast<long>(std::count(input.begin(), input.end(), '\n')) + 1;
  FUZZ_CHECK(e.line() >= 0 && e.line() <= lines + 1,
             "line " + std::to_string(e.line()) + " of " + std::to_string(lines) + ": " + e.what());
  const std::string_view message = e.what();
  FUZZ_CHECK(!message.empty(), "a refusal without a message");
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7F, "a control byte in the message: " + std::string(message));
  }
}

namespace {

int CountTexts(const tinyxml2::XMLElement* e) {
  int texts = 0;
  for (; e != nullptr; e = e->NextSiblingElement()) {
    if (std::string_view(e->Name()) == "text") ++texts;
    texts += CountTexts(e->FirstChildElement());
  }
  return texts;
}

}  // namespace

void CheckSvg(const std::string& svg, int least_texts) {
  // The font caches go back before the leak check at exit.
  static const bool caches_released_at_exit = std::atexit([] { plotter::ReleaseDrawingCaches(); }) == 0;
  (void)caches_released_at_exit;
  tinyxml2::XMLDocument doc;
  FUZZ_CHECK(doc.Parse(svg.data(), svg.size()) == tinyxml2::XML_SUCCESS,
             std::string("the SVG is no XML: ") + doc.ErrorStr());
  FUZZ_CHECK(doc.RootElement() != nullptr && std::string_view(doc.RootElement()->Name()) == "svg", "no svg root");
  FUZZ_CHECK(CountTexts(doc.RootElement()) > least_texts, "too few text elements");
}

void CheckDraws(const plotter::PlotInput& input) {
  std::vector<std::string> notes;
  const plotter::Figure figure = plotter::BuildFigure(input, &notes);
  FUZZ_CHECK(!figure.panels.empty(), "a figure without a panel");
  // The title, the panel titles and the tick labels at least.
  CheckSvg(plotter::RenderFigure(figure, plotter::ImageFormat::kSvg), static_cast<int>(figure.panels.size()));
}

}  // namespace kalvor::fuzz
