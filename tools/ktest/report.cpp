#include "tools/ktest/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>

#include "tools/common/text.h"
#include "tools/import/coordinate.h"

namespace kalvor::ktest {
namespace {

// A radius for reading: six significant digits hide the last bits that
// repeated addition leaves (0.116000004 shows as 0.116). The files keep
// the exact value.
std::string RadiusText(double radius) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", static_cast<double>(static_cast<float>(radius)));
  return buffer;
}

std::string Short(double value, const char* format) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

int Count(const std::vector<int>& flags) {
  int n = 0;
  for (int f : flags) n += f != 0 ? 1 : 0;
  return n;
}

// "Delta MCI", "species 3": a part's name in lists of points.
std::string PartName(const Statistic& part) {
  if (part.kind != Statistic::Kind::kSpecies) return part.Describe();
  return "species " + (part.name.empty() ? std::to_string(part.species) : tools::EscapeControls(part.name));
}

// The radii of the points of `points` (whole-set indices) for which
// `take` holds, grouped by part when the curve has several:
// "0.032 0.044" or "Delta MCI 0.032; species 2 0.1 0.112".
template <typename Take>
std::string PointsText(const TestReport& r, const std::vector<int>& points, Take take) {
  std::string text;
  int part = -1;
  for (std::size_t q = 0; q < points.size(); ++q) {
    if (!take(q)) continue;
    const int p = points[q];
    const int this_part = p / r.stages();
    if (this_part != part && r.parts.size() > 1) {
      if (!text.empty()) text += "; ";
      text += PartName(r.parts[this_part]) + ' ';
    } else if (!text.empty()) {
      text += ' ';
    }
    part = this_part;
    text += RadiusText(r.radii[p % r.stages()]);
  }
  return text;
}

std::string PointsText(const TestReport& r, const std::vector<int>& points) {
  return PointsText(r, points, [](std::size_t) { return true; });
}

std::string ExitsLine(const TestReport& r) {
  const GlobalTest& t = r.chosen();
  if (!HasEnvelope(t.kind)) return "(the " + std::string(TestKey(t.kind)) + " test has no envelope)";
  const std::vector<int>& used = r.results.used;
  const std::string above = PointsText(r, used, [&](std::size_t q) { return t.exits[q] > 0; });
  const std::string below = PointsText(r, used, [&](std::size_t q) { return t.exits[q] < 0; });
  std::string line;
  if (!above.empty()) line += "above the envelope at " + above;
  if (!below.empty()) line += (line.empty() ? "" : "; ") + std::string("below the envelope at ") + below;
  if (!line.empty()) return line;
  if (!r.rejected()) return "none";
  // Rejected without a strict exit: tied values put the observed curve on
  // the envelope's edge.
  const std::span<const double> observed = r.results.tested.curve(0);
  return "none strictly; on the envelope's edge (tied values) at " +
         PointsText(r, used, [&](std::size_t q) { return observed[q] == t.low[q] || observed[q] == t.high[q]; });
}

// The species in the order they are numbered: a table's by name, a map
// file's by its identifiers. A long list shows its first names and its last.
std::string SpeciesText(const MapFacts& m) {
  if (m.names.empty()) return "numbered 1 to " + std::to_string(m.species) + " as in the point map";
  constexpr std::size_t kShown = 12;
  const std::size_t n = m.names.size();
  auto named = [&](std::size_t k) { return std::to_string(k + 1) + " " + tools::EscapeControls(m.names[k]); };
  std::string text = "numbered in the order of their names: " + named(0);
  for (std::size_t k = 1; k < std::min(n, kShown - 1); ++k) text += "; " + named(k);
  if (n >= kShown) text += (n > kShown ? "; ...; " : "; ") + named(n - 1);
  return text;
}

// The resolution line, and the warning of kalvor's rule where pairs lie at
// exactly a stage radius.
void GridLines(const TestReport& r, const std::function<void(std::string_view, const std::string&)>& line) {
  const GridFacts& g = r.grid;
  if (!g.exponent) return;
  std::string text = StepText(*g.exponent) +
                     (g.given ? " (--resolution)" : " (the largest power of ten that holds every coordinate)");
  switch (g.rule) {
    case GridFacts::Rule::kExact:
      text += r.config->nsim == 0 ? ": a distance at exactly a stage radius is within it, decided exactly on this grid"
                                  : ": a distance at exactly a stage radius is within it, decided exactly on this grid "
                                    "for the observed map and every simulated one (csr places plants at its points, "
                                    "torus shifts by whole steps)";
      break;
    case GridFacts::Rule::kDoubles:
      text += ": too fine to decide distances in whole steps up to radius " + RadiusText(r.radii.back()) +
              ", so they are compared in double precision";
      break;
    case GridFacts::Rule::kKalvor:
      text += g.tied_plants == 0 ? "; no two plants lie at exactly a stage radius"
                                 : "; kalvor's single-precision rule decides the distances";
      break;
  }
  line("Resolution", text);
  if (g.rule != GridFacts::Rule::kKalvor || g.tied_plants == 0) return;
  const double share = 100.0 * static_cast<double>(g.tied_plants) / static_cast<double>(r.map.individuals);
  line("Warning", Short(share, "%.1f") + "% of the plants (" + std::to_string(g.tied_plants) + " of " +
                      std::to_string(r.map.individuals) + ") have another at exactly a stage radius (at " +
                      std::to_string(g.tied_radii) + " of " + std::to_string(r.radii.size()) +
                      " radii); kalvor's single-precision rule counts some such pairs within the radius and some "
                      "not, and the simulated maps of csr and torus have almost none: --exact decides them exactly, "
                      "for the observed map and every simulated one");
}

using Line = std::function<void(std::string_view, const std::string&)>;

// The lines on the map, its species, resolution, radii and curves.
void MapLines(const TestReport& r, const Line& line) {
  const TestConfig& c = *r.config;
  const MapFacts& m = r.map;
  line("Point map", tools::EscapeControls(c.map_path) + ": " + std::to_string(m.individuals) + " individuals, " +
                        std::to_string(m.species) + " species, " + m.window);
  line("Species", SpeciesText(m));
  GridLines(r, line);
  std::string radii = std::to_string(r.radii.size()) + (r.radii.size() == 1 ? " stage at " : " stages from ") +
                      RadiusText(r.radii.front()) +
                      (r.radii.size() == 1 ? "" : " to " + RadiusText(r.radii.back())) + ", " +
                      std::string(ModeName(c.ifsub)) + " mode";
  if (c.test_from) radii += "; tested from " + FormatRadius(*c.test_from) + " to " + FormatRadius(*c.test_to);
  line("Radii", radii);
  if (c.statistic.kind == Statistic::Kind::kSpeciesSet)
    line("Curves", "the contributions of " + std::to_string(r.parts.size()) + " species" +
                       (c.nsim == 0 ? ", one after the other"
                        : EachFocal(c.null_model)
                            ? std::string(", each tested on its own against simulated maps of its own")
                        : std::string(", each tested on its own and ") +
                              (c.combination == Combination::kTwoStep
                                   ? "the family two-step: the curves ordered by the extreme rank length of their "
                                     "p-values"
                                   : "the family one-step: one after the other, tested as one curve")));
  else if (r.parts.size() > 1)
    line("Curves", "Delta MCI and the contributions of species 1 to " + std::to_string(r.parts.size() - 1) +
                       (c.nsim == 0 ? ", one after the other"
                        : c.combination == Combination::kTwoStep
                            ? ", two-step: each tested alone, the curves then ordered by the extreme rank length of "
                              "their p-values (--combined one-step: one curve)"
                            : ", one-step: one after the other, tested as one curve"));
}

std::string SidesText(Alternative alternative) {
  switch (alternative) {
    case Alternative::kTwoSided: return "two-sided";
    case Alternative::kGreater: return "one-sided, greater (the observed curve above the simulated ones)";
    case Alternative::kLess: return "one-sided, less (the observed curve below the simulated ones)";
  }
  return "";
}

// The Monte Carlo error of p: the jackknife's standard error, or at the
// floor the bound on the p of unlimited simulations.
std::string ErrorText(const GlobalTest& t, int simulations) {
  if (t.at_floor())
    return "none at the floor: no simulated curve is as extreme as the observed one, and p = 1/(N+1) = " +
           FormatP(t.p) + " is the smallest " + std::to_string(simulations) +
           " simulations can give; the p of unlimited simulations is below " + Short(t.floor_bound, "%.3g") +
           " (upper 95% bound, 1 - 0.05^(1/N))";
  return "standard error " + Short(t.standard_error, "%.2g") + " (jackknife over groups of simulations)";
}

// With curves tied with the observed one, the range of p over the orders
// of the ties (for the extreme rank test, its p-interval).
std::string PText(const GlobalTest& t) {
  if (t.p_low < t.p) return FormatP(t.p_low) + " to " + FormatP(t.p);
  return FormatP(t.p);
}

std::string ShortErrorText(const GlobalTest& t) {
  if (t.at_floor()) return "at the floor, below " + Short(t.floor_bound, "%.3g") + " at 95%";
  return "se " + Short(t.standard_error, "%.2g");
}

std::string Verdict(const TestReport& r) {
  const TestConfig& c = *r.config;
  const std::string level = FormatNumber(c.alpha);
  const std::string null_name = NullModelName(c.null_model);
  const std::string p = FormatP(r.chosen().p);
  const bool plural = c.statistic.kind == Statistic::Kind::kCombined || c.statistic.kind == Statistic::Kind::kSpeciesSet;
  switch (r.decision()) {
    case Decision::kRejected: {
      const int exits = HasEnvelope(r.chosen().kind) ? Count(r.chosen().exits) : 0;
      const std::string of = r.parts.size() > 1 ? " points" : " radii";
      // Without a strict exit (tied values, or no envelope), the Exits line says why.
      const std::string where = exits == 0 ? std::string()
                                           : " at " + std::to_string(exits) + " of " +
                                                 std::to_string(r.results.used.size()) + of;
      return "rejected at level " + level + ": " + c.statistic.Describe() + (plural ? " depart" : " departs") +
             " from the " + null_name + " null model (p = " + p + ")" + where + ".";
    }
    case Decision::kUndecided:
      return "undecided at level " + level + ": the p-interval " + PText(r.chosen()) +
             " spans the level, as the extreme ranks of many curves tie; run at least 2500 simulations, or use "
             "--test erl, which breaks these ties.";
    case Decision::kNotRejected: break;
  }
  return "not rejected at level " + level + ": " + c.statistic.Describe() + (plural ? " are" : " is") +
         " consistent with the " + null_name + " null model (p = " + p + ").";
}

// "Delta MCI 0.02, species 1 0.35": the observed curve's p-value in each
// part of a two-step test.
std::string PartPText(const TestReport& r, const GlobalTest& t) {
  std::string text;
  std::vector<int> parts;
  for (const int p : r.results.used)
    if (parts.empty() || parts.back() != p / r.stages()) parts.push_back(p / r.stages());
  for (std::size_t k = 0; k < t.part_p.size() && k < parts.size(); ++k)
    text += (k == 0 ? "" : ", ") + PartName(r.parts[static_cast<std::size_t>(parts[k])]) + ' ' + FormatP(t.part_p[k]);
  return text;
}

// The value of a file for a band's edge: an open edge (infinite) as the
// lowest or highest value of any curve at that point, for drawing.
double Drawable(double edge, const CurveSet& set, int point) {
  if (std::isfinite(edge)) return edge;
  double v = set.at(0, point);
  for (int c = 1; c < set.curves(); ++c) v = edge < 0 ? std::min(v, set.at(c, point)) : std::max(v, set.at(c, point));
  return v;
}

// The lines of a summary, labels in a column of 13.
struct SummaryLines {
  std::string text;
  void operator()(std::string_view label, const std::string& value) {
    text += label;
    text.append(label.size() < 13 ? 13 - label.size() : 1, ' ');
    text += value;
    text += '\n';
  }
};

// Each species in turn as the focal one: the curves come from different
// simulated maps, so the family is tested by Holm over the species' own ERL
// tests (the smallest adjusted p), not by an envelope of the whole curve.
void EachFocalLines(const TestReport& r, const Line& line) {
  const TestConfig& c = *r.config;
  const SpeciesTable& t = *r.species;
  double smallest = 1.0;
  int rejected = 0;
  for (const SpeciesRow& row : t.rows) {
    if (row.rare) continue;
    smallest = std::min(smallest, row.p_holm);
    rejected += row.p_holm <= c.alpha ? 1 : 0;
  }
  const std::string level = FormatNumber(c.alpha);
  line("Test", std::string(TestTitle(TestKind::kErl)) + ", " + SidesText(c.alternative) +
                   ", each species' curve against its own simulated maps, at level " + level +
                   "; the family by Holm (no envelope of the family: its curves come from different maps)");
  line("p-value", FormatP(smallest) + " (Holm: the smallest adjusted p of the " + std::to_string(t.tested) +
                      " species, at most " + std::to_string(t.tested) + " times the smallest p)");
  const std::string species = std::to_string(t.tested) + (t.tested == 1 ? " species" : " species");
  line("Verdict", rejected > 0 ? "rejected at level " + level + ": " + std::to_string(rejected) + " of " + species +
                                     " depart from the focal null model, each against the others kept (Holm, p = " +
                                     FormatP(smallest) + ")."
                               : "not rejected at level " + level + ": none of " + species +
                                     " departs from the focal null model by Holm (p = " + FormatP(smallest) + ").");
}

// The envelope file's header lines common to a test and to a curve alone.
std::string EnvelopeFileHead(const TestConfig& c, const std::string& null_name) {
  std::string t = "# kalvor-test envelope 1\n";
  t += "# map: " + tools::EscapeControls(c.map_path) + "\n";
  t += "# statistic: " + c.statistic.Describe() + "\n";
  t += "# mode: " + std::string(ModeName(c.ifsub)) + "\n";
  t += "# null: " + null_name + "\n";
  return t;
}

}  // namespace

