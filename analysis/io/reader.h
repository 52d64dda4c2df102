// Reading rules for text records: free-form statements, text fields (A and
// 20A4) and the (16I5) rank-order layout.
//
// A RecordReader walks the records of one file's data. Every read statement
// starts at the beginning of the next record and skips the rest of its last
// record when it ends. The data end at the end of the file or at its first
// byte 26 (Ctrl-Z). Failures are returned as the run-time error numbers
// of the program (6501 end of file, 6100 ... 6504); 0 means success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kalvor::io {

// Error numbers of the run-time error report.
enum ReadError : int {
  kReadOk = 0,
  kErrIntRange = 6100,      // integer outside the range of its variable
  kErrIntTrailing = 6101,   // characters left over after an integer
  kErrRealForm = 6102,      // no valid real at the start of the value
  kErrRealTrailing = 6103,  // valid real followed by a bad/incomplete exponent or junk
  kErrRealRange = 6104,     // overflow of the single range
  kErrRefused = 6500,       // the system refused the read
  kErrEndOfFile = 6501,
  kErrCount = 6502,         // repeat count below 1
  kErrSecondCount = 6503,   // a second repeat count before the value
  kErrForm = 6504,          // a quoted text where a number is expected
};

// Where a free-form value goes. Null values and a slash leave the variable
// as it was.
using Target = std::variant<std::int8_t*, std::int16_t*, std::int32_t*, float*, double*>;

// Where a reader takes the bytes of a file from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to `size` bytes of the data from byte `offset` on into
  // `buffer`: returns how many (0 at the end of the data), or -1 when the
  // system refuses the read.
  virtual std::ptrdiff_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) = 0;
};

// The value that a free-form read of `text` gives a single real, for a
// text in the fixed form of a free-form write: an optional minus, one to
// seven digits, a point and six decimals ("-12.345680"). False for any
// other text.
bool ReadFixedFreeFormReal(std::string_view text, float& value);

namespace detail {
class FreeValue;
}

// Reads a file as a stream: it holds a window of the data and, of a record,
// only what a read statement keeps (a text field's characters, the rank
// order's 80 columns, a free-form value up to what any variable can take
// of it), so its memory does not grow with the length of a record or of the
// file. A record that is never ended is read until the data end.
class RecordReader {
 public:
  RecordReader();
  // The data of a whole file, held in memory.
  explicit RecordReader(std::string data);
  // The data of `source`, read a window at a time.
  explicit RecordReader(std::unique_ptr<ByteSource> source);
  // A reader of a file whose read the system refuses: every read fails
  // with kErrRefused.
  static RecordReader Refused();
  RecordReader(RecordReader&&) noexcept;
  RecordReader& operator=(RecordReader&&) noexcept;
  ~RecordReader();

  // The next read starts again at the first record.
  void Rewind();

  // One free-form read statement filling `targets` in order.
  int ReadFree(std::span<const Target> targets);

  // (A) with a text of `length` characters (also (20A4): length 80): the
  // next record, cut or blank-padded to `length`.
  int ReadText(std::string& out, std::size_t length);

  // (16I5): `out.size()` integers, 16 per record, 5 columns each.
  int ReadRankOrder(std::span<std::int16_t> out);

  // Free-form values of more than `characters` characters are held as a
  // summary of what their conversions need instead of their text; they are
  // converted exactly the same. The default keeps any value of a sensible
  // file as text.
  void SetTextLimit(std::size_t characters);

 private:
  static constexpr int kEndOfRecord = -1;
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  void Refill(std::size_t n);
  void Ensure(std::size_t n);
  int PeekChar();
  void EndRecord();
  int Next();
  bool BeginRecord();
  void SkipRecord();
  bool ReadRecordPrefix(std::string& out, std::size_t limit);
  int StoreValueAt(std::span<const Target> targets, std::size_t& filled);
  int StoreText(std::string_view value, std::span<const Target> targets, std::size_t& filled);
  int StoreStreamed(std::span<const Target> targets, std::size_t& filled);
  int Failure() const { return refused_ ? kErrRefused : kErrEndOfFile; }

  std::string owned_;                    // the data of a reader made from a string
  std::unique_ptr<ByteSource> source_;   // else the source of the data
  std::unique_ptr<char[]> buffer_;       // the window into the source's data
  const char* window_ = nullptr;
  std::size_t window_size_ = 0;
  std::size_t at_ = 0;                   // next byte in the window
  std::uint64_t window_offset_ = 0;      // offset of the window in the data
  bool end_ = false;                     // no data after the window
  bool refused_ = false;                 // the system refused a read since the last rewind
  bool in_record_ = false;               // a record is begun and its line end not yet read
  std::size_t record_end_ = kUnknown;    // where it ends in the window, when it is held whole
  std::size_t line_end_ = 0;             // the length of its line end (0 where the data end)
  std::unique_ptr<detail::FreeValue> value_;  // the free-form value being read
  std::size_t text_limit_;               // longest free-form value kept as text
  std::string record_;                   // the kept part of a record
};

}  // namespace kalvor::io
