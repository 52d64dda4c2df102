#include "tools/import/species_order.h"

#include <algorithm>
#include <optional>

#include "tools/import/coordinate.h"

namespace kalvor::importer {

std::vector<int> SpeciesOrder(const std::vector<std::string>& names, bool by_name) {
  std::vector<int> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i + 1);
  if (!by_name) return order;
  std::vector<std::optional<Coordinate>> numbers;
  for (const std::string& name : names) {
    std::string why;
    numbers.push_back(ParseCoordinate(name, &why));
  }
  const bool numeric = std::all_of(numbers.begin(), numbers.end(), [](const auto& n) { return n.has_value(); });
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (numeric) {
      const int c = Compare(numbers[a - 1]->exact, numbers[b - 1]->exact);
      if (c != 0) return c < 0;
    }
    return names[a - 1] < names[b - 1];
  });
  return order;
}

}  // namespace kalvor::importer