std::string FormatNumber(double value) {
  if (std::isnan(value)) return "NA";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  char buffer[64];
  // General form: fixed for ordinary magnitudes, so 0.0004 stays 0.0004.
  const std::to_chars_result res = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
  return std::string(buffer, res.ptr);
}

std::string FormatRadius(double radius) {
  char buffer[64];
  const std::to_chars_result res =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(radius), std::chars_format::general);
  return std::string(buffer, res.ptr);
}

std::string FormatP(double p) { return Short(p, "%.4g"); }

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char ch : text) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + '"';
}

std::string StepText(int exponent) {
  if (exponent < -6 || exponent > 6) return "1e" + std::to_string(exponent);
  return importer::PlainText({false, "1", exponent});
}

std::string FdrEnvelopeText(const FdrEnvelope& fdr, double alpha, const std::string& of) {
  std::string text = std::string(FdrAlgorithmName(fdr.algorithm)) + " at level " + FormatNumber(alpha) + ": " +
                     std::to_string(fdr.flagged()) + " of " + std::to_string(fdr.exits.size()) + of +
                     " outside, their expected share of false discoveries at most " + FormatNumber(alpha) + " (";
  text += fdr.widest ? "no envelope meets the level: the widest tried, index " + Short(fdr.index, "%.4g")
                     : "index " + Short(fdr.index, "%.4g");
  return text + " of the simulations' rank envelopes, pi0 " + Short(fdr.pi0, "%.4g") + ")";
}

