#include "inference/species_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

namespace kalvor::ktest {
namespace {

// The indices of `p` in ascending order of p (ties in the order given).
std::vector<std::size_t> Ascending(std::span<const double> p) {
  std::vector<std::size_t> order(p.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
  return order;
}

// The largest measure at which the envelope of the family test at point q
// still holds the observed value: the envelope spans the curves whose
// measure reaches the critical value, so the observed value lies above it
// exactly when every curve at or above the observed value (itself
// included) has a measure below the critical one; below likewise.
double HoldingMeasure(const CurveSet& set, std::span<const double> measure, int q, Alternative alternative) {
  const double observed = set.at(0, q);
  double up = 0.0, down = 0.0;
  for (int c = 0; c < set.curves(); ++c) {
    const double v = set.at(c, q);
    if (v >= observed) up = std::max(up, measure[static_cast<std::size_t>(c)]);
    if (v <= observed) down = std::max(down, measure[static_cast<std::size_t>(c)]);
  }
  switch (alternative) {
    case Alternative::kGreater: return up;
    case Alternative::kLess: return down;
    case Alternative::kTwoSided: break;
  }
  return std::min(up, down);
}

// Every curve's p among all s curves from its measure (smaller more
// extreme, ties counted as extreme).
std::vector<double> CurvePValues(const std::vector<double>& measure) {
  std::vector<double> sorted = measure;
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> out(measure.size());
  for (std::size_t c = 0; c < measure.size(); ++c)
    out[c] = static_cast<double>(std::upper_bound(sorted.begin(), sorted.end(), measure[c]) - sorted.begin()) /
             static_cast<double>(measure.size());
  return out;
}

// The share of the measures at most `holding`.
double ShareAtMost(std::span<const double> measure, double holding) {
  int count = 0;
  for (double m : measure) count += m <= holding ? 1 : 0;
  return static_cast<double>(count) / static_cast<double>(measure.size());
}

// One step: the family's ERL test of every point; a part is flagged at a
// level when some point of it leaves the family's envelope.
std::vector<double> OneStepFamilyP(const TestResults& family, const std::vector<std::vector<int>>& family_points,
                                   Alternative alternative) {
  std::vector<double> out(family_points.size(), 1.0);
  if (family.used.empty()) return out;
  const std::vector<double> measure = RankTestMeasures(TestKind::kErl, family.tested, alternative);
  for (std::size_t k = 0; k < family_points.size(); ++k) {
    if (family_points[k].empty()) continue;
    double holding = std::numeric_limits<double>::infinity();
    for (int q : family_points[k]) holding = std::min(holding, HoldingMeasure(family.tested, measure, q, alternative));
    out[k] = ShareAtMost(measure, holding);
  }
  return out;
}

// Two steps: every curve's p-values in the parts ordered by their ERL
// measure (small p-values extreme); a part is flagged at a level when the
// observed p-value in it is below that of every curve inside the second
// step's envelope.
std::vector<double> TwoStepFamilyP(const std::vector<std::vector<double>>& curve_p) {
  std::vector<double> out(curve_p.size(), 1.0);
  std::vector<std::size_t> tested;
  for (std::size_t k = 0; k < curve_p.size(); ++k)
    if (!curve_p[k].empty()) tested.push_back(k);
  if (tested.empty()) return out;
  const int curves = static_cast<int>(curve_p[tested.front()].size());
  CurveSet second(static_cast<int>(tested.size()), curves - 1);
  for (int c = 0; c < curves; ++c)
    for (std::size_t i = 0; i < tested.size(); ++i) second.curve(c)[i] = curve_p[tested[i]][static_cast<std::size_t>(c)];
  const std::vector<double> measure = RankTestMeasures(TestKind::kErl, second, Alternative::kLess);
  for (std::size_t i = 0; i < tested.size(); ++i)
    out[tested[i]] = ShareAtMost(measure, HoldingMeasure(second, measure, static_cast<int>(i), Alternative::kLess));
  return out;
}

// The standardised departure of the observed curve at every point.
std::vector<double> Departures(const CurveSet& set, std::span<const double> central) {
  std::vector<double> out(static_cast<std::size_t>(set.points()));
  for (int p = 0; p < set.points(); ++p) {
    double sum = 0.0;
    for (int c = 0; c < set.curves(); ++c) {
      const double dev = set.at(c, p) - central[static_cast<std::size_t>(p)];
      sum += dev * dev;
    }
    const double sd = std::sqrt(sum / (set.curves() - 1));
    const double dev = set.at(0, p) - central[static_cast<std::size_t>(p)];
    out[static_cast<std::size_t>(p)] = sd > 0.0 ? dev / sd : 0.0;
  }
  return out;
}

}  // namespace

std::string ExitRadiiText(std::span<const int> exits, std::span<const double> radii, int side) {
  std::string text;
  char buffer[32];
  for (std::size_t s = 0; s < exits.size(); ++s) {
    if (exits[s] != side) continue;
    if (!text.empty()) text += ' ';
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(radii[s]), std::chars_format::general);
    text.append(buffer, end.ptr);
  }
  return text;
}

std::vector<double> HolmAdjusted(std::span<const double> p) {
  const std::size_t m = p.size();
  std::vector<double> out(m);
  double running = 0.0;
  std::size_t i = 0;
  for (std::size_t k : Ascending(p)) {
    running = std::max(running, std::min(1.0, static_cast<double>(m - i) * p[k]));
    out[k] = running;
    ++i;
  }
  return out;
}

std::vector<double> BhQValues(std::span<const double> p) {
  const std::size_t m = p.size();
  std::vector<double> out(m);
  const std::vector<std::size_t> order = Ascending(p);
  double running = 1.0;
  for (std::size_t i = m; i-- > 0;) {
    const std::size_t k = order[i];
    running = std::min(running, static_cast<double>(m) * p[k] / static_cast<double>(i + 1));
    out[k] = running;
  }
  return out;
}

SpeciesTable TestSpecies(const SpeciesInput& in) {
  const CurveSet& all = *in.all;
  const TestResults& family = *in.family;
  const std::size_t d = static_cast<std::size_t>(in.stages);
  SpeciesTable table;
  table.alpha = in.alpha;
  table.tested = static_cast<int>(in.parts.size());
  table.above.assign(d, 0);
  table.below.assign(d, 0);
  table.fdr_above.assign(d, 0);
  table.fdr_below.assign(d, 0);

  // Each part's points among those the family test uses (whole-set and
  // family-set indices).
  const std::size_t parts = in.parts.size();
  std::vector<std::vector<int>> points(parts), family_points(parts);
  for (std::size_t q = 0; q < family.used.size(); ++q) {
    const std::size_t k = static_cast<std::size_t>(family.used[q]) / d;
    points[k].push_back(family.used[q]);
    family_points[k].push_back(static_cast<int>(q));
  }
  std::vector<double> p(parts, 1.0);
  std::vector<SpeciesRow> rows(parts);
  std::vector<std::vector<double>> curve_p(parts);  // two-step: every curve's p in the part
  auto test_one = [&](int part) {
    const std::size_t k = static_cast<std::size_t>(part);
    SpeciesRow& row = rows[k];
    row.species = in.parts[k].species;
    row.name = in.parts[k].name;
    row.plants = in.plants[k];
    row.exits.assign(d, 0);
    row.fdr_exits.assign(d, 0);
    row.departure.assign(d, std::numeric_limits<double>::quiet_NaN());
    if (points[k].empty()) return;
    const CurveSet own = all.AtPoints(points[k]);
    const GlobalTest test = RunTest(TestKind::kErl, own, in.alpha, in.alternative);
    row.p = p[k] = test.p;
    if (in.combination == Combination::kTwoStep) curve_p[k] = CurvePValues(RankTestMeasures(TestKind::kErl, own, in.alternative));
    const std::vector<double> departure = Departures(own, test.central);
    for (std::size_t i = 0; i < points[k].size(); ++i) {
      const std::size_t s = static_cast<std::size_t>(points[k][i] % in.stages);
      row.exits[s] = test.exits[i];
      row.departure[s] = departure[i];
      if (row.largest_at < 0 || std::fabs(departure[i]) > std::fabs(row.largest())) row.largest_at = static_cast<int>(s);
    }
  };
  if (in.parallel) in.parallel(static_cast<int>(parts), test_one);
  else
    for (std::size_t k = 0; k < parts; ++k) test_one(static_cast<int>(k));
  // Each part from simulations of its own: neither the family's envelope
  // nor its false discovery rate envelope compares curves of one map.
  table.family_envelope = in.one_world;
  if (!in.one_world) {
    for (SpeciesRow& row : rows) row.p_family = std::numeric_limits<double>::quiet_NaN();
  } else {
    const std::vector<double> family_p = in.combination == Combination::kTwoStep
                                             ? TwoStepFamilyP(curve_p)
                                             : OneStepFamilyP(family, family_points, in.alternative);
    for (std::size_t k = 0; k < parts; ++k) rows[k].p_family = family_p[k];
  }
  if (in.one_world && family.fdr.exits.size() == family.used.size()) {
    for (std::size_t q = 0; q < family.used.size(); ++q) {
      const std::size_t k = static_cast<std::size_t>(family.used[q]) / d, s = static_cast<std::size_t>(family.used[q]) % d;
      const int exit = family.fdr.exits[q];
      rows[k].fdr_exits[s] = exit;
      table.fdr_above[s] += exit > 0 ? 1 : 0;
      table.fdr_below[s] += exit < 0 ? 1 : 0;
    }
  }
  const std::vector<double> holm = HolmAdjusted(p);
  const std::vector<double> q = BhQValues(p);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    rows[k].p_holm = holm[k];
    rows[k].q = q[k];
    if (!(q[k] <= in.alpha)) continue;
    for (std::size_t s = 0; s < d; ++s) {
      table.above[s] += rows[k].exits[s] > 0 ? 1 : 0;
      table.below[s] += rows[k].exits[s] < 0 ? 1 : 0;
    }
  }
  for (const auto& [statistic, plants] : in.rare) {
    SpeciesRow row;
    row.species = statistic.species;
    row.name = statistic.name;
    row.plants = plants;
    row.rare = true;
    row.exits.assign(d, 0);
    row.fdr_exits.assign(d, 0);
    row.departure.assign(d, std::numeric_limits<double>::quiet_NaN());
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const SpeciesRow& a, const SpeciesRow& b) { return a.species < b.species; });
  table.rows = std::move(rows);
  return table;
}

}  // namespace kalvor::ktest
