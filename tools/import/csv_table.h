// Reading a table of plants exported from a spreadsheet (RFC 4180 CSV).
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/import/table_row.h"

namespace kalvor::importer {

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
