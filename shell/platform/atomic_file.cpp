#include "shell/platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "shell/platform/ending_signals.h"

namespace tesslab {
namespace {

// "cannot be written: no space left on device".
WriteOutcome Failed(int error) {
  std::string reason = std::strerror(error);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return WriteOutcome::Refused("cannot be written: " + reason);
}

// What a name that is no regular file is, in the words of line 24.
const char* KindOf(mode_t mode) {
  struct Kind {
    mode_t type;
    const char* words;
  };
  static constexpr Kind kKinds[] = {{S_IFDIR, "a folder"},           {S_IFCHR, "a character device"},
                                    {S_IFBLK, "a block device"},     {S_IFIFO, "a FIFO (named pipe)"},
                                    {S_IFSOCK, "a socket"}};
  for (const Kind& kind : kKinds) {
    if ((mode & S_IFMT) == kind.type) return kind.words;
  }
  return "no regular file";
}

// The file that the new content replaces: its path (a link followed) and,
// when it exists, what it is.
struct Target {
  std::string path;
  std::optional<struct stat> old;
};

// Looks at the name without opening anything there; a refusal, or the target.
std::optional<WriteOutcome> Look(const std::string& name, Target& target) {
  target.path = name;
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) {
    // A new file; a missing folder shows when the temporary is made.
    return errno == ENOENT ? std::nullopt : std::optional(Failed(errno));
  }
  if (S_ISLNK(st.st_mode)) {
    char* real = ::realpath(name.c_str(), nullptr);
    if (real == nullptr) return WriteOutcome::Refused("is a symbolic link that leads nowhere");
    target.path = real;
    std::free(real);
    if (::stat(target.path.c_str(), &st) != 0) return Failed(errno);
    if (!S_ISREG(st.st_mode)) {
      return WriteOutcome::Refused(std::string("leads to ") + KindOf(st.st_mode) + ", not to a file");
    }
  } else if (!S_ISREG(st.st_mode)) {
    return WriteOutcome::Refused(std::string("is ") + KindOf(st.st_mode) + ", not a file");
  }
  if (::access(target.path.c_str(), W_OK) != 0) {
    return errno == EACCES ? WriteOutcome::Refused("is read-only") : Failed(errno);
  }
  target.old = st;
  return std::nullopt;
}

// Fills an open temporary; 0 or the error.
int Fill(int fd, const Target& target, std::string_view content) {
  if (target.old) {
    // The owner may stay only where the system allows it; the permissions
    // are ours to keep.
    if (::fchown(fd, target.old->st_uid, target.old->st_gid) != 0 && errno != EPERM) return errno;
    if (::fchmod(fd, target.old->st_mode & 07777) != 0) return errno;
  }
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::fsync(fd) != 0 ? errno : 0;
}

}  // namespace

WriteOutcome ReplaceFileWhole(const std::string& name, std::string_view content) {
  if (name.empty()) return Failed(ENOENT);
  Target target;
  if (const auto refused = Look(name, target)) return *refused;

  EndingSignalsHeld held;
  // Beside the target, so that the rename stays on one file system; the
  // leading dot keeps it out of listings.
  const std::size_t slash = target.path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.path.substr(0, slash + 1);
  const std::string stem = folder + "." + target.path.substr(folder.size()) + ".tmp" +
                           std::to_string(::getpid()) + "-";
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = stem + std::to_string(attempt);
    // 0666: the umask decides a new file's permissions, as for any other.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) return Failed(errno);
  }
  int error = Fill(fd, target, content);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), target.path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return Failed(error);
  }
  return {};
}

}  // namespace tesslab