std::string SummaryText(const TestReport& r) {
  const TestConfig& c = *r.config;
  const TestResults& res = r.results;
  const int s = r.curves->curves();
  SummaryLines lines;
  std::string& t = lines.text;
  const auto line = std::ref(lines);
  t += "kalvor-test: global envelope test of " + c.statistic.Describe() + "\n";
  MapLines(r, line);
  line("Null model", NullModelName(c.null_model) + ": " + NullModelMeaning(c.null_model));
  if (!r.fits.empty()) line("Fits", r.fits);
  line("Simulations", std::to_string(c.nsim) + (EachFocal(c.null_model) ? " of each tested species" : "") +
                          ", seed " + std::to_string(c.seed) +
                          (EachFocal(c.null_model) ? " (each species its own streams under it)" : ""));
  if (r.plants_outside > 0)
    line("Outside", std::to_string(r.plants_outside) + " plants lie outside the rectangle, and " +
                        NullModelName(c.null_model) +
                        " puts every simulated one inside (--allow-outside): the test compares unlike maps");
  if (r.undefined_simulations > 0) {
    std::vector<int> dropped;
    for (int p = 0; p < r.curves->points(); ++p)
      if (c.InTest(r.radii[p % r.stages()]) && !std::binary_search(res.used.begin(), res.used.end(), p))
        dropped.push_back(p);
    line("Undefined", std::to_string(r.undefined_simulations) + " of " + std::to_string(c.nsim) +
                          " simulated maps have a radius without a plot of nonzero probability (no plant far enough "
                          "from the edges to be a plot centre, or only plots of probability 0)" +
                          (dropped.empty() ? ", none of the test"
                                           : "; the test is made where every curve is defined, without " +
                                                 PointsText(r, dropped)));
  }
  if (EachFocal(c.null_model) && r.species != nullptr) {
    EachFocalLines(r, line);
    return t;
  }
  const std::string of = r.parts.size() > 1 ? " points" : " radii";
  if (res.no_information()) {
    line("Ties", "every curve takes one value at " + PointsText(r, res.tied));
    line("Verdict", "no information: at every" + std::string(r.parts.size() > 1 ? " point" : " radius") +
                        " of the test all " + std::to_string(s) +
                        " curves take one value, so the null model cannot tell the observed map from the simulated "
                        "ones.");
    return t;
  }
  const GlobalTest& chosen = r.chosen();
  line("Test", std::string(TestTitle(c.test)) + ", " + SidesText(c.alternative) +
                   (HasEnvelope(c.test) ? ", global envelope" : "") + " at level " + FormatNumber(c.alpha));
  std::string p;
  if (c.test == TestKind::kRank) {
    p = PText(chosen) + " (the p-interval: " + std::to_string(chosen.more_extreme_count) + " of " +
        std::to_string(s) + " curves more extreme, " + std::to_string(chosen.extreme_count) +
        " at least as extreme, the observed one included)";
  } else {
    p = FormatP(chosen.p) + " (" + std::to_string(chosen.extreme_count) + " of " + std::to_string(s) +
        " curves at least as extreme, the observed one included)";
    if (chosen.p_low < chosen.p) p += "; " + FormatP(chosen.p_low) + " with its ties broken in its favour";
  }
  line("p-value", p);
  if (!r.composite.empty())
    line("Corrected", FormatP(r.composite[static_cast<std::size_t>(c.test)]) +
                          " for the fit (two-stage Monte Carlo: each simulated map refitted and tested against " +
                          std::to_string(c.composite) + " maps of its own fit, " +
                          std::to_string(static_cast<long long>(c.nsim) * c.composite) + " maps more)");
  if (!chosen.part_p.empty()) line("Parts", "p alone: " + PartPText(r, chosen));
  line("MC error", ErrorText(chosen, c.nsim));
  bool first = true;
  for (const GlobalTest& other : res.tests) {
    if (other.kind == c.test) continue;
    line(first ? "Other tests" : "",
         std::string(TestTitle(other.kind)) + ": p = " + PText(other) + ", " + ShortErrorText(other));
    first = false;
  }
  line("Exits", ExitsLine(r));
  if (!res.tied.empty())
    line("Ties", "every curve takes one value at " + PointsText(r, res.tied) + ": no information there");
  const std::vector<int> pointwise = Exits(res.tested.curve(0), res.pointwise.low, res.pointwise.high);
  line("Pointwise", "outside the pointwise band (level " + Short(res.pointwise.level, "%.4g") + ") at " +
                        std::to_string(Count(pointwise)) + " of " + std::to_string(res.used.size()) + of +
                        " (no test over the whole curve)");
  if (!res.used.empty() && res.fdr.exits.size() == res.used.size()) {
    std::string fdr = FdrEnvelopeText(res.fdr, c.alpha, of);
    if (r.parts.size() == 1) {
      const std::string above = PointsText(r, res.used, [&](std::size_t q) { return res.fdr.exits[q] > 0; });
      const std::string below = PointsText(r, res.used, [&](std::size_t q) { return res.fdr.exits[q] < 0; });
      if (!above.empty()) fdr += "; above at " + above;
      if (!below.empty()) fdr += "; below at " + below;
    }
    line("FDR envelope", fdr);
  }
  line("Verdict", Verdict(r));
  return t;
}

