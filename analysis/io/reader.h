// Reading rules for text records: free-form statements, text fields (A and
// 20A4) and the (16I5) rank-order layout.
//
// A RecordReader walks the records of one file's data. Every read statement
// starts at the beginning of the next record and skips the rest of its last
// record when it ends. Failures are returned as the run-time error numbers
// of the program (6501 end of file, 6100 ... 6504); 0 means success.
#pragma once

#include <cstddef>
#include <cstdint>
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
  kErrRefused = 6500,       // the system refused the read (set by channels)
  kErrEndOfFile = 6501,
  kErrCount = 6502,         // repeat count below 1
  kErrSecondCount = 6503,   // a second repeat count before the value
  kErrForm = 6504,          // a quoted text where a number is expected
};

// Where a free-form value goes. Null values and a slash leave the variable
// as it was.
using Target = std::variant<std::int8_t*, std::int16_t*, std::int32_t*, float*, double*>;

class RecordReader {
 public:
  RecordReader() = default;
  // `data` is the whole content of the file; it ends at the first byte 26.
  explicit RecordReader(std::string data);
  // A reader of a file whose read the system refused: every read fails
  // with kErrRefused.
  static RecordReader Refused();

  // The next read starts again at the first record.
  void Rewind();

  // The data read from, up to the first byte 26.
  std::string_view data() const { return data_; }

  // One free-form read statement filling `targets` in order.
  int ReadFree(std::span<const Target> targets);

  // (A) with a text of `length` characters (also (20A4): length 80): the
  // next record, cut or blank-padded to `length`.
  int ReadText(std::string& out, std::size_t length);

  // (16I5): `out.size()` integers, 16 per record, 5 columns each.
  int ReadRankOrder(std::span<std::int16_t> out);

 private:
  bool NextRecord(std::string_view& record);  // false at end of data
  std::string data_;
  std::size_t pos_ = 0;  // offset of the next record
  bool refused_ = false;
};

}  // namespace kalvor::io
