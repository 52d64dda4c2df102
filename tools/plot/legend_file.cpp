#include "tools/plot/legend_file.h"

#include <charconv>
#include <sstream>

#include "analysis/model/limits.h"
#include "tools/common/text.h"
#include "tools/plot/text_lines.h"

namespace kalvor::plotter {
namespace {

// A longer line is no line of a legend (a name is cut much earlier).
constexpr std::size_t kLongestLine = 4096;

}  // namespace

std::map<int, std::string> ReadLegend(std::istream& in) {
  TextLines lines(in, kLongestLine, "a species legend");
  std::map<int, std::string> names;
  for (; lines.Peek(); lines.Take()) {
    const long number = lines.number();
    const std::string_view line = lines.line();
    if (suite::TrimBlanksAndTabs(line).empty() || line.starts_with("#")) continue;
    const auto tab = line.find('\t');
    const std::string_view id_text = suite::TrimBlanksAndTabs(line.substr(0, tab));
    int id = 0;
    const auto result = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
    const bool is_number = !id_text.empty() && result.ec == std::errc() && result.ptr == id_text.data() + id_text.size();
    if (!is_number) {
      if (number == 1) continue;  // the header
      const std::string shown(id_text.substr(0, 40));
      throw GraphFileError(number, "\"" + tools::EscapeControls(shown) + "\" is not a species number");
    }
    if (id < 1 || id > model::kMaxSpecies) {
      throw GraphFileError(number, "species " + std::to_string(id) + ": kalvor's species are 1 to " +
                                       std::to_string(model::kMaxSpecies));
    }
    if (tab == std::string_view::npos) throw GraphFileError(number, "no tab between the species number and its name");
    std::string_view rest = line.substr(tab + 1);
    std::string_view name = suite::TrimBlanksAndTabs(rest.substr(0, rest.find('\t')));
    if (name.size() > kLongestSpeciesName) name = name.substr(0, kLongestSpeciesName);
    if (name.empty()) throw GraphFileError(number, "species " + std::to_string(id) + " has no name");
    if (!names.emplace(id, std::string(name)).second) {
      throw GraphFileError(number, "species " + std::to_string(id) + " is named twice");
    }
  }
  return names;
}

std::map<int, std::string> ReadLegend(std::string_view text) {
  std::istringstream in{std::string(text)};
  return ReadLegend(in);
}

}  // namespace kalvor::plotter
