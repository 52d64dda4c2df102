// A row of a table of plants as the readers hand it on, and the error that
// names a row (or the file) the user must mend. No parsing here: the
// importer builds maps from rows however they were read (a CSV file, or the
// columns of an R data frame).
#pragma once

#include <stdexcept>
#include <string>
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

}  // namespace kalvor::importer
