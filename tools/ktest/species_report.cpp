#include "tools/ktest/species_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "tools/common/text.h"
#include "tools/ktest/report.h"

namespace kalvor::ktest {
namespace {

std::string SpeciesLabel(const SpeciesRow& row) {
  return row.name.empty() ? std::to_string(row.species) : tools::EscapeControls(row.name);
}

int Discoveries(const SpeciesTable& t, double SpeciesRow::*adjusted) {
  int n = 0;
  for (const SpeciesRow& row : t.rows) n += !row.rare && row.*adjusted <= t.alpha ? 1 : 0;
  return n;
}

// A radius for reading, as the summary shows radii: six significant digits.
std::string ShortRadius(double radius) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", static_cast<double>(static_cast<float>(radius)));
  return buffer;
}

// The radii where the curve lies on `side` of its envelope, for reading.
std::string ShortExits(const SpeciesReport& r, const SpeciesRow& row, int side) {
  std::string text;
  for (std::size_t s = 0; s < row.exits.size(); ++s) {
    if (row.exits[s] != side) continue;
    if (!text.empty()) text += ' ';
    text += ShortRadius(r.radii[s]);
  }
  return text;
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

std::string SpeciesSummaryText(const SpeciesReport& r) {
  const SpeciesTable& t = *r.table;
  const int rare = static_cast<int>(t.rows.size()) - t.tested;
  const std::string level = FormatNumber(t.alpha);
  std::string out = "Species      " + std::to_string(t.tested) + " tested";
  if (rare > 0)
    out += ", " + std::to_string(rare) + " rare (fewer than " + std::to_string(r.min_tested) + " plants: listed, not tested)";
  if (t.family_envelope) {
    out += "; family-wise p = " + FormatP(r.family_p) + " (the ERL test of the family, as --combined says)\n";
  } else {
    out += "; family-wise p = " + FormatP(r.family_p) +
           " by Holm (each species from simulations of its own: no envelope of the family, p_family NA)\n";
  }
  out += "Discoveries  at level " + level + ": " + std::to_string(Discoveries(t, &SpeciesRow::q)) +
         " by false discovery rate (Benjamini-Hochberg q), " +
         (t.family_envelope ? std::to_string(Discoveries(t, &SpeciesRow::p_family)) + " family-wise (the family's envelope), "
                            : std::string()) +
         std::to_string(Discoveries(t, &SpeciesRow::p_holm)) + " by Holm, " +
         std::to_string(Discoveries(t, &SpeciesRow::p)) + " unadjusted\n";
  // The first rows: the tested species, the smallest p first.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < t.rows.size(); ++i)
    if (!t.rows[i].rare) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return t.rows[a].p < t.rows[b].p; });
  if (order.size() > static_cast<std::size_t>(r.first_rows)) order.resize(static_cast<std::size_t>(r.first_rows));
  out += "  species   plants          p   p_family     p_holm          q   largest at radius  exits\n";
  for (std::size_t i : order) {
    const SpeciesRow& row = t.rows[i];
    char numbers[160], family[16] = "        NA";
    if (!std::isnan(row.p_family)) std::snprintf(family, sizeof family, "%10.4g", row.p_family);
    std::snprintf(numbers, sizeof numbers, " %8lld %10.4g %s %10.4g %10.4g %9.3g %9s", row.plants, row.p, family,
                  row.p_holm, row.q, row.largest(),
                  row.largest_at < 0 ? "" : ShortRadius(r.radii[static_cast<std::size_t>(row.largest_at)]).c_str());
    std::string exits;
    if (const std::string above = ShortExits(r, row, 1); !above.empty()) exits += "above " + above;
    if (const std::string below = ShortExits(r, row, -1); !below.empty())
      exits += (exits.empty() ? "" : "; ") + std::string("below ") + below;
    out += "  " + Padded(SpeciesLabel(row), 7) + numbers + "  " + (exits.empty() ? "none" : exits) + '\n';
  }
  // Without one map's curves there is no FDR envelope of the family.
  const bool fdr = t.family_envelope;
  out += "Per radius   species discovered at q <= " + level + " above / below their envelopes, and the other tested species" +
         (fdr ? "; outside the FDR envelope above / below\n" : "\n");
  out += std::string("     radius  above  below  neither") + (fdr ? "  fdr_above  fdr_below\n" : "\n");
  for (std::size_t s = 0; s < r.radii.size(); ++s) {
    char row[128];
    if (fdr)
      std::snprintf(row, sizeof row, " %10s %6d %6d %8d %10d %10d\n", ShortRadius(r.radii[s]).c_str(), t.above[s],
                    t.below[s], t.neither(s), t.fdr_above[s], t.fdr_below[s]);
    else
      std::snprintf(row, sizeof row, " %10s %6d %6d %8d\n", ShortRadius(r.radii[s]).c_str(), t.above[s], t.below[s],
                    t.neither(s));
    out += row;
  }
  return out;
}

std::string SpeciesTableCsv(const SpeciesReport& r) {
  const SpeciesTable& t = *r.table;
  std::string out =
      "species,plants,status,p,p_family,p_holm,q,above,below,largest_departure,largest_at,fdr_above,fdr_below\n";
  for (const SpeciesRow& row : t.rows) {
    out += CsvField(row.name.empty() ? std::to_string(row.species) : row.name) + ',' + std::to_string(row.plants) + ',';
    if (row.rare) {
      out += "rare,NA,NA,NA,NA,,,NA,NA,,\n";
      continue;
    }
    out += "tested," + FormatNumber(row.p) + ',' + FormatNumber(row.p_family) + ',' + FormatNumber(row.p_holm) + ',' +
           FormatNumber(row.q) + ',' + ExitRadiiText(row, r.radii, 1) + ',' + ExitRadiiText(row, r.radii, -1) + ',' +
           FormatNumber(row.largest()) + ',' +
           (row.largest_at < 0 ? std::string("NA") : FormatRadius(r.radii[static_cast<std::size_t>(row.largest_at)])) +
           ',' + ExitRadiiText(row.fdr_exits, r.radii, 1) + ',' + ExitRadiiText(row.fdr_exits, r.radii, -1) + '\n';
  }
  return out;
}

std::string SpeciesDeparturesCsv(const SpeciesReport& r) {
  const SpeciesTable& t = *r.table;
  std::string out = "species,radius,departure,exit\n";
  for (const SpeciesRow& row : t.rows) {
    if (row.rare) continue;
    const std::string species = CsvField(row.name.empty() ? std::to_string(row.species) : row.name) + ',';
    for (std::size_t s = 0; s < r.radii.size(); ++s) {
      const double departure = row.departure[s];
      const int exit = row.exits[s];
      out += species + FormatRadius(r.radii[s]) + ',' + FormatNumber(departure) + ',' +
             (std::isnan(departure) ? "NA" : exit > 0 ? "above" : exit < 0 ? "below" : "inside") + '\n';
    }
  }
  return out;
}

}  // namespace kalvor::ktest