std::string TableCsv(const TestReport& r) {
  const TestResults& res = r.results;
  std::string t = "statistic,radius,observed,central,pointwise_low,pointwise_high,pointwise_exit";
  for (const GlobalTest& g : res.tests) {
    if (!HasEnvelope(g.kind)) continue;
    const std::string key(TestKey(g.kind));
    t += ',' + key + "_low," + key + "_high," + key + "_exit";
  }
  t += ",fdr_low,fdr_high,fdr_exit";
  const bool fdr = res.fdr.exits.size() == res.used.size();
  // A composite run: every test's plain and corrected p, the same on every
  // row, after the columns a run without the correction writes.
  const bool corrected = !r.composite.empty();
  if (corrected)
    for (const GlobalTest& g : res.tests) {
      const std::string key(TestKey(g.kind));
      t += ',' + key + "_p," + key + "_p_corrected";
    }
  t += '\n';
  const std::vector<int> pointwise = Exits(res.tested.curve(0), res.pointwise.low, res.pointwise.high);
  for (std::size_t q = 0; q < res.used.size(); ++q) {
    const int p = res.used[q];
    t += CsvField(r.parts[p / r.stages()].OptionText()) + ',' + FormatRadius(r.radii[p % r.stages()]) + ',' +
         FormatNumber(res.tested.at(0, static_cast<int>(q))) + ',' + FormatNumber(res.central()[q]) + ',' +
         FormatNumber(res.pointwise.low[q]) + ',' + FormatNumber(res.pointwise.high[q]) + ',' +
         std::to_string(pointwise[q]);
    for (const GlobalTest& g : res.tests) {
      if (!HasEnvelope(g.kind)) continue;
      t += ',' + FormatNumber(g.low[q]) + ',' + FormatNumber(g.high[q]) + ',' + std::to_string(g.exits[q]);
    }
    t += fdr ? ',' + FormatNumber(res.fdr.low[q]) + ',' + FormatNumber(res.fdr.high[q]) + ',' +
                   std::to_string(res.fdr.exits[q])
             : std::string(",NA,NA,NA");
    if (corrected)
      for (std::size_t k = 0; k < res.tests.size(); ++k)
        t += ',' + FormatNumber(res.tests[k].p) + ',' + FormatNumber(r.composite[k]);
    t += '\n';
  }
  return t;
}

