#include "tools/common/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/common/text.h"

namespace kalvor::tools {
namespace {

std::string Describe(const std::string& path, int error) { return EscapeControls(path) + ": " + std::strerror(error); }

// Where one file goes: the path it is renamed to (a symbolic link
// followed), and the file it replaces, if any.
struct Destination {
  std::string path;
  bool replaces = false;
  struct stat old {};
};

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

std::runtime_error Refused(const std::string& path, const std::string& why) {
  return std::runtime_error("cannot write " + EscapeControls(path) + ": " + why + "; nothing was written");
}

Destination Resolve(const std::string& path) {
  Destination d;
  d.path = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return d;  // a new file; a missing folder shows when the temporary is made
    throw std::runtime_error("cannot write " + Describe(path, errno));
  }
  if (S_ISLNK(st.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
      throw Refused(path, std::string("it is a symbolic link that leads nowhere (") + std::strerror(errno) + ")");
    }
    d.path = real;
    std::free(real);
    if (::stat(d.path.c_str(), &st) != 0) throw std::runtime_error("cannot write " + Describe(d.path, errno));
    if (!S_ISREG(st.st_mode)) {
      throw Refused(path, std::string("it is a symbolic link to ") + KindOf(st.st_mode) + ", not to a file");
    }
  } else if (!S_ISREG(st.st_mode)) {
    throw Refused(path, std::string("it is ") + KindOf(st.st_mode) + ", not a file");
  }
  // What kalvor's own open for writing would refuse.
  if (::faccessat(AT_FDCWD, d.path.c_str(), W_OK, AT_EACCESS) != 0)
    throw Refused(path, std::string("it is read-only to you (") + std::strerror(errno) + ")");
  d.replaces = true;
  d.old = st;
  return d;
}

// The folder part of a path ("" for none) and its last part.
std::pair<std::string, std::string> Split(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// This machine's name as it may stand in a file name.
std::string HostTag() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "host";
  std::string tag;
  for (const char* c = name; *c != '\0' && tag.size() < 64; ++c)
    tag += std::isalnum(static_cast<unsigned char>(*c)) || *c == '.' || *c == '_' ? *c : '_';
  return tag.empty() ? "host" : tag;
}

// ".NAME.tmp-HOST-": what the temporaries of NAME made on this machine
// start with; the process number and an attempt number follow.
std::string TemporaryStem(const std::string& base) { return "." + base + ".tmp-" + HostTag() + "-"; }

// The temporary lives in the destination's folder so that rename() stays on
// one file system and is atomic; the leading dot keeps it out of listings.
std::string TemporaryName(const std::string& path, int attempt) {
  const auto [folder, base] = Split(path);
  return folder + TemporaryStem(base) + std::to_string(getpid()) + "-" + std::to_string(attempt);
}

// Removes the temporaries of `path` that a run on this machine left when it
// was killed: those whose process no longer exists. (Another machine's,
// in a folder they share, are left alone.)
void RemoveStaleTemporaries(const std::string& path) {
  const auto [folder, base] = Split(path);
  const std::string stem = TemporaryStem(base);
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(stem)) continue;
    const std::string_view rest = std::string_view(name).substr(stem.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) continue;
    const auto digits = [](std::string_view t) { return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }); };
    if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)) || dash > 9) continue;
    const pid_t owner = static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
    if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) ::unlink((folder + name).c_str());
  }
}

// Exclusive locks on the folders of the destinations, held while the
// renames run, taken in one order (by device and inode) so that two runs
// never wait on each other. A folder that cannot be locked (some network
// file systems) is renamed into without.
class FolderLocks {
 public:
  explicit FolderLocks(const std::vector<std::string>& paths) {
    std::vector<std::pair<std::pair<dev_t, ino_t>, int>> folders;
    for (const std::string& path : paths) {
      const std::string folder = Split(path).first;
      const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat st {};
      if (fd < 0) continue;
      if (::fstat(fd, &st) != 0) {
        ::close(fd);
        continue;
      }
      folders.push_back({{st.st_dev, st.st_ino}, fd});
    }
    std::sort(folders.begin(), folders.end());
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (i > 0 && folders[i].first == folders[i - 1].first) {
        ::close(folders[i].second);
        continue;
      }
      while (::flock(folders[i].second, LOCK_EX) != 0 && errno == EINTR) {
      }
      fds_.push_back(folders[i].second);
    }
  }
  ~FolderLocks() {
    for (const int fd : fds_) ::close(fd);  // closing releases the lock
  }
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

 private:
  std::vector<int> fds_;
};

