#include "tools/ktest/map_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "analysis/io/channel.h"
#include "analysis/run/load.h"
#include "common/text.h"

namespace kalvor::ktest {
namespace {

// The point map opened read-only, and a sink for the report unit that the
// limit messages are also written to.
class ReadOnlyFiles final : public io::FileSystem {
 public:
  static constexpr const char* kSinkName = "\x01report sink";
  static constexpr int kSinkHandle = 1 << 30;

  int Open(const std::string& name) override {
    if (name == kSinkName) return kSinkHandle;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return -EISDIR;
    }
    return fd;
  }
  std::optional<Identity> Identify(const std::string& name) override {
    if (name == kSinkName) return std::nullopt;
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return std::nullopt;
    return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
  std::optional<Identity> IdentifyHandle(int handle) override {
    if (handle == kSinkHandle) return std::nullopt;
    struct stat st {};
    if (::fstat(handle, &st) != 0) return std::nullopt;
    return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
  bool ReadAll(int handle, std::string& out) override {
    out.clear();
    if (handle == kSinkHandle) return true;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(handle, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (got == 0) return true;
      out.append(buffer, static_cast<std::size_t>(got));
    }
  }
  bool Truncate(int handle) override { return handle == kSinkHandle; }
  bool Append(int handle, std::string_view) override { return handle == kSinkHandle; }
  bool Close(int handle) override { return handle == kSinkHandle || ::close(handle) == 0; }
  bool Remove(const std::string&) override { return false; }
};

// The console text of the limit message: records with their line control,
// reduced to the message itself.
std::string MessageText(const std::string& console) {
  std::string text;
  for (char c : console)
    if (c != '\r' && c != '\n') text.push_back(c);
  return std::string(suite::TrimBlanks(text));
}

}  // namespace

MapLoad LoadPointMap(const std::string& path) {
  MapLoad result;
  if (suite::TrimBlanks(path).empty()) {
    result.error = "the point map needs a file name";
    return result;
  }
  if (suite::TrimBlanks(path).size() != path.size()) {
    // Channels trim the name as kalvor's name fields are trimmed.
    result.error = "the point map's name begins or ends with a blank: " + path;
    return result;
  }
  char* captured = nullptr;
  std::size_t captured_size = 0;
  std::FILE* console_out = ::open_memstream(&captured, &captured_size);
  if (console_out == nullptr) {
    result.error = std::string("cannot set up the reader: ") + std::strerror(errno);
    return result;
  }
  auto map = std::make_unique<model::PointMap>();
  {
    ReadOnlyFiles files;
    io::Console console(console_out, stdin);
    io::Channels ch(files, console, {});
    try {
      ch.Open(io::kUnitReport, ReadOnlyFiles::kSinkName);
      ch.Open(io::kUnitMap, path);
      run::ReadRectangle(ch, io::kUnitMap, *map);
      run::ReadIndividuals(ch, io::kUnitMap, *map);
      ch.CloseAll();
    } catch (const io::StopRun&) {
      console.Flush();
      result.error = path + ": " + MessageText(std::string(captured, captured_size));
    } catch (const io::IoFailure& failure) {
      std::string reason = failure.message.empty() ? io::ErrorMessage(failure.code) : failure.message;
      if (failure.statement == "OPEN")
        result.error = "cannot open the point map " + path + ": " + reason;
      else
        result.error = "cannot read the point map " + path + ": " + reason + " (error " +
                       std::to_string(failure.code) + ")";
    }
  }
  std::fclose(console_out);
  std::free(captured);
  if (!result.error.empty()) return result;

  if (!(map->width > 0.0f) || !(map->height > 0.0f)) {
    result.error = path + ": RANGE OF SAMPLED AREA IS EMPTY";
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
