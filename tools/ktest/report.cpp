#include "tools/ktest/report.h"

#include <charconv>
#include <cstdio>

namespace kalvor::ktest {
namespace {

std::string_view TestName(GlobalTestKind kind) {
  return kind == GlobalTestKind::kMad ? "MAD (maximum absolute deviation)" : "ERL (extreme rank length)";
}

std::string_view TestKey(GlobalTestKind kind) { return kind == GlobalTestKind::kMad ? "mad" : "erl"; }

// A radius for reading: six significant digits hide the last bits that
// repeated addition leaves (0.116000004 shows as 0.116). The files keep
// the exact value.
std::string RadiusText(double radius) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", static_cast<double>(static_cast<float>(radius)));
  return buffer;
}

// Radii of one side of the exits, "0.032 0.044".
std::string RadiiWhere(const TestReport& r, const std::vector<int>& flags, int side) {
  std::string text;
  for (std::size_t s = 0; s < flags.size(); ++s) {
    if (flags[s] != side) continue;
    if (!text.empty()) text += ' ';
    text += RadiusText(r.radii[s]);
  }
  return text;
}

int Count(const std::vector<int>& flags) {
  int n = 0;
  for (int f : flags) n += f != 0 ? 1 : 0;
  return n;
}

std::string ExitsLine(const TestReport& r) {
  const GlobalTest& t = r.chosen();
  const std::string above = RadiiWhere(r, t.exits, 1);
  const std::string below = RadiiWhere(r, t.exits, -1);
  std::string line;
  if (!above.empty()) line += "above the envelope at " + above;
  if (!below.empty()) line += (line.empty() ? "" : "; ") + std::string("below the envelope at ") + below;
  if (!line.empty()) return line;
  if (!r.rejected()) return "none";
  // Rejected without a strict exit: tied values put the observed curve on
  // the envelope's edge.
  std::vector<int> edge(r.radii.size(), 0);
  const std::span<const double> observed = r.curves->curve(0);
  for (std::size_t s = 0; s < edge.size(); ++s)
    if (observed[s] == t.low[s] || observed[s] == t.high[s]) edge[s] = 1;
  return "none strictly; on the envelope's edge (tied values) at " + RadiiWhere(r, edge, 1);
}

std::string Verdict(const TestReport& r) {
  const TestConfig& c = *r.config;
  const std::string level = FormatNumber(c.alpha);
  const std::string null_name(NullModelName(c.null_model));
  const std::string p = FormatP(r.chosen().p);
  if (r.rejected()) {
    const int exits = Count(r.chosen().exits);
    // Without a strict exit (tied values), the Exits line says where.
    const std::string where = exits == 0 ? std::string()
                                         : " at " + std::to_string(exits) + " of " + std::to_string(r.radii.size()) +
                                               " radii";
    return "rejected at level " + level + ": " + c.statistic.Describe() + " departs from the " + null_name +
           " null model (p = " + p + ")" + where + ".";
  }
  return "not rejected at level " + level + ": " + c.statistic.Describe() + " is consistent with the " + null_name +
         " null model (p = " + p + ").";
}

}  // namespace

std::string FormatNumber(double value) {
  char buffer[64];
  const float single = static_cast<float>(value);
  std::to_chars_result res;
  // General form: fixed for ordinary magnitudes, so 0.0004 stays 0.0004.
  if (static_cast<double>(single) == value)
    res = std::to_chars(buffer, buffer + sizeof buffer, single, std::chars_format::general);
  else
    res = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
  return std::string(buffer, res.ptr);
}

std::string FormatP(double p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", p);
  return buffer;
}

