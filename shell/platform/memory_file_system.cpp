/*
 * Keeps files and folders as entries of one flat map, keyed by full normal name, so relative names
 * are first resolved against the current folder. AddFile and AddFolder build the tree for a test
 * and make missing parents; Write instead refuses when the parent folder is missing. Look,
 * CanOpen, Read and Content all start from Find and answer from the entry's folder flag, mode and
 * content.
 */
#include "shell/platform/memory_file_system.h"

namespace tesslab {

// Calls NormalName itself because Full would read current_, which is only being set here.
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
  // Parents come first, and the recursion ends at the root: "/a/b" adds "/", then "/a", then
  // itself.
  if (full != "/") AddFolder(FolderOf(full));
  Entry& entry = entries_[full];
  // Inode 0 marks an entry that the map has just created; a name added again keeps its number.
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
  // One device for all entries, so the inode alone tells them apart.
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
  // Logged before the checks, so refused writes are listed too; only an empty name leaves no
  // trace.
  written_.push_back(full);
  if (!FolderExists(FolderOf(full))) {
    return WriteOutcome::Refused("cannot be written: no such file or directory");
  }
  const auto found = entries_.find(full);
  if (found != entries_.end()) {
    if (found->second.folder) return WriteOutcome::Refused("is a folder, not a file");
    if (!found->second.mode.writable) return WriteOutcome::Refused("is read-only");
  }
  // Tested last, so a missing folder, a folder of that name or a read-only file is reported first.
  if (refused_.count(full) != 0) {
    return WriteOutcome::Refused("cannot be written: no space left on device");
  }
  // Replacing only the content keeps the inode and mode; a new file gets the default mode.
  if (found != entries_.end()) {
    found->second.content = std::string(content);
  } else {
    AddFile(full, content);
  }
  return {};
}

}  // namespace tesslab
