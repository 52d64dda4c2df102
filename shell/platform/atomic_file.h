// Replacing one of the shell's files whole or not at all, as the suite's
// companion programs write theirs: the new content goes to a temporary file
// beside the old one, reaches the disk, and is then renamed over it, so that
// a reader (kalvor) finds either the old file or the new one, never a part.
//
// What is already at the name:
// - nothing: a new file, with the permissions the umask gives;
// - a regular file the user may write: replaced by the new one, which keeps
//   its permission bits (and owner and group where the system allows);
// - a regular file the user may not write: refused, as kalvor refuses it;
// - a symbolic link to a regular file: followed, the file it names replaced
//   in its own folder, the link left as it is;
// - a folder, a FIFO, a device, a socket, a link to none of these or to
//   nothing: refused after a look at the name (lstat, stat), never opened,
//   so nothing waits for a reader of a FIFO or writes into a device.
// Any failure (a full disk, a folder that refuses new files) removes the
// temporary and keeps the old file. The signals that end the shell wait
// until the file is whole or the temporary gone.
#pragma once

#include <string>
#include <string_view>

#include "shell/platform/file_system.h"

namespace tesslab {

WriteOutcome ReplaceFileWhole(const std::string& name, std::string_view content);

}  // namespace tesslab
