#include "shell/platform/file_system.h"

#include "shell/platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace tesslab {
namespace {

int OpenFlags(Access access) { return (access == Access::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC; }

}  // namespace

std::string NormalName(const std::string& folder, const std::string& name) {
  std::filesystem::path path(name);
  if (path.is_relative()) path = std::filesystem::path(folder) / path;
  std::string normal = path.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal.empty() ? std::string(".") : normal;
}

std::string FolderOf(const std::string& name) {
  std::string trimmed = name;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::string folder = std::filesystem::path(trimmed).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

std::optional<FileInfo> PosixFileSystem::Look(const std::string& name) const {
  struct stat st {};
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return std::nullopt;
  FileInfo info;
  info.kind = S_ISREG(st.st_mode)   ? FileInfo::Kind::kFile
              : S_ISDIR(st.st_mode) ? FileInfo::Kind::kFolder
                                    : FileInfo::Kind::kOther;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.executable = S_ISREG(st.st_mode) && ::access(name.c_str(), X_OK) == 0;
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  return info;
}

bool PosixFileSystem::CanOpen(const std::string& name, Access access) const {
  if (name.empty()) return false;
  // O_NONBLOCK: a FIFO at the name must not hold the shell up.
  const int fd = ::open(name.c_str(), OpenFlags(access) | O_NONBLOCK);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}

std::optional<std::string> PosixFileSystem::Read(const std::string& name,
                                                 std::size_t limit) const {
  const auto info = Look(name);
  if (!info || info->kind != FileInfo::Kind::kFile) return std::nullopt;
  // Whatever took the name's place since the look: nothing waits for it.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> content;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) content.emplace();
  char buffer[65536];
  while (content && content->size() < limit) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - content->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) content.reset();
    if (n <= 0) break;
    content->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

WriteOutcome PosixFileSystem::Write(const std::string& name, std::string_view content) {
  return ReplaceFileWhole(name, content);
}

MemoryFileSystem::MemoryFileSystem(std::string currentFolder)
    : current_(NormalName("/", currentFolder)) {
  AddFolder("/");
  AddFolder(current_);
}

bool MemoryFileSystem::FolderExists(const std::string& full) const {
  const auto found = entries_.find(full);
  return found != entries_.end() && found->second.folder;
}

void MemoryFileSystem::AddFolder(const std::string& name) {
  const std::string full = Full(name);
  if (full != "/") AddFolder(FolderOf(full));
  Entry& entry = entries_[full];
  if (entry.inode == 0) entry.inode = nextInode_++;
  entry.folder = true;
  entry.content.clear();
}

void MemoryFileSystem::AddFile(const std::string& name, std::string_view content, Mode mode) {
  const std::string full = Full(name);
  AddFolder(FolderOf(full));
  Entry& entry = entries_[full];
  if (entry.inode == 0) entry.inode = nextInode_++;
  entry.folder = false;
  entry.content = std::string(content);
  entry.mode = mode;
}

void MemoryFileSystem::RefuseWrites(const std::string& name) { refused_.insert(Full(name)); }

void MemoryFileSystem::Remove(const std::string& name) { entries_.erase(Full(name)); }

const MemoryFileSystem::Entry* MemoryFileSystem::Find(const std::string& name) const {
  if (name.empty()) return nullptr;
  const auto found = entries_.find(Full(name));
  return found == entries_.end() ? nullptr : &found->second;
}

std::optional<std::string> MemoryFileSystem::Content(const std::string& name) const {
  const Entry* entry = Find(name);
  if (entry == nullptr || entry->folder) return std::nullopt;
  return entry->content;
}

std::optional<FileInfo> MemoryFileSystem::Look(const std::string& name) const {
  const Entry* entry = Find(name);
  if (entry == nullptr) return std::nullopt;
  FileInfo info;
  info.kind = entry->folder ? FileInfo::Kind::kFolder : FileInfo::Kind::kFile;
  info.size = entry->content.size();
  info.executable = !entry->folder && entry->mode.executable;
  info.device = 1;
  info.inode = entry->inode;
  return info;
}

bool MemoryFileSystem::CanOpen(const std::string& name, Access access) const {
  const Entry* entry = Find(name);
  if (entry == nullptr || !entry->mode.readable) return false;
  // A folder opens for reading only, as on the real system.
  if (access == Access::kRead) return true;
  return !entry->folder && entry->mode.writable;
}

std::optional<std::string> MemoryFileSystem::Read(const std::string& name,
                                                  std::size_t limit) const {
  const Entry* entry = Find(name);
  if (entry == nullptr || entry->folder || !entry->mode.readable) return std::nullopt;
  return entry->content.substr(0, limit);
}

WriteOutcome MemoryFileSystem::Write(const std::string& name, std::string_view content) {
  if (name.empty()) return WriteOutcome::Refused("cannot be written: no such file or directory");
  const std::string full = Full(name);
  written_.push_back(full);
  if (!FolderExists(FolderOf(full))) {
    return WriteOutcome::Refused("cannot be written: no such file or directory");
  }
  const auto found = entries_.find(full);
  if (found != entries_.end()) {
    if (found->second.folder) return WriteOutcome::Refused("is a folder, not a file");
    if (!found->second.mode.writable) return WriteOutcome::Refused("is read-only");
  }
  if (refused_.count(full) != 0) {
    return WriteOutcome::Refused("cannot be written: no space left on device");
  }
  if (found != entries_.end()) {
    found->second.content = std::string(content);
  } else {
    AddFile(full, content);
  }
  return {};
}

}  // namespace tesslab
