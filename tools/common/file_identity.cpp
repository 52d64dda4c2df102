/*
 * Looks up the device and inode of each existing output and compares them with those of every
 * input, stopping at the first match with a message that names both.
 */
#include "tools/common/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "tools/common/text.h"

namespace kalvor::tools {
namespace {

using Identity = std::pair<dev_t, ino_t>;

std::optional<Identity> IdentityOf(const std::string& path, bool standard_input) {
  struct stat st {};
  // Only an input may mean standard input by "-"; for an output it is looked up as a file of that
  // name.
  const int status = standard_input && path == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(path.c_str(), &st);
  if (status != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

std::string Shown(const RoleFile& file, bool input) {
  const std::string path = input && file.path == "-" ? "standard input" : EscapeControls(file.path);
  return file.role + " " + path;
}

}  // namespace

std::string OutputOverInput(std::span<const RoleFile> inputs, std::span<const RoleFile> outputs) {
  for (const RoleFile& output : outputs) {
    const std::optional<Identity> written = IdentityOf(output.path, false);
    if (!written) continue;
    for (const RoleFile& input : inputs) {
      // An input that cannot be looked up gives an empty optional, which never equals the filled
      // one of the output.
      if (IdentityOf(input.path, true) == written)
        return Shown(output, false) + " is " + Shown(input, true) +
               ", which it would write over: refused, nothing was written";
    }
  }
  return "";
}

}  // namespace kalvor::tools
