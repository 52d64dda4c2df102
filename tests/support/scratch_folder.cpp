/*
 * Makes a uniquely named temporary folder, tied to the life of an object, and offers plain helpers
 * that write and read whole files. The constructor takes the name from the running test, and the
 * destructor asks the test framework whether to keep the folder. The member functions resolve
 * names against the folder and pass the work to the free functions, which other code can use on
 * any folder.
 */
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace suite::support {

namespace fs = std::filesystem;

namespace {

// A name part without the '/' of parameterised test names.
std::string Plain(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '/') c = '_';
  return s;
}

}  // namespace

ScratchFolder::ScratchFolder(std::string_view label) {
  static std::atomic<int> made{0};
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  in_test_ = test != nullptr;
  const std::string name = in_test_ ? Plain(test->test_suite_name()) + "." + Plain(test->name()) : Plain(label);
  // The process number separates test programs that run side by side, and the counter separates
  // several folders within one test.
  path_ = fs::temp_directory_path() /
          ("suite-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
  // Process numbers are reused, so a folder kept by an earlier run may bear this same name; its
  // files must not mix with the new ones.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  if (in_test_ && ::testing::Test::HasFailure()) {
    std::fprintf(stderr, "scratch folder kept: %s\n", path_.c_str());
    return;
  }
  // Errors go into a code because an exception must not leave a destructor. Each folder gets its
  // permissions back before the next step of the iterator enters it.
  std::error_code ec;
  // Folders a test made read-only must be writable again to be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string ScratchFolder::Path(std::string_view name) const { return (path_ / name).string(); }

void ScratchFolder::Write(std::string_view name, std::string_view content) const {
  const fs::path file = path_ / name;
  fs::create_directories(file.parent_path());
  WriteFiles(file.parent_path(), {{file.filename().string(), std::string(content)}});
}

std::string ScratchFolder::Read(std::string_view name) const { return ReadFile(path_ / name); }

void WriteFiles(const fs::path& folder, const std::map<std::string, std::string>& files) {
  for (const auto& [name, content] : files) {
    std::ofstream out(folder / name, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
  }
}

std::map<std::string, std::string> ReadFiles(const fs::path& folder, std::vector<std::string>* folders) {
  std::map<std::string, std::string> files;
  // Entries come in no fixed order, so the names put into folders are unsorted, while the map
  // sorts the files. Subfolders are not entered.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file()) {
      files[name] = ReadFile(entry.path());
    } else if (folders) {
      folders->push_back(name);
    }
  }
  return files;
}

std::string ReadFile(const fs::path& file) {
  // Binary mode, as in WriteFiles, keeps CR LF and other bytes unchanged on any platform.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace suite::support
