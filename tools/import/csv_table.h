// Reading a table of plants exported from a spreadsheet (RFC 4180 CSV).
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kalvor::importer {

// A problem in the input that the user must mend, with the line it is on
// (line 0 when it concerns the file as a whole).
class InputError : public std::runtime_error {
 public:
  InputError(long line, const std::string& message) : std::runtime_error(message), line_(line) {}
  long line() const { return line_; }

 private:
  long line_;
};

// One row of the table and the line of the file on which it starts (a quoted
// field may hold line breaks, so a row can span several lines).
struct CsvRow {
  long line = 0;
  std::vector<std::string> fields;
};

// The longest row taken, in bytes (give or take 64 KiB); a longer one is
// refused, so that a file that is no table (or an endless one) is read in
// bounded memory.
inline constexpr std::size_t kMaxRowBytes = std::size_t{1} << 20;
// The most blank lines taken in a row, in bytes: blank lines are no part
// of a row, but an endless run of them is no table.
inline constexpr std::size_t kMaxBlankBytes = std::size_t{64} << 20;

// Splits CSV text into rows, reading it as a stream: fields separated by
// delimiter, optionally in double quotes (a doubled quote inside stands for
// one), rows ended by line feed, carriage return plus line feed, or (in a
// file without line feeds) carriage return alone; blank lines are skipped,
// blanks around an unquoted field are dropped, a leading byte-order mark is
// ignored. A UTF-16 file or one holding NUL bytes is refused as no text
// table. Next() throws InputError on a malformed quoted field, a row
// longer than kMaxRowBytes or more than kMaxBlankBytes of blank lines.
class CsvReader {
 public:
  CsvReader(std::istream& in, char delimiter);
  ~CsvReader();
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // The next row; false at the end of the table.
  bool Next(CsvRow& row);

 private:
  class Parser;
  std::unique_ptr<Parser> parser_;
};

// Every row of a whole text (a convenience for small tables).
std::vector<CsvRow> ReadCsv(std::string_view text, char delimiter);

}  // namespace kalvor::importer