// Creates and fills one temporary for the file shown as `shown`; returns its
// name.
std::string WriteTemporary(const Destination& d, const std::string& shown, std::string_view contents,
                           std::vector<std::string>& notes) {
  int fd = -1;
  std::string name;
  for (int attempt = 0; fd < 0; ++attempt) {
    name = TemporaryName(d.path, attempt);
    // 0666 lets the user's umask decide the permissions, as for any new file.
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
      throw std::runtime_error("cannot create " + Describe(shown, errno));
    }
  }
  const auto fail = [&](const char* what, int error) {
    close(fd);
    unlink(name.c_str());
    throw std::runtime_error(std::string(what) + Describe(shown, error));
  };
  // The owner may stay only where the system lets us give it.
  if (d.replaces && fchown(fd, d.old.st_uid, d.old.st_gid) != 0 && errno != EPERM) fail("cannot write ", errno);
  while (!contents.empty()) {
    const ssize_t written = write(fd, contents.data(), contents.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) fail("cannot write ", written < 0 ? errno : EIO);
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  if (d.replaces) {
    // Set after the writes, which clear the set-ID bits; the system may
    // still refuse one (set-group-ID for a group not ours), which is said.
    const mode_t wanted = d.old.st_mode & 07777;
    if (fchmod(fd, wanted) != 0 && (errno != EPERM || fchmod(fd, wanted & 0777) != 0)) fail("cannot write ", errno);
    struct stat now {};
    if (fstat(fd, &now) == 0 && (now.st_mode & 07777) != wanted) {
      std::string lost;
      for (const auto& [bit, name] : {std::pair{S_ISUID, "set-user-ID"}, {S_ISGID, "set-group-ID"}, {S_ISVTX, "sticky"}})
        if ((wanted & bit) != 0 && (now.st_mode & bit) == 0) lost += (lost.empty() ? "" : ", ") + std::string(name);
      notes.push_back(EscapeControls(shown) + ": its " + lost + " permission bit could not be kept");
    }
    if (d.old.st_nlink > 1)
      notes.push_back(EscapeControls(shown) + " was one of " + std::to_string(d.old.st_nlink) +
                      " names (hard links) of one file: it now names the new file, the others keep the old contents");
  }
  if (fsync(fd) != 0) fail("cannot write ", errno);
  if (close(fd) != 0) {
    const int error = errno;
    unlink(name.c_str());
    throw std::runtime_error("cannot write " + Describe(shown, error));
  }
  return name;
}

// Two names of files still to be made that are one: "./a" and "a".
bool SameNewFile(const std::string& a, const std::string& b) {
  std::error_code ignored;
  return std::filesystem::weakly_canonical(a, ignored) == std::filesystem::weakly_canonical(b, ignored);
}

}  // namespace

std::vector<std::string> WriteFilesAtomically(std::span<const PendingFile> files) {
  // Every destination is looked at before anything is written.
  std::vector<Destination> destinations;
  for (const PendingFile& file : files) destinations.push_back(Resolve(file.path));
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    for (std::size_t j = i + 1; j < destinations.size(); ++j) {
      const Destination& a = destinations[i];
      const Destination& b = destinations[j];
      const bool same = a.replaces && b.replaces ? a.old.st_dev == b.old.st_dev && a.old.st_ino == b.old.st_ino
                                                 : !a.replaces && !b.replaces && SameNewFile(a.path, b.path);
      if (same) {
        throw Refused(files[j].path, "it is the same file as " + EscapeControls(files[i].path));
      }
    }
  }
  std::vector<std::string> paths;
  for (const Destination& d : destinations) paths.push_back(d.path);
  for (const std::string& path : paths) RemoveStaleTemporaries(path);
  std::vector<std::string> notes;
  std::vector<std::string> temporaries;
  auto discard = [&](std::size_t from) {
    for (std::size_t i = from; i < temporaries.size(); ++i) unlink(temporaries[i].c_str());
  };
  try {
    for (std::size_t i = 0; i < files.size(); ++i) {
      temporaries.push_back(WriteTemporary(destinations[i], files[i].path, files[i].contents, notes));
    }
  } catch (...) {
    discard(0);
    throw;
  }
  const FolderLocks locks(paths);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::rename(temporaries[i].c_str(), destinations[i].path.c_str()) != 0) {
      const int error = errno;
      discard(i);
      throw std::runtime_error("cannot replace " + Describe(files[i].path, error));
    }
  }
  return notes;
}

}  // namespace kalvor::tools
