// The shell's files held in memory, for tests: read-only files, folders and
// refused writes whoever runs it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/platform/file_system.h"

namespace tesslab {

// What may be done with a file held in memory, whoever asks.
struct MemoryFileMode {
  bool readable = true;
  bool writable = true;
  bool executable = false;
};

// Files and folders in memory under a fixed current folder. The root and
// the current folder exist from the start.
class MemoryFileSystem : public FileSystem {
 public:
  using Mode = MemoryFileMode;
  explicit MemoryFileSystem(std::string currentFolder = "/data");

  const std::string& CurrentFolder() const { return current_; }
  // A file with its folders; an existing one is replaced.
  void AddFile(const std::string& name, std::string_view content, Mode mode = {});
  void AddFolder(const std::string& name);
  // Writes to this name fail as on a full disk, the old content kept.
  void RefuseWrites(const std::string& name);
  void Remove(const std::string& name);
  // The content of a file; nothing for a folder or a missing name.
  std::optional<std::string> Content(const std::string& name) const;
  // Every name written, in order, with repeats.
  const std::vector<std::string>& Written() const { return written_; }

  std::optional<FileInfo> Look(const std::string& name) const override;
  bool CanOpen(const std::string& name, Access access) const override;
  std::optional<std::string> Read(const std::string& name, std::size_t limit) const override;
  WriteOutcome Write(const std::string& name, std::string_view content) override;

 private:
  struct Entry {
    bool folder = false;
    std::string content;
    Mode mode;
    std::uint64_t inode = 0;
  };
  std::string Full(const std::string& name) const { return NormalName(current_, name); }
  const Entry* Find(const std::string& name) const;
  bool FolderExists(const std::string& full) const;

  std::string current_;
  std::map<std::string, Entry> entries_;  // by full normal name
  std::set<std::string> refused_;
  std::vector<std::string> written_;
  std::uint64_t nextInode_ = 1;
};

}  // namespace tesslab
