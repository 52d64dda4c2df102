// The files the shell looks at, reads and writes, behind one small interface,
// and the real file system of the current folder (the tests' in-memory one
// is in memory_file_system.h).
// Names are used as the user gave them: relative ones belong to the current
// folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tesslab {

struct FileInfo {
  enum class Kind { kFile, kFolder, kOther };
  Kind kind = Kind::kFile;
  std::uint64_t size = 0;
  bool executable = false;  // may be started as a program
  // Two names with the same identity are one file.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool SameFile(const FileInfo& other) const {
    return device == other.device && inode == other.inode;
  }
};

enum class Access { kRead, kReadWrite };

// What became of a write: written, or else why not, in words that follow the
// file's name on line 24 ("is a FIFO (named pipe), not a file", "cannot be
// written: no space left on device").
struct WriteOutcome {
  bool written = true;
  std::string why;
  explicit operator bool() const { return written; }
  static WriteOutcome Refused(std::string why) { return {false, std::move(why)}; }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // What `name` is (links followed); nothing when it does not exist or
  // cannot be looked at.
  virtual std::optional<FileInfo> Look(const std::string& name) const = 0;
  // True when the file opens with that access (and closes again).
  virtual bool CanOpen(const std::string& name, Access access) const = 0;
  // At most `limit` bytes from the start; nothing when it cannot be read.
  virtual std::optional<std::string> Read(const std::string& name, std::size_t limit) const = 0;
  // Replaces the whole content, creating the file when absent, whole or not
  // at all: a refused or failed write leaves what was there.
  virtual WriteOutcome Write(const std::string& name, std::string_view content) = 0;
};

// `name` without "." and "name/.." steps, the folder of a relative name put
// before it; "." for the current folder.
std::string NormalName(const std::string& folder, const std::string& name);

// The folder a name lies in: "." for a plain name.
std::string FolderOf(const std::string& name);

// The real file system. It opens what is there only once a look at the name
// has shown a regular file, and then without waiting (O_NONBLOCK), so a FIFO
// put in a file's place never holds the shell up; it writes as
// ReplaceFileWhole (atomic_file.h) does.
class PosixFileSystem : public FileSystem {
 public:
  std::optional<FileInfo> Look(const std::string& name) const override;
  bool CanOpen(const std::string& name, Access access) const override;
  std::optional<std::string> Read(const std::string& name, std::size_t limit) const override;
  WriteOutcome Write(const std::string& name, std::string_view content) override;
};

}  // namespace tesslab