std::string CurvesCsv(const TestReport& r, int simulations) {
  std::string t = "statistic,radius,in_test,observed";
  for (int c = 1; c <= simulations; ++c) t += ",sim_" + std::to_string(c);
  t += '\n';
  const std::vector<int>& used = r.results.used;
  for (int p = 0; p < r.curves->points(); ++p) {
    t += CsvField(r.parts[p / r.stages()].OptionText()) + ',' + FormatRadius(r.radii[p % r.stages()]) + ',' +
         (std::binary_search(used.begin(), used.end(), p) ? '1' : '0');
    for (int c = 0; c <= simulations; ++c) {
      t += ',';
      t += FormatNumber(r.curves->at(c, p));
    }
    t += '\n';
  }
  return t;
}

std::string EnvelopeFileText(const TestReport& r) {
  const TestConfig& c = *r.config;
  const TestResults& res = r.results;
  const GlobalTest& g = r.chosen();
  std::string t = EnvelopeFileHead(c, NullModelName(c.null_model));
  t += "# test: " + std::string(TestKey(c.test)) + "\n";
  t += "# alternative: " + std::string(AlternativeName(c.alternative)) + "\n";
  t += "# simulations: " + std::to_string(c.nsim) + "\n";
  t += "# seed: " + std::to_string(c.seed) + "\n";
  t += "# alpha: " + FormatNumber(c.alpha) + "\n";
  t += "# p: " + FormatNumber(g.p) + "\n";
  if (!r.composite.empty())
    t += "# p corrected for the fit: " + FormatNumber(r.composite[static_cast<std::size_t>(c.test)]) + "\n";
  t += "# standard error: " + FormatNumber(g.standard_error) + "\n";
  if (g.at_floor()) t += "# upper 95% bound on p: " + FormatNumber(g.floor_bound) + "\n";
  t += "# pointwise level: " + FormatNumber(res.pointwise.level) + "\n";
  const Decision decision = r.decision();
  t += std::string("# verdict: ") +
       (decision == Decision::kRejected ? "rejected" : decision == Decision::kUndecided ? "undecided" : "not rejected") +
       "\n";
  t += "radius observed central pointwise_low pointwise_high global_low global_high exit\n";
  const CurveSet& set = res.tested;
  for (std::size_t q = 0; q < res.used.size(); ++q) {
    const int p = static_cast<int>(q);
    t += FormatRadius(r.radii[res.used[q] % r.stages()]) + ' ' + FormatNumber(set.at(0, p)) + ' ' +
         FormatNumber(res.central()[q]) + ' ' + FormatNumber(Drawable(res.pointwise.low[q], set, p)) + ' ' +
         FormatNumber(Drawable(res.pointwise.high[q], set, p)) + ' ' + FormatNumber(Drawable(g.low[q], set, p)) +
         ' ' + FormatNumber(Drawable(g.high[q], set, p)) + ' ' + std::to_string(g.exits[q]) + '\n';
  }
  return t;
}

