// A file system held in memory for tests and fuzz targets that drive
// channels or whole runs: files are byte strings by name. It can refuse the
// n-th open, reading (from a file's first byte on) or append, and withhold
// write permission from files and folders, so that the failure paths of a
// run are reached on any machine and as any user (permissions do not bind
// the superuser on a real disk).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/io/channel.h"

namespace suite::support {

class MemoryFileSystem final : public kalvor::io::FileSystem {
 public:
  std::map<std::string, std::string> files;
  // 1-based number of the operation to refuse; 0 refuses none.
  int refuse_open = 0, refuse_read = 0, refuse_append = 0;
  // Folders (the part of a name before its last '/') without write
  // permission: no file can be created in them or removed from them.
  std::set<std::string> read_only_folders;
  // Files without write permission: they open for reading only, and every
  // write to them is refused.
  std::set<std::string> read_only_files;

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
    bool writable = true;
  };
  bool Valid(int handle) const;
  bool Writable(int handle) const;
  bool InReadOnlyFolder(const std::string& name) const;
  std::vector<Handle> handles_;
  int opens_ = 0, reads_ = 0, appends_ = 0;
};

}  // namespace suite::support
