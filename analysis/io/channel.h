// Channels: numbered connections to the console and to files, with the
// file-name fallback, the stop and the run-time error report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/io/reader.h"

namespace kalvor::io {

// An input/output failure without an error branch: ends the run with the
// run-time error report and exit status 1.
struct IoFailure {
  int code = 0;               // 6500, 6501, 6100 ...
  std::string statement;      // "READ", "WRITE", "OPEN", "CLOSE", "REWIND"
  std::string name;           // file name of the channel, or "UNIT n"
  std::string message;        // free text
};

// The files of this system, behind a small interface so tests can refuse an
// open, a read or a write on demand.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  struct Identity {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const Identity&) const = default;
  };
  // Opens for reading and writing, else reading only, else writing only,
  // creating the file when absent. Returns a handle >= 0 or -errno.
  virtual int Open(const std::string& name) = 0;
  // Identity of an existing file; nullopt when it does not exist.
  virtual std::optional<Identity> Identify(const std::string& name) = 0;
  virtual std::optional<Identity> IdentifyHandle(int handle) = 0;
  // Up to `size` bytes from byte `offset` on into `buffer`: how many (0 at
  // the end of the file), or -1 when the system refuses the read.
  virtual std::ptrdiff_t Read(int handle, std::uint64_t offset, char* buffer, std::size_t size) = 0;
  // Replaces the content from the start (truncating) or appends; false when refused.
  virtual bool Truncate(int handle) = 0;
  virtual bool Append(int handle, std::string_view bytes) = 0;
  virtual bool Close(int handle) = 0;
  virtual bool Remove(const std::string& name) = 0;
  // Whether `handle`, from an Open of `name` that gave reading and writing,
  // is what opening `name` now would give: the same file, open to reading
  // and writing. The default knows of no such handle.
  virtual bool OpensAs(const std::string& /*name*/, int /*handle*/) { return false; }
};

// The real file system of the current directory.
std::unique_ptr<FileSystem> MakePosixFileSystem();
// The real file system for a program that only reads: an open takes an
// existing file for reading only (a folder is refused with EISDIR) and
// never creates one; every write and removal is refused.
std::unique_ptr<FileSystem> MakeReadOnlyFileSystem();

// The data of an open file for a reader.
class FileSource final : public ByteSource {
 public:
  FileSource(FileSystem& fs, int handle) : fs_(fs), handle_(handle) {}
  std::ptrdiff_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    return fs_.Read(handle_, offset, buffer, size);
  }

 private:
  FileSystem& fs_;
  int handle_;
};

// The console: records with line control on standard output, the prompt on
// standard input.
class Console {
 public:
  Console(std::FILE* out, std::FILE* in) : out_(out), in_(in) {}
  // One record; its first character selects the line movement.
  void WriteRecord(std::string_view record);
  void WriteRecords(const std::vector<std::string>& records) {
    for (const auto& r : records) WriteRecord(r);
  }
  // Raw text of the file-name prompt (no line control).
  void WriteRaw(std::string_view text);
  // Completes the pending console line, if any.
  void FinishLine();
  // One line of input: the first `limit` characters before LF or CR LF;
  // nullopt at end of input. Reading completes the pending line.
  std::optional<std::string> ReadLine(std::size_t limit);
  void Flush();
  bool pending() const { return pending_; }

 private:
  std::FILE* out_;
  std::FILE* in_;
  bool first_ = true;
  bool pending_ = false;
};

// Channel numbers of the program.
enum Unit : int {
  kUnitMap = 1,
  kUnitRank = 4,
  kUnitGraph = 7,
  kUnitReport = 8,
  kUnitParams = 9,
  kUnitSimMap = 10,
};

class Channels {
 public:
  Channels(FileSystem& fs, Console& console, std::vector<std::string> args)
      : fs_(fs), console_(console), args_(std::move(args)) {}
  ~Channels();

  Console& console() { return console_; }

  // Opens `name` (trimmed; when empty, the next command-line argument, else
  // the console prompt) on `unit`. Returns the name opened.
  std::string Open(int unit, std::string_view name);
  // Throws the OPEN failure for `name` when it names a file already
  // attached to an open channel.
  void CheckNotOpen(std::string_view name);
  bool IsOpen(int unit) const { return files_.count(unit) != 0; }
  const std::string& NameOf(int unit) const;

  void Close(int unit);             // closing a closed channel does nothing
  // Closes `unit` as Close does, keeping its file at hand: the next Open of
  // that name takes it again when opening would give the same file with the
  // same access (a work file closed and opened in every pass), else closes
  // it for good. CloseAll closes a file kept and not opened again.
  void CloseToReopen(int unit);
  void CloseAndDelete(int unit);
  void Rewind(int unit);
  void CloseAll();                  // end of the run: everything stays on disk
  // Hands every record still held back to the system; a refusal is the
  // WRITE failure of that file. The run calls it before the stop text, so a
  // full disk is reported as a failure and never after "Stop".
  void WritePending();
  void FlushAll() noexcept;         // before the error report

  // Writes: records of one statement.
  void WriteRecords(int unit, const std::vector<std::string>& records);
  // Records already formatted, each with its CR LF.
  void WriteText(int unit, std::string_view records);

  // Whether the data of the unit's file (up to a first Ctrl-Z, as a reader
  // sees them) are exactly `bytes`; false too when the system refuses the
  // read. Compared a window at a time.
  bool Holds(int unit, std::string_view bytes);
  // The data of the unit's file when they are at most `limit` bytes;
  // nullopt when they are longer or the system refuses the read.
  std::optional<std::string> Data(int unit, std::size_t limit);

  // Reads; a failure throws IoFailure naming the channel's file.
  void ReadFree(int unit, std::span<const Target> targets);
  void ReadText(int unit, std::string& out, std::size_t length);
  void ReadRankOrder(int unit, std::span<std::int16_t> out);
  // The reader of the unit's file, at the record the next read starts
  // from, for reads with an error branch of their own (the point map's
  // list of plants). A read the system refuses fails with kErrRefused.
  RecordReader& Reader(int unit);
  // Throws the READ failure `code` of the unit's file.
  [[noreturn]] void FailRead(int unit, int code);

 private:
  struct OpenFile {
    int handle = -1;
    std::string name;
    bool writing = false;     // written since open or rewind
    bool loaded = false;      // the reader is set up on the file
    std::string pending;      // records not yet handed to the system
    RecordReader reader;
  };
  OpenFile& Get(int unit, const char* statement);
  OpenFile& StartWriting(int unit);
  void FlushFile(OpenFile& f, const char* statement);
  void Load(OpenFile& f);
  // Calls `take` with the file's data a window at a time, until it returns
  // false or the data end; false when the system refuses a read.
  bool ScanData(int unit, const std::function<bool(std::string_view)>& take);
  std::string TakeName(int unit, std::string_view name);
  [[noreturn]] void Fail(int code, const char* statement, const std::string& name);

  FileSystem& fs_;
  Console& console_;
  std::vector<std::string> args_;
  std::size_t next_arg_ = 0;
  std::map<int, OpenFile> files_;
  std::map<std::string, int> kept_;  // closed to be reopened: name, handle
};

// Text of the run-time error report on standard error: CR LF, the first
// line "run-time error F<code>: <STATEMENT>(<name>)", CR LF, "- " and the
// message, CR LF. Control bytes of the name (C0 and DEL) are shown as \xHH.
std::string ErrorReport(const IoFailure& failure);
// Writes that report to `err`.
void WriteErrorReport(std::FILE* err, const IoFailure& failure);

// Message text of an error number.
std::string ErrorMessage(int code);

}  // namespace kalvor::io
