// The species table of kalvor-test as plain data for a heat map: one row
// per tested species, one column per radius, each cell the standardised
// departure of the species' contribution curve where the table gives it,
// and marked where the curve lies above or below its envelope; with the
// share of the species above and below their envelopes at each radius.
// Drawing it is the renderer's job.
#pragma once

#include <string>
#include <vector>

#include "tools/plot/figure.h"
#include "tools/plot/species_table_file.h"

namespace kalvor::plotter {

enum class SpeciesOrder { kAbundance, kDeparture };

struct HeatCell {
  double departure = 0;  // NaN: the table gives none at this radius
  int exit = 0;          // +1 above the envelope, -1 below, 0 inside
};

struct HeatRow {
  std::string species;
  long long plants = 0;
  std::vector<HeatCell> cells;  // one per column
};

struct HeatMap {
  std::string title;
  std::string subtitle;
  std::string x_label = "radius";
  std::vector<std::string> radii;  // the columns' labels, ascending (four significant digits)
  std::vector<double> radius_values;
  std::vector<HeatRow> rows;       // top to bottom
  double limit = 1;                // the colour scale runs from -limit to +limit
  // Per column: the share of the tested species (0..1) above / below.
  std::vector<double> share_above, share_below;
  std::vector<std::string> footnotes;
  std::string no_value_label = "no value in the table";  // the legend of a grey cell
};

// Without departures, the columns are every radius the table names (an
// exit or a largest departure), in ascending order; a tested species gives
// its largest departure at its radius and its exits, the other cells have
// no value. With the departures of the table's run (DeparturesMisfit
// empty), the columns are their radii and every cell holds its departure
// and exit. Rows: the tested species, by abundance (most plants first) or
// by largest departure (the largest positive first, the largest negative
// last), ties in the table's order; rare species are counted in a
// footnote.
HeatMap BuildHeatMap(const SpeciesTableFile& table, SpeciesOrder order, const DeparturesFile* departures = nullptr);

// Why the departures are not those of the table's run ("species oak: ..."),
// or "": the same tested species, each at the same radii, with the exits
// and the largest departure the table gives.
std::string DeparturesMisfit(const SpeciesTableFile& table, const DeparturesFile& departures);

// The diverging colour of a departure on a scale from -limit (blue)
// through 0 (white) to +limit (red); beyond the scale, its end colour.
Color DepartureColor(double departure, double limit);

// The colour of a cell without a value.
extern const Color kNoValueColor;

}  // namespace kalvor::plotter
