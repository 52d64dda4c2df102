#include "tools/plot/heat_map.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "tools/plot/axis.h"

namespace kalvor::plotter {
namespace {

// The ends of the scale: a blue and a red that readers with any common form
// of colour blindness tell apart from each other and from white.
constexpr Color kNegativeEnd{0.129, 0.400, 0.675};
constexpr Color kPositiveEnd{0.698, 0.094, 0.169};

double Value(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

const Color kNoValueColor{0.93, 0.93, 0.93};

Color DepartureColor(double departure, double limit) {
  if (std::isnan(departure)) return kNoValueColor;
  const double t = std::clamp(departure / limit, -1.0, 1.0);
  const Color& end = t < 0 ? kNegativeEnd : kPositiveEnd;
  const double a = std::fabs(t);
  return Color{1 + (end.r - 1) * a, 1 + (end.g - 1) * a, 1 + (end.b - 1) * a};
}

std::string DeparturesMisfit(const SpeciesTableFile& table, const DeparturesFile& departures) {
  // The departures of each species, in the file's order.
  std::map<std::string, std::vector<const DepartureRow*>> by_species;
  std::vector<std::string> order;
  for (const DepartureRow& d : departures.rows) {
    auto& rows = by_species[d.species];
    if (rows.empty()) order.push_back(d.species);
    rows.push_back(&d);
  }
  std::vector<double> radii;
  for (const DepartureRow* d : by_species[order.front()]) radii.push_back(Value(d->radius));
  std::size_t tested = 0;
  for (const SpeciesTableRow& row : table.rows) {
    if (row.rare) continue;
    ++tested;
    const std::string name = "species " + row.species + ": ";
    const auto found = by_species.find(row.species);
    if (found == by_species.end()) return name + "tested in the table, not in the departures";
    const std::vector<const DepartureRow*>& rows = found->second;
    if (rows.size() != radii.size()) {
      return name + std::to_string(rows.size()) + " radii in the departures, " + std::to_string(radii.size()) +
             " for " + order.front();
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
      if (Value(rows[k]->radius) != radii[k]) return name + "radius " + rows[k]->radius + " is not one of " + order.front() + "'s";
      const auto listed = [&](const std::vector<std::string>& list) {
        return std::any_of(list.begin(), list.end(), [&](const std::string& r) { return Value(r) == radii[k]; });
      };
      const int exit = listed(row.above) ? 1 : listed(row.below) ? -1 : 0;
      if (exit != rows[k]->exit) return name + "the exit at radius " + rows[k]->radius + " is not the table's";
    }
    if (!row.largest_at.empty()) {
      const auto at = std::find_if(rows.begin(), rows.end(),
                                   [&](const DepartureRow* d) { return Value(d->radius) == Value(row.largest_at); });
      if (at == rows.end() || !((*at)->departure == row.largest_departure)) {
        return name + "the departure at radius " + row.largest_at + " is not the table's largest departure";
      }
    }
  }
  if (by_species.size() != tested) {
    for (const std::string& s : order) {
      if (std::none_of(table.rows.begin(), table.rows.end(),
                       [&](const SpeciesTableRow& r) { return !r.rare && r.species == s; })) {
        return "species " + s + ": in the departures, not tested in the table";
      }
    }
  }
  return "";
}

HeatMap BuildHeatMap(const SpeciesTableFile& table, SpeciesOrder order, const DeparturesFile* departures) {
  HeatMap map;
  std::vector<const SpeciesTableRow*> tested;
  int rare = 0;
  for (const SpeciesTableRow& row : table.rows) {
    if (row.rare) {
      ++rare;
      continue;
    }
    tested.push_back(&row);
    if (departures != nullptr) continue;
    for (const auto* list : {&row.above, &row.below}) map.radii.insert(map.radii.end(), list->begin(), list->end());
    if (!row.largest_at.empty()) map.radii.push_back(row.largest_at);
  }
  if (departures != nullptr) {
    for (const DepartureRow& d : departures->rows) map.radii.push_back(d.radius);
  }
  // One column per radius value ("0.10" and "0.1" are one radius), named
  // to four significant digits: the table's radii are sums of steps in
  // single precision, such as 0.12799999.
  for (const std::string& r : map.radii) map.radius_values.push_back(Value(r));
  std::sort(map.radius_values.begin(), map.radius_values.end());
  map.radius_values.erase(std::unique(map.radius_values.begin(), map.radius_values.end()), map.radius_values.end());
  map.radii.clear();
  for (const double v : map.radius_values) {
    char label[32];
    std::snprintf(label, sizeof label, "%.4g", v);
    map.radii.emplace_back(label);
  }
  const auto column = [&](const std::string& radius) {
    const double v = Value(radius);
    return static_cast<std::size_t>(std::lower_bound(map.radius_values.begin(), map.radius_values.end(), v) -
                                    map.radius_values.begin());
  };

  if (order == SpeciesOrder::kAbundance) {
    std::stable_sort(tested.begin(), tested.end(),
                     [](const SpeciesTableRow* a, const SpeciesTableRow* b) { return a->plants > b->plants; });
  } else {
    const auto key = [](const SpeciesTableRow* r) { return std::isnan(r->largest_departure) ? 0.0 : r->largest_departure; };
    std::stable_sort(tested.begin(), tested.end(),
                     [&](const SpeciesTableRow* a, const SpeciesTableRow* b) { return key(a) > key(b); });
  }

  std::map<std::string, std::vector<const DepartureRow*>> cells_of;
  if (departures != nullptr) {
    for (const DepartureRow& d : departures->rows) cells_of[d.species].push_back(&d);
  }
  const std::size_t columns = map.radii.size();
  map.share_above.assign(columns, 0);
  map.share_below.assign(columns, 0);
  double largest = 0;
  for (const SpeciesTableRow* t : tested) {
    HeatRow row{t->species, t->plants, std::vector<HeatCell>(columns, HeatCell{std::nan(""), 0})};
    if (departures != nullptr) {
      for (const DepartureRow* d : cells_of[t->species]) {
        row.cells[column(d->radius)] = HeatCell{d->departure, d->exit};
        if (std::isfinite(d->departure)) largest = std::max(largest, std::fabs(d->departure));
      }
    } else {
      for (const std::string& r : t->above) row.cells[column(r)].exit = 1;
      for (const std::string& r : t->below) row.cells[column(r)].exit = -1;
      if (!t->largest_at.empty()) {
        row.cells[column(t->largest_at)].departure = t->largest_departure;
        if (std::isfinite(t->largest_departure)) largest = std::max(largest, std::fabs(t->largest_departure));
      }
    }
    for (std::size_t c = 0; c < columns; ++c) {
      if (row.cells[c].exit > 0) map.share_above[c] += 1;
      if (row.cells[c].exit < 0) map.share_below[c] += 1;
    }
    map.rows.push_back(std::move(row));
  }
  if (!tested.empty()) {
    for (std::size_t c = 0; c < columns; ++c) {
      map.share_above[c] /= static_cast<double>(tested.size());
      map.share_below[c] /= static_cast<double>(tested.size());
    }
  }
  map.limit = NiceCeiling(largest);
  map.title = "Species contributions: standardised departure from the simulated maps";
  map.subtitle = std::to_string(tested.size()) + " species tested, ordered by " +
                 (order == SpeciesOrder::kAbundance ? "abundance" : "largest departure");
  if (departures != nullptr) map.no_value_label = "radius not tested";
  if (departures == nullptr) {
    map.footnotes.push_back("The table gives each species' largest departure at one radius: the other cells are grey "
                            "(kalvor-test --departures writes every cell; draw it with --departures).");
  }
  if (rare > 0) {
    map.footnotes.push_back(std::to_string(rare) + " rare species (too few plants to be tested) not drawn.");
  }
  return map;
}

}  // namespace kalvor::plotter
