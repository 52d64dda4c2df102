#include "tools/plot/legend_file.h"

#include <charconv>

#include "common/text.h"

namespace kalvor::plotter {

std::map<int, std::string> ReadLegend(std::string_view text) {
  std::map<int, std::string> names;
  long number = 0;
  for (const std::string_view line : suite::SplitLines(text)) {
    ++number;
    if (suite::TrimBlanksAndTabs(line).empty()) continue;
    const auto tab = line.find('\t');
    const std::string_view id_text = suite::TrimBlanksAndTabs(line.substr(0, tab));
    int id = 0;
    const auto result = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    const bool is_number = !id_text.empty() && result.ec == std::errc() && result.ptr == id_text.data() + id_text.size();
    if (!is_number) {
      if (number == 1) continue;  // the header
      throw GraphFileError(number, "\"" + std::string(id_text) + "\" is not a species number");
    }
    if (tab == std::string_view::npos) throw GraphFileError(number, "no tab between the species number and its name");
    std::string_view rest = line.substr(tab + 1);
    const std::string_view name = suite::TrimBlanksAndTabs(rest.substr(0, rest.find('\t')));
    if (name.empty()) throw GraphFileError(number, "species " + std::to_string(id) + " has no name");
    if (!names.emplace(id, std::string(name)).second) {
      throw GraphFileError(number, "species " + std::to_string(id) + " is named twice");
    }
  }
  return names;
}

}  // namespace kalvor::plotter
