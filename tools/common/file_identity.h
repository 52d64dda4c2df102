// Whether a program would write over one of the files it reads.
#pragma once

#include <span>
#include <string>

namespace kalvor::tools {

// A file of a program, named as the user knows it: what it is to the
// program ("the table", "-o") and its path.
struct RoleFile {
  std::string role;
  std::string path;
};

// The refusal, naming both files, when an output is one of the inputs; ""
// otherwise. Files are compared by identity (device and inode, symbolic
// links followed), so a second name, a link or "./" finds the same file. An
// output not yet there is no input; an input "-" is standard input, compared
// when it is a file.
std::string OutputOverInput(std::span<const RoleFile> inputs, std::span<const RoleFile> outputs);

}  // namespace kalvor::tools
