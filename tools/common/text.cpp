#include "tools/common/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace kalvor::tools {


std::string AsUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = suite::Utf8SequenceLength(bytes);
    if (length > 0) {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    } else {
      const auto latin1 = static_cast<unsigned char>(bytes.front());
      out.push_back(static_cast<char>(0xC0 | (latin1 >> 6)));
      out.push_back(static_cast<char>(0x80 | (latin1 & 0x3F)));
      bytes.remove_prefix(1);
    }
  }
  return out;
}


bool LooksLikeUtf16(std::string_view start) {
  if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) return true;
  const std::size_t n = std::min<std::size_t>(start.size(), 512) & ~std::size_t{1};
  if (n < 4) return false;
  for (const std::size_t zero_at : {std::size_t{0}, std::size_t{1}}) {
    bool alternating = true;
    for (std::size_t i = 0; i < n && alternating; ++i) alternating = (start[i] == '\0') == (i % 2 == zero_at);
    if (alternating) return true;
  }
  return false;
}

std::string SizeText(std::size_t bytes) {
  constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB"};
  std::size_t unit = 0;
  while (unit + 1 < std::size(kUnits) && bytes >= 1024 && bytes % 1024 == 0) bytes /= 1024, ++unit;
  return std::to_string(bytes) + " " + kUnits[unit];
}

std::string ReadWholeFile(const std::string& path, std::size_t limit, std::string_view what) {
  const std::string shown = EscapeControls(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(shown + ": cannot open: " + std::strerror(errno));
  const auto fail = [&](const std::string& why) {
    ::close(fd);
    return std::runtime_error(shown + ": " + why);
  };
  const auto too_large = [&] {
    return fail("larger than " + std::string(what) + " may be (" + SizeText(limit) + "): not read");
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw fail(std::string("cannot read: ") + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw fail("is a folder, not a file");
  std::string contents;
  if (S_ISREG(st.st_mode)) {
    if (static_cast<std::uintmax_t>(st.st_size) > limit) throw too_large();
    contents.reserve(static_cast<std::size_t>(st.st_size));
  }
  constexpr std::size_t kChunk = 1 << 16;
  std::size_t size = 0;
  for (;;) {
    // One byte past the limit tells a file of exactly `limit` bytes from a longer one.
    const std::size_t want = std::min(kChunk, limit + 1 - size);
    try {
      // Grown by doubling, but never past the bound.
      if (size + want > contents.capacity())
        contents.reserve(std::min(limit + 1, std::max(2 * contents.capacity(), size + want)));
      contents.resize(size + want);
    } catch (...) {
      ::close(fd);
      throw;
    }
    const ssize_t got = ::read(fd, contents.data() + size, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw fail(std::string("cannot read: ") + std::strerror(errno));
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
    if (size > limit) throw too_large();
  }
  ::close(fd);
  contents.resize(size);
  return contents;
}

}  // namespace kalvor::tools
