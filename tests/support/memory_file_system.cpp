/*
 * Serves file operations from a map of names to byte strings, with handles that are indices into a
 * vector that only grows. Opening adds a missing entry; the other handle operations check the
 * index and its open flag, then reach the content by the stored name, so a write through one
 * handle shows at once through another on the same name. One set of counters, shared by all files,
 * decides which operation is refused.
 */
#include "tests/support/memory_file_system.h"

#include <cerrno>
#include <functional>

namespace suite::support {

// Only the direct parent counts: with "out" listed, "out/a" matches but "out/sub/a" does not. A
// name without a slash matches nothing.
bool MemoryFileSystem::InReadOnlyFolder(const std::string& name) const {
  const std::size_t slash = name.rfind('/');
  return slash != std::string::npos && read_only_folders.count(name.substr(0, slash)) != 0;
}

int MemoryFileSystem::Open(const std::string& name) {
  // Counted before the other checks, so an open that fails for another reason still uses up a
  // number.
  if (++opens_ == refuse_open) return -EACCES;
  if (name.find('\0') != std::string::npos) return -EINVAL;
  if (!files.count(name) && InReadOnlyFolder(name)) return -EACCES;
  // Existing content stays as it is; emptying a file takes a separate Truncate.
  files.try_emplace(name);
  for (const auto& h : handles_)
    if (h.open && h.name == name) shared_file = name;
  // A closed entry keeps its place, so its number is not given out again and stays invalid.
  handles_.push_back({name, true, read_only_files.count(name) == 0});
  return static_cast<int>(handles_.size()) - 1;
}

std::optional<kalvor::io::FileSystem::Identity> MemoryFileSystem::Identify(const std::string& name) {
  if (!files.count(name)) return std::nullopt;
  return Identity{1, std::hash<std::string>{}(name)};
}

bool MemoryFileSystem::Valid(int handle) const {
  return handle >= 0 && handle < static_cast<int>(handles_.size()) &&
         handles_[static_cast<std::size_t>(handle)].open;
}

bool MemoryFileSystem::Writable(int handle) const {
  return Valid(handle) && handles_[static_cast<std::size_t>(handle)].writable;
}

std::optional<kalvor::io::FileSystem::Identity> MemoryFileSystem::IdentifyHandle(int handle) {
  if (!Valid(handle)) return std::nullopt;
  return Identify(handles_[static_cast<std::size_t>(handle)].name);
}

std::ptrdiff_t MemoryFileSystem::Read(int handle, std::uint64_t offset, char* buffer, std::size_t size) {
  // A reading of a file begins at its first byte; the n-th is refused.
  if (!Valid(handle) || (offset == 0 && ++reads_ == refuse_read)) return -1;
  const std::string& data = files[handles_[static_cast<std::size_t>(handle)].name];
  // This also keeps the offset within what copy accepts, as it throws for a position past the end.
  if (offset >= data.size()) return 0;
  return static_cast<std::ptrdiff_t>(data.copy(buffer, size, offset));
}

bool MemoryFileSystem::Truncate(int handle) {
  if (!Writable(handle)) return false;
  files[handles_[static_cast<std::size_t>(handle)].name].clear();
  return true;
}

bool MemoryFileSystem::Append(int handle, std::string_view bytes) {
  // An append to a closed or read-only handle stops at the first test and is not counted.
  if (!Writable(handle) || ++appends_ == refuse_append) return false;
  files[handles_[static_cast<std::size_t>(handle)].name].append(bytes);
  return true;
}

bool MemoryFileSystem::Close(int handle) {
  if (!Valid(handle)) return false;
  handles_[static_cast<std::size_t>(handle)].open = false;
  return true;
}

bool MemoryFileSystem::Remove(const std::string& name) {
  return !InReadOnlyFolder(name) && files.erase(name) == 1;
}

int MemoryFileSystem::open_handles() const {
  int n = 0;
  for (const auto& h : handles_) n += h.open ? 1 : 0;
  return n;
}

}  // namespace suite::support