std::string SummaryText(const TestReport& r) {
  const TestConfig& c = *r.config;
  const model::PointMap& m = *r.map;
  const int s = r.curves->curves();
  std::string t;
  auto line = [&](std::string_view label, const std::string& value) {
    t += label;
    t.append(label.size() < 13 ? 13 - label.size() : 1, ' ');
    t += value;
    t += '\n';
  };
  t += "kalvor-test: global envelope test of " + c.statistic.Describe() + "\n";
  line("Point map", c.map_path + ": " + std::to_string(m.n) + " individuals, " + std::to_string(m.nsp) +
                        " species, rectangle " + FormatNumber(m.xmin) + ".." + FormatNumber(m.xmax) + " x " +
                        FormatNumber(m.ymin) + ".." + FormatNumber(m.ymax));
  line("Radii", std::to_string(r.radii.size()) + (r.radii.size() == 1 ? " stage at " : " stages from ") +
                    RadiusText(r.radii.front()) + (r.radii.size() == 1 ? "" : " to " + RadiusText(r.radii.back())) +
                    ", " + std::string(ModeName(c.ifsub)) + " mode");
  line("Null model", std::string(NullModelName(c.null_model)) + ": " + std::string(NullModelMeaning(c.null_model)));
  line("Simulations", std::to_string(c.nsim) + ", seed " + std::to_string(c.seed));
  line("Test", std::string(TestName(c.test)) + ", two-sided, global envelope at level " + FormatNumber(c.alpha));
  line("p-value", FormatP(r.chosen().p) + " (" + std::to_string(r.chosen().extreme_count) + " of " +
                      std::to_string(s) + " curves at least as extreme, the observed one included)");
  const GlobalTestKind other = c.test == GlobalTestKind::kMad ? GlobalTestKind::kErl : GlobalTestKind::kMad;
  line("Other test", std::string(TestName(other)) + ": p = " +
                         FormatP(other == GlobalTestKind::kMad ? r.mad.p : r.erl.p));
  line("Exits", ExitsLine(r));
  const std::vector<int> pointwise = Exits(r.curves->curve(0), r.pointwise.low, r.pointwise.high);
  line("Pointwise", "outside the pointwise band at " + std::to_string(Count(pointwise)) + " of " +
                        std::to_string(r.radii.size()) + " radii (no test over the whole curve)");
  line("Verdict", Verdict(r));
  return t;
}

std::string TableCsv(const TestReport& r) {
  const GlobalTest& g = r.chosen();
  const std::span<const double> observed = r.curves->curve(0);
  const std::vector<double> central = CentralCurve(*r.curves);
  std::string t = "radius,observed,central,pointwise_low,pointwise_high,global_low,global_high\n";
  for (std::size_t s = 0; s < r.radii.size(); ++s) {
    t += FormatNumber(static_cast<float>(r.radii[s])) + ',' + FormatNumber(observed[s]) + ',' +
         FormatNumber(central[s]) + ',' + FormatNumber(r.pointwise.low[s]) + ',' +
         FormatNumber(r.pointwise.high[s]) + ',' + FormatNumber(g.low[s]) + ',' + FormatNumber(g.high[s]) + '\n';
  }
  return t;
}

std::string EnvelopeFileText(const TestReport& r) {
  const TestConfig& c = *r.config;
  const GlobalTest& g = r.chosen();
  const std::span<const double> observed = r.curves->curve(0);
  const std::vector<double> central = CentralCurve(*r.curves);
  std::string t = "# kalvor-test envelope 1\n";
  t += "# map: " + c.map_path + "\n";
  t += "# statistic: " + c.statistic.Describe() + "\n";
  t += "# mode: " + std::string(ModeName(c.ifsub)) + "\n";
  t += "# null: " + std::string(NullModelName(c.null_model)) + "\n";
  t += "# test: " + std::string(TestKey(c.test)) + "\n";
  t += "# simulations: " + std::to_string(c.nsim) + "\n";
  t += "# seed: " + std::to_string(c.seed) + "\n";
  t += "# alpha: " + FormatNumber(c.alpha) + "\n";
  t += "# p: " + FormatNumber(g.p) + "\n";
  t += std::string("# verdict: ") + (r.rejected() ? "rejected" : "not rejected") + "\n";
  t += "radius observed central pointwise_low pointwise_high global_low global_high exit\n";
  for (std::size_t s = 0; s < r.radii.size(); ++s) {
    t += FormatNumber(static_cast<float>(r.radii[s])) + ' ' + FormatNumber(observed[s]) + ' ' +
         FormatNumber(central[s]) + ' ' + FormatNumber(r.pointwise.low[s]) + ' ' +
         FormatNumber(r.pointwise.high[s]) + ' ' + FormatNumber(g.low[s]) + ' ' + FormatNumber(g.high[s]) + ' ' +
         std::to_string(g.exits[s]) + '\n';
  }
  return t;
}

}  // namespace kalvor::ktest