std::string ObservedSummaryText(const TestReport& r) {
  const TestConfig& c = *r.config;
  SummaryLines lines;
  lines.text = "kalvor-test: observed curve of " + c.statistic.Describe() + ", with no simulation and no test\n";
  MapLines(r, std::ref(lines));
  lines("Simulations", "0 (--nsim 0): the observed curve alone; no null model is simulated and nothing is tested");
  for (int p = 0; p < r.curves->points(); ++p) {
    const double value = r.curves->at(0, p);
    const std::string where = (r.parts.size() > 1 ? PartName(r.parts[p / r.stages()]) + ", r = " : "r = ") +
                              RadiusText(r.radii[p % r.stages()]);
    lines(p == 0 ? "Observed" : "", where + ": " + (std::isnan(value) ? "undefined (no plot)" : FormatNumber(value)));
  }
  return lines.text;
}

std::string ObservedTableCsv(const TestReport& r) {
  std::string t = "statistic,radius,observed\n";
  for (int p = 0; p < r.curves->points(); ++p) {
    const double radius = r.radii[p % r.stages()];
    if (!r.config->InTest(radius)) continue;
    t += CsvField(r.parts[p / r.stages()].OptionText()) + ',' + FormatRadius(radius) + ',' +
         FormatNumber(r.curves->at(0, p)) + '\n';
  }
  return t;
}

std::string ObservedEnvelopeFileText(const TestReport& r) {
  std::string t = EnvelopeFileHead(*r.config, "none");
  t += "# simulations: 0\n";
  t += "radius observed central pointwise_low pointwise_high global_low global_high exit\n";
  for (int s = 0; s < r.stages(); ++s) {
    if (!r.config->InTest(r.radii[s])) continue;
    t += FormatRadius(r.radii[s]) + ' ' + FormatNumber(r.curves->at(0, s)) + " NA NA NA NA NA 0\n";
  }
  return t;
}

}  // namespace kalvor::ktest
