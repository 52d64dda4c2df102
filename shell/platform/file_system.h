// The files the shell looks at, reads and writes, behind one small interface:
// the real file system of the current folder, and an in-memory one for tests,
// which can hold read-only files, folders and refused writes whoever runs it.
// Names are used as the user gave them: relative ones belong to the current
// folder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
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
