// What the plot shows, as plain data: panels of lines, an envelope band and
// marks, built from the graph data files. Drawing it is the renderer's job;
// nothing here knows about images.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/plot/graph_file.h"

namespace kalvor::plotter {

struct Color {
  double r = 0, g = 0, b = 0;  // 0..1
  bool operator==(const Color&) const = default;
};

// Line styles; with the colours they tell up to 100 species apart.
enum class Stroke { kSolid, kDashed, kDotted, kDashDot, kLongDash };

// One series against the radius; a NaN in y (or x) is a gap in the line.
struct Line {
  std::string label;
  Color color;
  Stroke stroke = Stroke::kSolid;
  std::vector<double> x;
  std::vector<double> y;
  bool in_legend = true;  // false: drawn, and counted in its panel's others_label
};

// The envelope of the simulated maps: shaded between low and high.
struct Band {
  std::string label;
  Color color;
  std::vector<double> x;
  std::vector<double> low;
  std::vector<double> high;
};

enum class Side { kAbove, kBelow };

// A radius at which the actual Delta MCI lies outside the envelope.
struct OutsideMark {
  int stage = 0;
  double radius = 0;
  double delta_mci = 0;
  double low = 0;
  double high = 0;
  Side side = Side::kAbove;
};

struct Panel {
  std::string title;
  std::string y_label;
  std::optional<Band> band;
  std::vector<Line> lines;
  std::vector<OutsideMark> marks;
  int compared_stages = 0;  // stages of the line compared with the band
  bool zero_line = false;   // a reference line at 0
  // What the marks above and below the band mean, for the legend.
  std::string above_label = "above the envelope";
  std::string below_label = "below the envelope";
  // One legend entry for the lines left out of the legend (drawn grey).
  std::string others_label{};
};

// The panels of a single-map figure, in their order on the page.
enum class PanelKind { kInformation, kDeltaMci, kSpecies };

struct Figure {
  std::string title;
  std::string subtitle;
  std::string x_label = "radius";
  std::vector<Panel> panels;
  std::vector<std::string> footnotes;
};

struct PlotInput {
  std::optional<SingleMapGraph> single_map;
  std::optional<EnvelopeGraph> envelope;
  std::optional<GlobalEnvelopeGraph> global_envelope;  // a kalvor-test envelope file, drawn alone
  std::map<int, std::string> species_names;  // from the legend, may be empty
  std::map<int, double> report_radii;        // stage -> radius from the typed report
  int simulated_maps = 0;                    // of the envelope run, from its typed report; 0 unknown
  std::string title;
  std::string subtitle;
  std::string x_label = "radius";
  std::vector<PanelKind> panels;  // of a single map; empty: all three
  // The species named in the contribution panel: those with the largest
  // contributions (largest absolute value over the radii), the rest drawn
  // grey under one legend entry; 0 names every species.
  int named_species = 0;
};

// The colour and line style of a species: no two of the first 100 alike;
// the first 8 are solid lines in colours that readers with any common form
// of colour blindness tell apart, the next 20 solid lines of further colours.
struct LineStyle {
  Color color;
  Stroke stroke = Stroke::kSolid;
  bool operator==(const LineStyle&) const = default;
};
LineStyle SpeciesStyle(int index);  // index from 0

// Colours of the figure.
extern const Color kOtherSpeciesColor, kMciColor, kExpMciColor, kDeltaColor, kBandColor, kBandEdgeColor, kAboveColor, kBelowColor,
    kCentralColor, kPointwiseColor;

// The verdict of a kalvor-test envelope file in one line: "ERL test of Delta
// MCI against the torus null model: p = 0.0004 (2499 simulations), rejected
// at level 0.05".
std::string GlobalEnvelopeVerdict(const GlobalEnvelopeGraph& graph);

// The panels: MCI and Exp(MCI); Delta MCI with the envelope and the outside
// marks; one line per species. With only an envelope, the band alone. With
// a kalvor-test envelope file, one panel: the global envelope as the band,
// the observed curve with its exits marked, the mean of the simulated
// curves and the pointwise band; title and subtitle name the statistic, the
// null model, the test, its p-value and verdict. Notes for the user (radii
// that could not be matched with the envelope) are added to *notes.
Figure BuildFigure(const PlotInput& input, std::vector<std::string>* notes);

// The radii of the actual map at which its Delta MCI lies outside the
// envelope. A stage is compared with the envelope stage of the same number
// when their radii agree to the two decimals of the graph file, else with the
// envelope stage nearest in radius within that rounding; stages without such a
// partner (or with a gap) are not compared, and their count is returned in
// *unmatched.
std::vector<OutsideMark> OutsideEnvelope(const SingleMapGraph& actual, const EnvelopeGraph& envelope, int* unmatched);

}  // namespace kalvor::plotter
