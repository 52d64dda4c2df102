#include "inference/test_map.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "inference/digest.h"
#include "inference/plant_table.h"
#include "inference/window_file.h"
#include "tools/common/text.h"

namespace kalvor::ktest {

namespace {

// The SHA-256 of a file, read as a stream.
std::string FileDigest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  forest::Sha256 digest;
  std::string chunk(1 << 16, '\0');
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
    digest.Add(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
  if (in.bad()) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  return digest.Hex();
}

// The polygon window of --window-file, its digest into `inputs` when
// given; throws std::runtime_error naming the file.
forest::Window ReadWindowFile(const std::string& path, std::vector<std::pair<std::string, std::string>>* inputs) {
  const std::string text = tools::ReadWholeFile(path, forest::kMaxWindowFileBytes, "a window file");
  if (inputs != nullptr) inputs->push_back({"window", forest::Sha256Hex(text)});
  try {
    return forest::ReadWindowText(text);
  } catch (const forest::WindowError& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

}  // namespace

TestMapLoad LoadTestMap(const MapSource& c, bool digests) {
  TestMapLoad result;
  TestMap& m = result.map;
  if (!c.table) {
    MapLoad load = LoadPointMap(c.map_path);
    if (!load.error.empty()) {
      result.error = load.error;
      return result;
    }
    m.kalvor = std::move(load.loaded);
    if (!digests) return result;
    try {
      m.inputs.push_back({"map", FileDigest(c.map_path)});
    } catch (const std::runtime_error& e) {
      result.error = e.what();
    }
    return result;
  }

  forest::PlantTableOptions options;
  options.import = c.import;
  options.name = c.map_path;
  options.rejects = c.rejects_path;
  // Species are numbered by name on every road (a table here, a pattern in
  // R), so that the same plants give the same curves and p-values.
  options.import.sort_species = true;
  options.resolution = c.resolution;
  options.large_map = c.large_map;
  forest::PlantTable table;
  try {
    if (digests) m.inputs.push_back({"map", FileDigest(c.map_path)});
    if (!c.window_path.empty()) options.polygons = ReadWindowFile(c.window_path, digests ? &m.inputs : nullptr);
    std::error_code ignored;
    if (std::filesystem::is_directory(c.map_path, ignored)) throw std::runtime_error(c.map_path + ": is a folder, not a table");
    std::ifstream in(c.map_path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open the table " + c.map_path + ": " + std::strerror(errno));
    try {
      table = forest::ReadPlantTable(in, options);
    } catch (const forest::WindowError& e) {
      throw std::runtime_error(c.map_path + ": " + e.what());
    }
    if (in.bad()) throw std::runtime_error("cannot read the table " + c.map_path + ": " + std::strerror(errno));
  } catch (const importer::InputError& e) {
    for (const std::string& line : importer::RefusalLines(c.map_path, e))
      result.error += (result.error.empty() ? "" : "\n") + line;
    return result;
  } catch (const std::runtime_error& e) {
    result.error = e.what();
    return result;
  }
  m.names = std::move(table.species);
  m.notes = std::move(table.warnings);
  m.resolution = table.resolution;
  m.written = std::move(table.written);
  if (table.window_from_plants)
    m.notes.push_back("no --window: the rectangle is the bounding box of the plants");
  m.notes.insert(m.notes.end(), table.notes.begin(), table.notes.end());
  m.left_out = std::move(table.left_out);
  m.selection = std::move(table.selection);
  if (table.kalvor_map) {
    io::RecordReader reader(std::move(*table.kalvor_map));
    MapLoad load = ReadPointMap(reader, c.map_path);
    if (!load.error.empty()) {
      result.error = load.error;
      return result;
    }
    m.kalvor = std::move(load.loaded);
  } else {
    m.forest = std::make_unique<forest::ForestMap>(std::move(*table.forest));
  }
  return result;
}

TestOutcome RunGlobalTest(const MapSource& source, TestRequest request, TestObserver& observer) {
  TestMapLoad load = LoadTestMap(source, request.slices > 0 || request.given != nullptr);
  TestOutcome refused;
  if (!load.error.empty()) {
    refused.refusal.detail = std::move(load.error);
    return refused;
  }
  request.map = &load.map;
  TestOutcome outcome = RunGlobalTest(request, observer);
  outcome.map = std::move(load.map);
  outcome.handed = nullptr;
  return outcome;
}

}  // namespace kalvor::ktest
