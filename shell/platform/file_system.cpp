/*
 * Works out names as text and answers, by POSIX calls, what a name is, whether it opens and what
 * it holds. The two name functions never touch the disk, so they also serve names that do not
 * exist. Read starts with Look, then checks the descriptor it opened again, while Write hands
 * everything to ReplaceFileWhole. The class keeps no state, so its calls need no order.
 */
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

// Purely lexical, links not followed: with folder /data, "out/../map.dat" is joined to
// "/data/out/../map.dat" and shortened to "/data/map.dat".
std::string NormalName(const std::string& folder, const std::string& name) {
  std::filesystem::path path(name);
  if (path.is_relative()) path = std::filesystem::path(folder) / path;
  std::string normal = path.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal.empty() ? std::string(".") : normal;
}

std::string FolderOf(const std::string& name) {
  // Trimmed first because the parent path of "out/" is "out" itself; that of "out" is empty, which
  // becomes ".".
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
  // On a folder the execute permission means it may be searched, so only a regular file is asked
  // about.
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
  // Having a content is also the loop's go-ahead: for anything but a regular file nothing is read,
  // yet the descriptor is still closed.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) content.emplace();
  char buffer[65536];
  while (content && content->size() < limit) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - content->size()));
    if (n < 0 && errno == EINTR) continue;
    // An error drops what was read so far, so it cannot pass for a short file; the end of the file
    // (0) keeps it.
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

}  // namespace tesslab
