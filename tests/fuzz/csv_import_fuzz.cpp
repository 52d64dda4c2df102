// Fuzz target: kalvor-import's CSV reading and point map building, checked
// against kalvor's own reading of what the import writes.
//
// Input: an option byte (delimiter, sorted species, dropping plants outside
// the window, a window given, skipping bad rows, what becomes of plants at
// one position), a window line when given, a title line, a map name line,
// then the table.
//
// Properties: a bad table is an InputError, never anything else; a map that
// builds holds at most 14,999 plants of at most 100 species, ids 1..NSP with
// their counts; kalvor reads the map text back, without a limit message, as
// the same rectangle, the same plants with the same ids and the very same
// single-precision coordinates; and kalvor reads the parameter file written
// for it as "0 1 7" with the import's radii, its title and its names, and
// runs exactly the number of stages the import announced.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "analysis/io/channel.h"
#include "analysis/model/run_state.h"
#include "analysis/run/load.h"
#include "analysis/stats/stage.h"
#include "common/text.h"
#include "tests/fuzz/byte_source.h"
#include "tests/fuzz/streams.h"
#include "tools/import/csv_table.h"
#include "tools/import/point_import.h"
#include "tools/import/run_parameters.h"

namespace kalvor::fuzz {
namespace {

using importer::InputError;

bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckMap(const importer::PointMap& map) {
  FUZZ_CHECK(!map.plants.empty() && map.plants.size() <= 14999, std::to_string(map.plants.size()));
  FUZZ_CHECK(!map.species.empty() && map.species.size() <= 100, std::to_string(map.species.size()));
  std::size_t total = 0;
  for (std::size_t k = 0; k < map.species.size(); ++k) {
    FUZZ_CHECK(map.species[k].id == static_cast<int>(k + 1), "species ids in order");
    FUZZ_CHECK(map.species[k].count > 0, "a species without plants");
    total += static_cast<std::size_t>(map.species[k].count);
  }
  FUZZ_CHECK(total == map.plants.size(), "counts do not sum to the plants");
  for (const auto& p : map.plants)
    FUZZ_CHECK(p.species >= 1 && p.species <= static_cast<int>(map.species.size()), "plant id");
}

// kalvor's loader on the map text: the same map, or a property fails.
void CheckKalvorReadsTheMap(const importer::PointMap& map, const std::string& text) {
  QuietChannels quiet("map.dat", text);
  io::Channels& ch = quiet.ch;
  ch.Open(io::kUnitMap, "map.dat");
  ch.Open(io::kUnitReport, "report.txt");
  auto m = std::make_unique<model::PointMap>();
  try {
    run::ReadRectangle(ch, io::kUnitMap, *m);
    FUZZ_CHECK(run::ReadIndividuals(ch.Reader(io::kUnitMap), *m) == model::Limit::kNone,
               "kalvor stops at a limit on the imported map");
  } catch (const io::IoFailure& f) {
    FUZZ_CHECK(false, "kalvor cannot read the imported map: " + std::to_string(f.code));
  }
  const float rect[] = {m->xmin, m->xmax, m->ymin, m->ymax};
  for (int i = 0; i < 4; ++i) FUZZ_CHECK(SameFloat(rect[i], map.rectangle[static_cast<std::size_t>(i)].value), "rectangle");
  FUZZ_CHECK(m->n == static_cast<int>(map.plants.size()), std::to_string(m->n) + " plants read back");
  FUZZ_CHECK(m->nsp == static_cast<int>(map.species.size()), "species read back");
  for (int i = 0; i < m->n; ++i) {
    const auto& p = map.plants[static_cast<std::size_t>(i)];
    FUZZ_CHECK(m->isp[i] == p.species, "id read back");
    FUZZ_CHECK(SameFloat(m->x[i], p.x.value) && SameFloat(m->y[i], p.y.value), "coordinates read back");
  }
}

void CheckKalvorReadsTheParameters(const importer::PointMap& map, const std::string& title, const std::string& name) {
  const auto& r = map.rectangle;
  importer::ParameterFile file;
  try {
    file.radii = importer::SensibleRadii(static_cast<double>(r[1].value) - r[0].value,
                                         static_cast<double>(r[3].value) - r[2].value);
    file.title = title;
    file.map_name = name;
    const std::string text = importer::ParameterFileText(file);

    QuietChannels quiet("SAMP.ST$", text);
    io::Channels& ch = quiet.ch;
    auto s = std::make_unique<model::RunState>();
    try {
      run::ReadParameters(ch, *s);
    } catch (const io::IoFailure& f) {
      FUZZ_CHECK(false, "kalvor cannot read the parameter file: " + std::to_string(f.code) + " " + f.statement +
                            "(" + f.name + ")");
    }
    const model::Params& p = s->params;
    FUZZ_CHECK(p.ia == 0 && p.iord == 1 && p.init == 7 && p.ifsub == 1, "run kind");
    FUZZ_CHECK(ch.NameOf(io::kUnitMap) == name, "map name read back: " + ch.NameOf(io::kUnitMap));
    FUZZ_CHECK(std::string(suite::TrimBlanks(p.fntype)) == file.report_name, "report name");
    FUZZ_CHECK(std::string(suite::TrimBlanks(p.fngraph)) == file.graph_name, "graph name");

    model::PointMap m;
    m.xmin = r[0].value;
    m.xmax = r[1].value;
    m.ymin = r[2].value;
    m.ymax = r[3].value;
    m.width = static_cast<float>(static_cast<double>(m.xmax) - m.xmin);
    m.height = static_cast<float>(static_cast<double>(m.ymax) - m.ymin);
    std::array<double, model::kMaxStages + 1> radii{};
    bool too_large = false;
    const int count = stats::StageRadii(p.r, p.sm, p.cr, m, radii, &too_large);
    FUZZ_CHECK(!too_large, "the import's largest plot does not fit the rectangle");
    FUZZ_CHECK(count == file.radii.stages, std::to_string(count) + " stages, announced " +
                                               std::to_string(file.radii.stages));
  } catch (const std::invalid_argument&) {
    // A rectangle kalvor cannot hold as an area, or a name the file cannot take.
  }
}

}  // namespace
}  // namespace kalvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kalvor;
  fuzz::ByteSource in(data, size);
  const std::uint8_t options_byte = in.Byte();
  static constexpr char kDelimiters[] = {',', ';', '\t', '|'};
  const char delimiter = kDelimiters[options_byte & 3];
  importer::ImportOptions options;
  options.sort_species = (options_byte & 4) != 0;
  options.drop_outside = (options_byte & 8) != 0;
  const bool with_window = (options_byte & 16) != 0;
  options.skip_bad = (options_byte & 32) != 0;
  static constexpr importer::Duplicates kDuplicates[] = {importer::Duplicates::kRefuse, importer::Duplicates::kKeep,
                                                         importer::Duplicates::kDropLater, importer::Duplicates::kKeep};
  options.duplicates = kDuplicates[options_byte >> 6];
  const std::string window = with_window ? in.Text(200, '\n') : "";
  const std::string title = in.Text(200, '\n');
  std::string name = in.Text(80, '\n');
  // The program writes "SAMP.ST$" beside the map and refuses a map of that
  // name (both would be one file), so the parameter file never names it.
  if (name.empty() || name == "SAMP.ST$") name = "map.dat";
  const std::string table = in.Rest();

  if (with_window) {
    try {
      options.window = importer::ParseWindow(window);
    } catch (const importer::InputError& e) {
      FUZZ_CHECK(e.line() == 0, "a window error has no line");
    }
  }
  importer::PointMap map;
  try {
    map = importer::BuildPointMap(importer::ReadCsv(table, delimiter), options);
  } catch (const importer::InputError& e) {
    FUZZ_CHECK(e.line() >= 0, std::to_string(e.line()));
    return 0;
  }
  fuzz::CheckMap(map);
  fuzz::CheckKalvorReadsTheMap(map, importer::PointMapText(map));
  fuzz::CheckKalvorReadsTheParameters(map, title, name);
  return 0;
}
