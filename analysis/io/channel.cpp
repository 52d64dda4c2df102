#include "analysis/io/channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text.h"

namespace kalvor::io {
namespace {

constexpr std::size_t kArgumentLimit = 79;  // command-line names and prompt answers
constexpr std::size_t kFlushThreshold = 1 << 16;
constexpr std::size_t kScanWindow = 1 << 16;

// The system takes a name up to its first NUL byte: a name holding one would
// open, or overwrite, a different file from the one the user wrote.
bool Nameable(const std::string& name) { return name.find('\0') == std::string::npos; }

class PosixFileSystem : public FileSystem {
 public:
  int Open(const std::string& name) override {
    if (!Nameable(name)) return -EINVAL;
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    return fd < 0 ? -errno : fd;
  }
  std::optional<Identity> Identify(const std::string& name) override {
    struct stat st {};
    if (!Nameable(name) || ::stat(name.c_str(), &st) != 0) return std::nullopt;
    return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
  std::optional<Identity> IdentifyHandle(int handle) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return std::nullopt;
    return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
  std::ptrdiff_t Read(int handle, std::uint64_t offset, char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::pread(handle, buffer, size, static_cast<off_t>(offset));
      if (got >= 0) return got;
      if (errno != EINTR) return -1;
    }
  }
  bool Truncate(int handle) override {
    return ::ftruncate(handle, 0) == 0 && ::lseek(handle, 0, SEEK_SET) == 0;
  }
  bool Append(int handle, std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t put = ::write(handle, bytes.data(), bytes.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }
  bool Close(int handle) override { return ::close(handle) == 0; }
  bool Remove(const std::string& name) override { return Nameable(name) && ::unlink(name.c_str()) == 0; }
  bool OpensAs(const std::string& name, int handle) override {
    const int flags = ::fcntl(handle, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) == O_RDWR && Nameable(name) && Identify(name) &&
           Identify(name) == IdentifyHandle(handle) && ::faccessat(AT_FDCWD, name.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
  }
};

class ReadOnlyFileSystem final : public PosixFileSystem {
 public:
  int Open(const std::string& name) override {
    if (!Nameable(name)) return -EINVAL;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return -EISDIR;
    }
    return fd;
  }
  bool Truncate(int) override { return false; }
  bool Append(int, std::string_view) override { return false; }
  bool Remove(const std::string&) override { return false; }
  bool OpensAs(const std::string&, int) override { return false; }
};

}  // namespace

std::unique_ptr<FileSystem> MakePosixFileSystem() { return std::make_unique<PosixFileSystem>(); }
std::unique_ptr<FileSystem> MakeReadOnlyFileSystem() { return std::make_unique<ReadOnlyFileSystem>(); }

std::string ErrorMessage(int code) {
  switch (code) {
    case kErrIntRange: return "integer value out of range of its variable";
    case kErrIntTrailing: return "invalid characters in an integer value";
    case kErrRealForm: return "invalid real number";
    case kErrRealTrailing: return "invalid characters after a real number";
    case kErrRealRange: return "real value outside the single-precision range";
    case kErrRefused: return "the system refused the operation on this file";
    case kErrEndOfFile: return "end of file encountered";
    case kErrCount: return "repeat count less than 1";
    case kErrSecondCount: return "more than one repeat count for a value";
    case kErrForm: return "a text value where a number is expected";
    default: return "input/output error";
  }
}

// A file name as the report shows it: control bytes (C0 and DEL) as \xHH,
// so that a name from a file never drives the terminal; bytes from 0x80 up
// stay as they are (names in the code page of the system that made them).
std::string ShownName(std::string_view name) { return suite::EscapeControls(name, suite::Shown::kBytes); }

std::string ErrorReport(const IoFailure& f) {
  char number[16];
  std::snprintf(number, sizeof number, "F%04d", f.code);
  std::string text = "\r\nrun-time error ";
  text += number;
  text += ": " + f.statement + "(" + ShownName(f.name) + ")\r\n- ";
  text += f.message.empty() ? ErrorMessage(f.code) : f.message;
  text += "\r\n";
  return text;
}

void WriteErrorReport(std::FILE* err, const IoFailure& failure) {
  const std::string report = ErrorReport(failure);
  std::fwrite(report.data(), 1, report.size(), err);
  std::fflush(err);
}

// ---- Console -------------------------------------------------------------

void Console::WriteRecord(std::string_view record) {
  const char control = record.empty() ? ' ' : record.front();
  std::string_view rest = record.empty() ? record : record.substr(1);
  const char* movement;
  switch (control) {
    case '0': movement = first_ ? "\r\n" : "\r\n\r\n"; break;
    case '1': movement = "\r\n\f\b \r"; break;
    case '+': movement = "\r"; break;
    default: movement = first_ ? "" : "\r\n"; break;
  }
  std::fputs(movement, out_);
  std::fwrite(rest.data(), 1, rest.size(), out_);
  first_ = false;
  pending_ = !rest.empty() || (control == '+' && pending_);
}

void Console::WriteRaw(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  if (!text.empty()) {
    first_ = false;
    pending_ = text.back() != '\n';
  }
}

void Console::FinishLine() {
  if (pending_) std::fputs("\r\n", out_);
  pending_ = false;
}

std::optional<std::string> Console::ReadLine(std::size_t limit) {
  Flush();
  std::string line;
  int c;
  bool any = false;
  // One character more than the limit is kept: a CR there may be the line
  // end's; whatever follows it is cut off anyway.
  while ((c = std::fgetc(in_)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() <= limit) line.push_back(static_cast<char>(c));
  }
  if (!any) return std::nullopt;
  if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > limit) line.resize(limit);
  pending_ = false;  // the typed line end moved the terminal on
  return line;
}

void Console::Flush() { std::fflush(out_); }

// ---- Channels ------------------------------------------------------------

Channels::~Channels() {
  FlushAll();
  for (const auto& [name, handle] : kept_) fs_.Close(handle);
}

void Channels::Fail(int code, const char* statement, const std::string& name) {
  throw IoFailure{code, statement, name, ""};
}

const std::string& Channels::NameOf(int unit) const { return files_.at(unit).name; }

std::string Channels::TakeName(int unit, std::string_view field) {
  std::string name(suite::TrimBlanks(field));
  if (!name.empty()) return name;
  if (next_arg_ < args_.size()) {
    std::string_view arg = args_[next_arg_++];
    if (arg.size() > kArgumentLimit) arg = arg.substr(0, kArgumentLimit);
    name = std::string(suite::TrimBlanks(arg));
  } else {
    console_.FinishLine();
  }
  while (name.empty()) {
    console_.WriteRaw("File name missing or blank - please enter file name\r\nUNIT " +
                      std::to_string(unit) + "? ");
    std::optional<std::string> line = console_.ReadLine(kArgumentLimit);
    if (!line) Fail(kErrEndOfFile, "OPEN", "UNIT " + std::to_string(unit));
    name = std::string(suite::TrimBlanks(*line));
  }
  return name;
}

void Channels::CheckNotOpen(std::string_view name_field) {
  const std::string name(suite::TrimBlanks(name_field));
  if (name.empty()) return;
  std::optional<FileSystem::Identity> id = fs_.Identify(name);
  if (!id) return;  // a file that does not exist yet is attached to no channel
  for (auto& [unit, f] : files_) {
    if (fs_.IdentifyHandle(f.handle) == id) {
      throw IoFailure{kErrRefused, "OPEN", name,
                      "the file is already in use on unit " + std::to_string(unit)};
    }
  }
}

std::string Channels::Open(int unit, std::string_view field) {
  Close(unit);
  std::string name = TakeName(unit, field);
  CheckNotOpen(name);
  int handle = -1;
  if (auto kept = kept_.find(name); kept != kept_.end()) {
    // Opening the file kept gives the same file with the same access: the
    // handle serves as the open's.
    const int old = kept->second;
    kept_.erase(kept);
    if (fs_.OpensAs(name, old)) {
      handle = old;
    } else if (!fs_.Close(old)) {
      Fail(kErrRefused, "CLOSE", name);
    }
  }
  if (handle < 0) handle = fs_.Open(name);
  if (handle < 0) {
    throw IoFailure{kErrRefused, "OPEN", name, std::strerror(-handle)};
  }
  OpenFile& f = files_[unit];
  f = OpenFile{};
  f.handle = handle;
  f.name = name;
  return name;
}

Channels::OpenFile& Channels::Get(int unit, const char* statement) {
  auto it = files_.find(unit);
  if (it == files_.end()) Fail(kErrRefused, statement, "UNIT " + std::to_string(unit));
  return it->second;
}

void Channels::FlushFile(OpenFile& f, const char* statement) {
  if (f.pending.empty()) return;
  std::string bytes;
  bytes.swap(f.pending);
  if (!fs_.Append(f.handle, bytes)) Fail(kErrRefused, statement, f.name);
}

void Channels::Load(OpenFile& f) {
  if (f.loaded) return;
  FlushFile(f, "WRITE");
  f.reader = RecordReader(std::make_unique<FileSource>(fs_, f.handle));
  f.loaded = true;
}

void Channels::Close(int unit) {
  auto it = files_.find(unit);
  if (it == files_.end()) return;
  OpenFile& f = it->second;
  FlushFile(f, "WRITE");
  bool ok = fs_.Close(f.handle);
  std::string name = f.name;
  files_.erase(it);
  if (!ok) Fail(kErrRefused, "CLOSE", name);
}

void Channels::CloseToReopen(int unit) {
  auto it = files_.find(unit);
  if (it == files_.end()) return;
  OpenFile& f = it->second;
  FlushFile(f, "WRITE");
  const std::string name = f.name;
  const int handle = f.handle;
  files_.erase(it);
  if (auto kept = kept_.find(name); kept != kept_.end()) {
    // A name kept twice (opened under it on two units): the older goes.
    const int old = kept->second;
    kept->second = handle;
    if (!fs_.Close(old)) Fail(kErrRefused, "CLOSE", name);
  } else {
    kept_.emplace(name, handle);
  }
}

void Channels::CloseAndDelete(int unit) {
  auto it = files_.find(unit);
  if (it == files_.end()) return;
  std::string name = it->second.name;
  it->second.pending.clear();  // the content goes with the file
  fs_.Close(it->second.handle);
  files_.erase(it);
  if (!fs_.Remove(name)) Fail(kErrRefused, "CLOSE", name);
}

void Channels::Rewind(int unit) {
  OpenFile& f = Get(unit, "REWIND");
  FlushFile(f, "WRITE");
  f.writing = false;
  f.loaded = false;
}

void Channels::CloseAll() {
  while (!files_.empty()) Close(files_.begin()->first);
  while (!kept_.empty()) {
    const auto kept = kept_.begin();
    const std::string name = kept->first;
    const int handle = kept->second;
    kept_.erase(kept);
    if (!fs_.Close(handle)) Fail(kErrRefused, "CLOSE", name);
  }
}

void Channels::WritePending() {
  for (auto& [unit, f] : files_) FlushFile(f, "WRITE");
}

void Channels::FlushAll() noexcept {
  for (auto& [unit, f] : files_) {
    if (!f.pending.empty()) {
      fs_.Append(f.handle, f.pending);
      f.pending.clear();
    }
  }
}

Channels::OpenFile& Channels::StartWriting(int unit) {
  OpenFile& f = Get(unit, "WRITE");
  if (!f.writing) {
    // A file written from its start holds exactly the records of this run.
    f.pending.clear();
    if (!fs_.Truncate(f.handle)) Fail(kErrRefused, "WRITE", f.name);
    f.writing = true;
    f.loaded = false;
  }
  return f;
}

void Channels::WriteRecords(int unit, const std::vector<std::string>& records) {
  OpenFile& f = StartWriting(unit);
  for (const auto& r : records) {
    f.pending += r;
    f.pending += "\r\n";
  }
  if (f.pending.size() >= kFlushThreshold) FlushFile(f, "WRITE");
}

void Channels::WriteText(int unit, std::string_view records) {
  OpenFile& f = StartWriting(unit);
  if (f.pending.empty() && records.size() >= kFlushThreshold) {
    // Nothing held back: a large text goes to the system as it is.
    if (!fs_.Append(f.handle, records)) Fail(kErrRefused, "WRITE", f.name);
    return;
  }
  f.pending += records;
  if (f.pending.size() >= kFlushThreshold) FlushFile(f, "WRITE");
}

bool Channels::ScanData(int unit, const std::function<bool(std::string_view)>& take) {
  OpenFile& f = Get(unit, "READ");
  FlushFile(f, "WRITE");
  std::string window(kScanWindow, '\0');
  for (std::uint64_t offset = 0;;) {
    const std::ptrdiff_t got = fs_.Read(f.handle, offset, window.data(), window.size());
    if (got < 0) return false;
    if (got == 0) return true;
    std::string_view data(window.data(), static_cast<std::size_t>(got));
    // A reader's data end at the first Ctrl-Z.
    const std::size_t stop = data.find('\x1a');
    if (!take(data.substr(0, stop))) return true;
    if (stop != std::string_view::npos) return true;
    offset += static_cast<std::uint64_t>(got);
  }
}

bool Channels::Holds(int unit, std::string_view bytes) {
  bool same = true;
  std::size_t at = 0;
  const bool read = ScanData(unit, [&](std::string_view data) {
    same = data.size() <= bytes.size() - at && bytes.compare(at, data.size(), data) == 0;
    at += data.size();
    return same;
  });
  return read && same && at == bytes.size();
}

std::optional<std::string> Channels::Data(int unit, std::size_t limit) {
  std::string data;
  bool fits = true;
  const bool read = ScanData(unit, [&](std::string_view window) {
    fits = window.size() <= limit - data.size();
    if (fits) data.append(window);
    return fits;
  });
  if (!read || !fits) return std::nullopt;
  return data;
}

RecordReader& Channels::Reader(int unit) {
  OpenFile& f = Get(unit, "READ");
  Load(f);
  return f.reader;
}

void Channels::FailRead(int unit, int code) { Fail(code, "READ", Get(unit, "READ").name); }

void Channels::ReadFree(int unit, std::span<const Target> targets) {
  if (int code = Reader(unit).ReadFree(targets); code != kReadOk) FailRead(unit, code);
}

void Channels::ReadText(int unit, std::string& out, std::size_t length) {
  if (int code = Reader(unit).ReadText(out, length); code != kReadOk) FailRead(unit, code);
}

void Channels::ReadRankOrder(int unit, std::span<std::int16_t> out) {
  if (int code = Reader(unit).ReadRankOrder(out); code != kReadOk) FailRead(unit, code);
}

}  // namespace kalvor::io
