// A file system held in memory for the harnesses that drive channels: files
// are byte strings by name, and it can refuse the n-th open, reading (from
// a file's first byte on) or append so that the failure paths of the run
// are reached too.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/io/channel.h"

namespace kalvor::fuzz {

class MemoryFileSystem final : public io::FileSystem {
 public:
  std::map<std::string, std::string> files;
  // 1-based number of the operation to refuse; 0 refuses none.
  int refuse_open = 0, refuse_read = 0, refuse_append = 0;

  int Open(const std::string& name) override;
  std::optional<Identity> Identify(const std::string& name) override;
  std::optional<Identity> IdentifyHandle(int handle) override;
  std::ptrdiff_t Read(int handle, std::uint64_t offset, char* buffer, std::size_t size) override;
  bool Truncate(int handle) override;
  bool Append(int handle, std::string_view bytes) override;
  bool Close(int handle) override;
  bool Remove(const std::string& name) override;

  int open_handles() const;
  // Set when a file was opened while another handle on it was still open:
  // two channels on one file would overwrite each other.
  std::string shared_file;

 private:
  struct Handle {
    std::string name;
    bool open = false;
  };
  bool Valid(int handle) const;
  std::vector<Handle> handles_;
  int opens_ = 0, reads_ = 0, appends_ = 0;
};

}  // namespace kalvor::fuzz
