#include "tests/robustness/inputs.h"

#include <random>

#include "tests/support/point_map_text.h"

namespace kalvor::robustness {
namespace {

suite::support::PointMapText Map(int plants) {
  suite::support::PointMapText map(0, 10, 0, 10);
  map.Add(suite::support::SpreadPlants(plants)).Decimals(1).EndRecord("");
  return map;
}

}  // namespace

std::string Plants(int n) { return Map(n).PlantRecords(); }

std::string Rectangle() { return suite::support::PointMapText(0, 10, 0, 10).EndRecord("").Text(); }

std::string GoodMap() { return Map(40).Text(); }

std::string Params(const std::string& first, const std::string& map, const std::string& rank,
                   const std::string& graph, const std::string& report, const std::string& title) {
  return suite::support::Crlf({first, "1", title, map, rank, graph, report});
}

std::string Garbage(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

}  // namespace kalvor::robustness
