#include "tools/common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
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
  d.replaces = true;
  d.old = st;
  return d;
}

// The temporary lives in the destination's folder so that rename() stays on
// one file system and is atomic; the leading dot keeps it out of listings.
std::string TemporaryName(const std::string& path, int attempt) {
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + base + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
}

// Creates and fills one temporary for the file shown as `shown`; returns its
// name.
std::string WriteTemporary(const Destination& d, const std::string& shown, std::string_view contents) {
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
  if (d.replaces) {
    // The owner may stay only where the system lets us give it; the
    // permissions are ours to set.
    if (fchown(fd, d.old.st_uid, d.old.st_gid) != 0 && errno != EPERM) fail("cannot write ", errno);
    if (fchmod(fd, d.old.st_mode & 0777) != 0) fail("cannot write ", errno);
  }
  while (!contents.empty()) {
    const ssize_t written = write(fd, contents.data(), contents.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) fail("cannot write ", written < 0 ? errno : EIO);
    contents.remove_prefix(static_cast<std::size_t>(written));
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

void WriteFilesAtomically(std::span<const PendingFile> files) {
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
  std::vector<std::string> temporaries;
  auto discard = [&](std::size_t from) {
    for (std::size_t i = from; i < temporaries.size(); ++i) unlink(temporaries[i].c_str());
  };
  try {
    for (std::size_t i = 0; i < files.size(); ++i) {
      temporaries.push_back(WriteTemporary(destinations[i], files[i].path, files[i].contents));
    }
  } catch (...) {
    discard(0);
    throw;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::rename(temporaries[i].c_str(), destinations[i].path.c_str()) != 0) {
      const int error = errno;
      discard(i);
      throw std::runtime_error("cannot replace " + Describe(files[i].path, error));
    }
  }
}

}  // namespace kalvor::tools
