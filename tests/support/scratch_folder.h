// A folder of its own for a test: one per test and process, under the
// system's temporary folder, removed when the test passed and kept (its path
// printed) when it failed, so the files of a failure can be looked at.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace suite::support {

class ScratchFolder {
 public:
  // Named after the running test; outside a test (a benchmark) after
  // `label`, and then always removed.
  explicit ScratchFolder(std::string_view label = "scratch");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string Path(std::string_view name) const;
  // Writes `content` as the file `name`, making the folders on its way.
  void Write(std::string_view name, std::string_view content) const;
  std::string Read(std::string_view name) const;

 private:
  std::filesystem::path path_;
  bool in_test_ = false;
};

// Writes each file (name -> content) into `folder`; throws when one cannot
// be written.
void WriteFiles(const std::filesystem::path& folder, const std::map<std::string, std::string>& files);

// Every plain file of `folder` by name, and (when `folders` is given) the
// names of the folders in it.
std::map<std::string, std::string> ReadFiles(const std::filesystem::path& folder,
                                             std::vector<std::string>* folders = nullptr);

// The whole content of a file; throws when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

}  // namespace suite::support
