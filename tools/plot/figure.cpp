#include "tools/plot/figure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kalvor::plotter {
namespace {

// The graph file prints radii in F9.2: a radius from elsewhere belongs to
// the same stage when it rounds to the same two decimals.
constexpr double kRadiusTolerance = 0.005 + 1e-9;

constexpr Color Hex(unsigned rgb) {
  return Color{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

// Eight colours told apart with every common form of colour blindness (the
// yellow of the usual set darkened so that it shows on white paper), for the
// species named first.
constexpr Color kSafeColors[] = {Hex(0x0072B2), Hex(0xE69F00), Hex(0x009E73), Hex(0xD55E00),
                                 Hex(0xCC79A7), Hex(0x56B4E9), Hex(0xB8A000), Hex(0x000000)};

// Twenty colours that stay apart from each other on white paper, strong
// ones first, then lighter ones of the same hues; species past the twentieth
// take them again with another line style.
constexpr Color kSpeciesColors[] = {
    Hex(0x1F5FA8), Hex(0xE0701A), Hex(0x2E9E44), Hex(0xC8283C), Hex(0x7B4FB0),
    Hex(0x8C5A3C), Hex(0xD6479A), Hex(0x505050), Hex(0x9A9A14), Hex(0x1597AB),
    Hex(0x7FB1E6), Hex(0xF2A950), Hex(0x86CF7A), Hex(0xEE7F7F), Hex(0xB79AD9),
    Hex(0xC49A7E), Hex(0xF09CCC), Hex(0xA3A3A3), Hex(0xCDCD5C), Hex(0x6CCCDB)};
constexpr Stroke kSpeciesStrokes[] = {Stroke::kSolid, Stroke::kDashed, Stroke::kDotted, Stroke::kDashDot,
                                      Stroke::kLongDash};

bool Close(double a, double b) { return std::fabs(a - b) <= kRadiusTolerance; }

// The envelope stage a stage of the actual map is compared with: the one of
// the same number when the radii agree, else the nearest within the rounding.
const EnvelopeRow* EnvelopeStageFor(const SummaryRow& row, const EnvelopeGraph& envelope) {
  if (std::isnan(row.radius)) return nullptr;
  const EnvelopeRow* nearest = nullptr;
  for (const EnvelopeRow& e : envelope.rows) {
    if (!Close(e.radius, row.radius)) continue;
    if (e.stage == row.stage) return &e;
    if (nearest == nullptr || std::fabs(e.radius - row.radius) < std::fabs(nearest->radius - row.radius)) nearest = &e;
  }
  return nearest;
}

// The best radius known for each stage of the actual map: the typed report's
// six decimals, else the envelope's four, else the graph file's two.
std::vector<double> StageRadii(const SingleMapGraph& actual, const std::optional<EnvelopeGraph>& envelope,
                               const std::map<int, double>& report_radii) {
  std::vector<double> radii;
  for (const SummaryRow& row : actual.rows) {
    double radius = row.radius;
    const auto reported = report_radii.find(row.stage);
    if (reported != report_radii.end() && (std::isnan(row.radius) || Close(reported->second, row.radius))) {
      radius = reported->second;
    } else if (envelope) {
      if (const EnvelopeRow* partner = EnvelopeStageFor(row, *envelope)) radius = partner->radius;
    }
    radii.push_back(radius);
  }
  return radii;
}

Line MakeLine(std::string label, Color color, Stroke stroke, const std::vector<double>& x, std::vector<double> y) {
  return Line{std::move(label), color, stroke, x, std::move(y)};
}

// Every statistic kalvor draws is an information, in natural logarithms.
std::string InNats(const std::string& name) { return name + " (nats)"; }

bool Shows(const PlotInput& input, PanelKind kind) {
  // Of a single map's figure; every panel unless some are chosen.
  return input.panels.empty() || std::find(input.panels.begin(), input.panels.end(), kind) != input.panels.end();
}

// The largest absolute value of a curve, its gaps left out.
double LargestMagnitude(const std::vector<double>& values) {
  double largest = 0;
  for (const double v : values) {
    if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  }
  return largest;
}

// The contribution panel: every species one line. Past `named` species, the
// `named` largest keep their colours and legend entries in the order of
// their size, and the rest are drawn grey under them, named together.
Panel SpeciesPanel(const PlotInput& input, const std::vector<double>& radii) {
  const SingleMapGraph& map = *input.single_map;
  Panel panel{"Species contributions to Delta MCI", InNats("contribution"), std::nullopt, {}, {}, 0, true};
  const auto label = [&](std::size_t k) {
    const auto name = input.species_names.find(map.species[k]);
    return name != input.species_names.end() ? name->second : "species " + std::to_string(map.species[k]);
  };
  const std::size_t count = map.species.size();
  const auto named = static_cast<std::size_t>(input.named_species);
  if (named == 0 || count <= named) {
    for (std::size_t k = 0; k < count; ++k) {
      const LineStyle style = SpeciesStyle(static_cast<int>(k));
      panel.lines.push_back(MakeLine(label(k), style.color, style.stroke, radii, map.contributions[k]));
    }
    return panel;
  }
  std::vector<std::size_t> order(count);
  for (std::size_t k = 0; k < count; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return LargestMagnitude(map.contributions[a]) > LargestMagnitude(map.contributions[b]);
  });
  // The grey lines first, so that the named ones are drawn over them.
  for (std::size_t rank = named; rank < count; ++rank) {
    Line line = MakeLine(label(order[rank]), kOtherSpeciesColor, Stroke::kSolid, radii, map.contributions[order[rank]]);
    line.in_legend = false;
    panel.lines.push_back(std::move(line));
  }
  for (std::size_t rank = 0; rank < named; ++rank) {
    const LineStyle style = SpeciesStyle(static_cast<int>(rank));
    panel.lines.push_back(MakeLine(label(order[rank]), style.color, style.stroke, radii, map.contributions[order[rank]]));
  }
  panel.others_label = std::to_string(count - named) + " other species";
  return panel;
}


}  // namespace

const Color kOtherSpeciesColor = Hex(0xBBBBBB);
const Color kMciColor = Hex(0x1F4E79);
const Color kExpMciColor = Hex(0xD9730D);
const Color kDeltaColor = Hex(0x202020);
const Color kBandColor = Hex(0xC6DBEF);
const Color kBandEdgeColor = Hex(0x7FA6CF);
const Color kAboveColor = Hex(0xC0392B);
const Color kBelowColor = Hex(0x2471A3);
const Color kCentralColor = Hex(0x7F7F7F);
const Color kPointwiseColor = Hex(0xB07AA1);

namespace {

std::string ShortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

std::string TestName(const std::string& key) {
  if (key == "erl") return "ERL";
  if (key == "mad") return "MAD";
  return key;
}

// The observed curve of kalvor-test --nsim 0, alone.
Figure ObservedCurveFigure(const PlotInput& input) {
  const GlobalEnvelopeGraph& g = *input.global_envelope;
  Figure figure;
  figure.title = input.title.empty() ? "kalvor-test: " + g.statistic : input.title;
  figure.subtitle = input.subtitle.empty() ? GlobalEnvelopeVerdict(g) : input.subtitle;
  figure.x_label = input.x_label;
  Line observed{"observed", kDeltaColor, Stroke::kSolid, {}, {}};
  for (const GlobalEnvelopeRow& row : g.rows) observed.x.push_back(row.radius), observed.y.push_back(row.observed);
  Panel panel{g.statistic + ": observed curve", g.statistic, {}, {}, {}, 0, g.statistic != "MCI"};
  panel.lines = {std::move(observed)};
  figure.panels.push_back(std::move(panel));
  const auto map = g.info.find("map");
  figure.footnotes.push_back("map " + (map != g.info.end() ? map->second : std::string("?")) +
                             ", no simulated map");
  return figure;
}

Figure GlobalEnvelopeFigure(const PlotInput& input) {
  const GlobalEnvelopeGraph& g = *input.global_envelope;
  if (g.simulations == 0) return ObservedCurveFigure(input);
  const std::string level = ShortNumber(g.alpha);
  Figure figure;
  figure.title = input.title.empty() ? "kalvor-test: " + g.statistic + " against the " + g.null_model + " null model"
                                     : input.title;
  figure.subtitle = input.subtitle.empty() ? GlobalEnvelopeVerdict(g) : input.subtitle;
  figure.x_label = input.x_label;

  // Short legend labels: the level is in the subtitle.
  Band band{"global envelope (" + TestName(g.test) + ")", kBandColor, {}, {}, {}};
  Line observed{"observed", kDeltaColor, Stroke::kSolid, {}, {}};
  Line central{"mean of the simulations", kCentralColor, Stroke::kDashed, {}, {}};
  // Both edges of the pointwise band in one series, a gap between them.
  Line pointwise{"pointwise band", kPointwiseColor, Stroke::kDashed, {}, {}};
  std::vector<OutsideMark> marks;
  for (std::size_t s = 0; s < g.rows.size(); ++s) {
    const GlobalEnvelopeRow& row = g.rows[s];
    band.x.push_back(row.radius);
    band.low.push_back(row.global_low);
    band.high.push_back(row.global_high);
    observed.x.push_back(row.radius);
    observed.y.push_back(row.observed);
    central.x.push_back(row.radius);
    central.y.push_back(row.central);
    if (row.exit != 0) {
      marks.push_back(OutsideMark{static_cast<int>(s) + 1, row.radius, row.observed, row.global_low, row.global_high,
                                  row.exit > 0 ? Side::kAbove : Side::kBelow});
    }
  }
  const double gap = std::numeric_limits<double>::quiet_NaN();
  for (const GlobalEnvelopeRow& row : g.rows) pointwise.x.push_back(row.radius), pointwise.y.push_back(row.pointwise_low);
  pointwise.x.push_back(gap);
  pointwise.y.push_back(gap);
  for (const GlobalEnvelopeRow& row : g.rows) pointwise.x.push_back(row.radius), pointwise.y.push_back(row.pointwise_high);

  Panel panel{g.statistic + ": observed curve and global envelope", InNats(g.statistic), std::move(band), {}, std::move(marks),
              static_cast<int>(g.rows.size()), g.statistic != "MCI"};
  panel.lines = {std::move(observed), std::move(central), std::move(pointwise)};
  panel.above_label = "above the global envelope";
  panel.below_label = "below the global envelope";
  figure.panels.push_back(std::move(panel));
  const auto map = g.info.find("map");
  const auto seed = g.info.find("seed");
  figure.footnotes.push_back("map " + (map != g.info.end() ? map->second : std::string("?")) + ", " +
                             std::to_string(g.simulations) + " simulated maps, seed " +
                             (seed != g.info.end() ? seed->second : std::string("?")) + "; envelopes at level " +
                             level);
  return figure;
}

}  // namespace

std::string GlobalEnvelopeVerdict(const GlobalEnvelopeGraph& g) {
  if (g.simulations == 0) return "observed curve of " + g.statistic + " alone: no simulation, no test";
  return TestName(g.test) + " test of " + g.statistic + " against the " + g.null_model + " null model: p = " +
         ShortNumber(g.p) + " (" + std::to_string(g.simulations) + " simulations), " +
         g.verdict + " at level " + ShortNumber(g.alpha);
}

LineStyle SpeciesStyle(int index) {
  constexpr int kSafe = static_cast<int>(std::size(kSafeColors));
  if (index < kSafe) return LineStyle{kSafeColors[index], Stroke::kSolid};
  index -= kSafe;
  constexpr int kColors = static_cast<int>(std::size(kSpeciesColors));
  constexpr int kStrokes = static_cast<int>(std::size(kSpeciesStrokes));
  return LineStyle{kSpeciesColors[index % kColors], kSpeciesStrokes[(index / kColors) % kStrokes]};
}

std::vector<OutsideMark> OutsideEnvelope(const SingleMapGraph& actual, const EnvelopeGraph& envelope, int* unmatched) {
  std::vector<OutsideMark> marks;
  *unmatched = 0;
  for (const SummaryRow& row : actual.rows) {
    const EnvelopeRow* partner = EnvelopeStageFor(row, envelope);
    if (partner == nullptr || std::isnan(row.delta_mci) || std::isnan(partner->low) || std::isnan(partner->high)) {
      ++*unmatched;
      continue;
    }
    if (row.delta_mci > partner->high || row.delta_mci < partner->low) {
      marks.push_back(OutsideMark{row.stage, partner->radius, row.delta_mci, partner->low, partner->high,
                                  row.delta_mci > partner->high ? Side::kAbove : Side::kBelow});
    }
  }
  return marks;
}

Figure BuildFigure(const PlotInput& input, std::vector<std::string>* notes) {
  if (input.global_envelope) return GlobalEnvelopeFigure(input);
  Figure figure;
  figure.title = input.title;
  figure.subtitle = input.subtitle;
  figure.x_label = input.x_label;

  std::optional<Band> band;
  if (input.envelope) {
    // kalvor's simulated maps place every plant at random in the rectangle.
    const std::string maps =
        input.simulated_maps > 0 ? std::to_string(input.simulated_maps) + " simulated maps" : "the simulated maps";
    Band b{"pointwise envelope, min. to max. of " + maps + " (complete spatial randomness)", kBandColor, {}, {}, {}};
    for (const EnvelopeRow& row : input.envelope->rows) {
      b.x.push_back(row.radius);
      b.low.push_back(row.low);
      b.high.push_back(row.high);
    }
    band = std::move(b);
  }

  if (!input.single_map) {
    Panel panel{"Delta MCI: envelope of the simulated maps", InNats("Delta MCI"), band, {}, {}, 0, true};
    figure.panels.push_back(std::move(panel));
    return figure;
  }

  const SingleMapGraph& map = *input.single_map;
  const std::vector<double> radii = StageRadii(map, input.envelope, input.report_radii);
  std::vector<double> mci, exp_mci, delta;
  for (const SummaryRow& row : map.rows) {
    mci.push_back(row.mci);
    exp_mci.push_back(row.exp_mci);
    delta.push_back(row.delta_mci);
  }

  Panel information{"MCI and Exp(MCI)", InNats("information"), std::nullopt, {}, {}, 0, false};
  information.lines.push_back(MakeLine("MCI", kMciColor, Stroke::kSolid, radii, mci));
  information.lines.push_back(MakeLine("Exp(MCI)", kExpMciColor, Stroke::kDashed, radii, exp_mci));

  Panel association{input.envelope ? "Delta MCI of the actual map and the envelope" : "Delta MCI", InNats("Delta MCI"),
                    band, {}, {}, 0, true};
  association.above_label = "above: a departure from complete spatial randomness";
  association.below_label = "below: a departure from complete spatial randomness";
  association.lines.push_back(MakeLine("Delta MCI", kDeltaColor, Stroke::kSolid, radii, delta));
  if (input.envelope) {
    int unmatched = 0;
    association.marks = OutsideEnvelope(map, *input.envelope, &unmatched);
    association.compared_stages = static_cast<int>(map.rows.size()) - unmatched;
    // Drawn where the Delta MCI line has its point.
    for (OutsideMark& mark : association.marks) mark.radius = radii[static_cast<std::size_t>(mark.stage - 1)];
    if (!association.marks.empty() && Shows(input, PanelKind::kDeltaMci)) {
      figure.footnotes.push_back(
          "\u25B2/\u25BC: Delta MCI outside the envelope at that radius, a departure from complete spatial "
          "randomness, radius by radius; not a test of association between the species (for that: kalvor-test "
          "--null torus)");
    }
    if (unmatched > 0) {
      notes->push_back(std::to_string(unmatched) + " of " + std::to_string(map.rows.size()) +
                       " radii of the actual map have no envelope stage at the same radius (or a gap): "
                       "not compared with the envelope");
    }
  }
  std::map<PanelKind, Panel> panels;
  panels[PanelKind::kInformation] = std::move(information);
  panels[PanelKind::kDeltaMci] = std::move(association);
  panels[PanelKind::kSpecies] = SpeciesPanel(input, radii);
  const std::vector<PanelKind> all = {PanelKind::kInformation, PanelKind::kDeltaMci, PanelKind::kSpecies};
  for (const PanelKind kind : input.panels.empty() ? all : input.panels) figure.panels.push_back(std::move(panels[kind]));
  return figure;
}

}  // namespace kalvor::plotter
