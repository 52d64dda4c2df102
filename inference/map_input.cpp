#include "inference/map_input.h"

#include <cstring>

#include "analysis/io/channel.h"
#include "analysis/io/reader.h"
#include "analysis/io/report.h"
#include "analysis/run/load.h"
#include "common/text.h"

namespace kalvor::ktest {
namespace {

std::string ReadFailure(const std::string& path, int code) {
  return "cannot read the point map " + path + ": " + io::ErrorMessage(code) + " (error " + std::to_string(code) +
         ")";
}

}  // namespace

MapLoad LoadPointMap(const std::string& path) {
  MapLoad result;
  if (suite::TrimBlanks(path).empty()) {
    result.error = "the point map needs a file name";
    return result;
  }
  if (suite::TrimBlanks(path).size() != path.size()) {
    // kalvor trims the blanks around its file names: such a name would
    // name another file there.
    result.error = "the point map's name begins or ends with a blank: " + path;
    return result;
  }

  const std::unique_ptr<io::FileSystem> files = io::MakeReadOnlyFileSystem();
  const int handle = files->Open(path);
  if (handle < 0) {
    result.error = "cannot open the point map " + path + ": " + std::strerror(-handle);
    return result;
  }
  io::RecordReader reader(std::make_unique<io::FileSource>(*files, handle));
  MapLoad result_of_reading = ReadPointMap(reader, path);
  files->Close(handle);
  return result_of_reading;
}

MapLoad ReadPointMap(io::RecordReader& reader, const std::string& path) {
  MapLoad result;
  auto map = std::make_unique<model::PointMap>();
  if (const int code = run::ReadRectangle(reader, *map); code != io::kReadOk) {
    result.error = ReadFailure(path, code);
    return result;
  }
  model::Limit limit = run::ReadIndividuals(reader, *map);
  // No statistic is defined on a rectangle without area.
  if (limit == model::Limit::kNone) limit = run::CheckArea(*map);
  if (limit != model::Limit::kNone) {
    result.error = path + ": " + std::string(suite::TrimBlanks(io::LimitMessage(limit)));
    return result;
  }
  if (map->n == 0 || map->nsp == 0) {
    result.error = path + ": the point map holds no individual";
    return result;
  }
  run::ComputeDensities(*map, result.loaded.dens);
  result.loaded.map = std::move(map);
  return result;
}

}  // namespace kalvor::ktest
