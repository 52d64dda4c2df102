#include "tools/ktest/local_report.h"

#include <cmath>

#include "tools/ktest/report.h"

namespace kalvor::ktest {
namespace {

// A coordinate: a single-precision value (kalvor's maps) as the shortest
// text of that single, any other as the shortest of its double.
std::string Coordinate(double v) {
  const float single = static_cast<float>(v);
  return static_cast<double>(single) == v ? FormatRadius(v) : FormatNumber(v);
}

}  // namespace

std::string LocalCsv(const forest::LocalInformation& local, const LocalEnvelope& envelope) {
  std::string out = "plant,x,y,species,radius,information,mci_part,delta_part,null_low,null_high\n";
  out.reserve(out.size() + local.terms.size() * 128);
  for (std::size_t i = 0; i < local.terms.size(); ++i) {
    const forest::LocalTerm& t = local.terms[i];
    const std::size_t s = static_cast<std::size_t>(t.stage);
    out += std::to_string(t.plant + 1) + ',' + Coordinate(t.x) + ',' + Coordinate(t.y) + ',' +
           CsvField(local.species[static_cast<std::size_t>(t.species)]) + ',' + FormatRadius(local.radii[s]) + ',' +
           FormatNumber(t.information) + ',' + FormatNumber(t.information / static_cast<double>(local.plots[s])) +
           ',' + FormatNumber(t.delta_part) + ',';
    if (envelope.defined && !std::isnan(envelope.low[i]))
      out += FormatNumber(envelope.low[i]) + ',' + FormatNumber(envelope.high[i]);
    else
      out += ',';
    out += '\n';
  }
  return out;
}

}  // namespace kalvor::ktest
