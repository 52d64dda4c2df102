// Writing result files so that no reader ever finds a half-written one.
//
// Every file is first written in full to a temporary in its destination's
// folder; only when all of them are complete are they renamed into place. A
// failure therefore never leaves a partial file over an existing one.
//
// What happens to what is already there:
// - nothing there: a new file, with the permissions the umask gives;
// - a regular file the user may write: replaced by the new one, which keeps
//   the old one's permission bits, set-user-ID, set-group-ID and sticky bits
//   included (and owner and group where the system allows; a bit that
//   cannot be kept is named in a note); the new file is a new inode, so
//   other hard links to the old file keep the old contents (said in a note);
// - a regular file the user may not write (read-only to them): refused
//   before anything is written, as kalvor refuses it;
// - a symbolic link to a regular file: followed; the file it names is
//   replaced as above, in its own folder, and the link stays as it was;
// - a folder, a device, a FIFO, a socket, or a link that leads to none of
//   the above or nowhere: refused before anything is written.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace kalvor::tools {

struct PendingFile {
  std::string path;
  std::string contents;
};

// Writes all files, then renames them into place in the order given, as one
// set: while the renames run each destination folder is locked, so that
// two runs writing the same files leave the whole set of one of them.
// Temporaries left in those folders by a run of this machine that was
// killed (its process is gone) are removed first.
//
// Throws std::runtime_error naming the file on failure: nothing is written
// when a destination is refused; after a failed write temporaries are
// removed and a destination that was not yet renamed keeps its old
// contents. Returns notes for the user (hard links broken, a special
// permission bit dropped), each naming its file.
std::vector<std::string> WriteFilesAtomically(std::span<const PendingFile> files);

}  // namespace kalvor::tools
