#include "tests/reference/csv_reference.h"

#include <csv.h>

#include <algorithm>
#include <deque>
#include <sstream>
#include <string>

#include "tools/common/text.h"
#include "tools/import/csv_table.h"

namespace kalvor::reference {
namespace {

using importer::CsvRow;
using importer::InputError;
using importer::kMaxBlankBytes;
using importer::kMaxRowBytes;

// What is read ahead to recognise the file: its line ends and its encoding.
constexpr std::size_t kLookAhead = 64 * 1024;
// The parser is fed at most this much at a time.
constexpr std::size_t kPiece = 64 * 1024;

int IsBlank(unsigned char c) { return c == ' ' ? 1 : 0; }

class Parser {
 public:
  Parser(std::istream& in, char delimiter) : in_(in) {
    if (delimiter == '"' || delimiter == '\n' || delimiter == '\r' || delimiter == ' ') {
      throw InputError(0, "the delimiter cannot be a quote, a blank or a line end");
    }
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0) throw InputError(0, "out of memory");
    csv_set_delim(&parser_, static_cast<unsigned char>(delimiter));
    // With tab as the delimiter only blanks may be trimmed around a field.
    if (delimiter == '\t') csv_set_space_func(&parser_, IsBlank);
  }
  ~Parser() { csv_free(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  bool Next(CsvRow& row) {
    if (!started_) Start();
    while (rows_.empty() && !finished_) Feed();
    if (rows_.empty()) return false;
    row = std::move(rows_.front());
    rows_.pop_front();
    return true;
  }

 private:
  static void OnField(void* data, std::size_t length, void* self) {
    auto& p = *static_cast<Parser*>(self);
    std::string field(static_cast<const char*>(data), length);
    p.breaks_in_row_ += std::count(field.begin(), field.end(), '\n');
    p.current_.fields.push_back(std::move(field));
  }

  static void OnRowEnd(int, void* self) {
    auto& p = *static_cast<Parser*>(self);
    // The row ends on the line being fed; every line feed it holds lies
    // inside a quoted field, so it started that many lines earlier.
    p.current_.line = p.line_ - p.breaks_in_row_;
    p.last_row_end_ = p.line_;
    p.rows_.push_back(std::move(p.current_));
    p.current_ = CsvRow{};
    p.breaks_in_row_ = 0;
    p.row_ended_ = true;
  }

  // Reads ahead to learn the encoding and the line ends.
  void Start() {
    started_ = true;
    look_ahead_.resize(kLookAhead);
    in_.read(look_ahead_.data(), static_cast<std::streamsize>(look_ahead_.size()));
    look_ahead_.resize(static_cast<std::size_t>(in_.gcount()));
    if (tools::LooksLikeUtf16(look_ahead_)) {
      throw InputError(0, "the table is UTF-16 text, not UTF-8: save it again as \"CSV UTF-8\" (or convert it: "
                          "iconv -f UTF-16 -t UTF-8 TABLE > table.csv)");
    }
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (std::string_view(look_ahead_).starts_with(kByteOrderMark)) look_ahead_.erase(0, kByteOrderMark.size());
    // Old Macintosh spreadsheets end lines with a carriage return alone.
    carriage_return_lines_ = look_ahead_.find('\n') == std::string::npos && look_ahead_.find('\r') != std::string::npos;
  }

  // One byte of the file, or -1 at its end.
  int Get() {
    int c;
    if (look_ahead_at_ < look_ahead_.size()) {
      c = static_cast<unsigned char>(look_ahead_[look_ahead_at_++]);
    } else {
      c = in_.rdbuf()->sbumpc();
      if (c == std::char_traits<char>::eof()) return -1;
    }
    if (c == '\r' && carriage_return_lines_) c = '\n';
    return c;
  }

  // Feeds the next line, or its next piece when it is long.
  void Feed() {
    std::string piece;
    int c = 0;
    while (piece.size() < kPiece && (c = Get()) >= 0) {
      if (c == '\0') throw InputError(line_, "the table holds NUL bytes: it is no text table (save it as CSV)");
      piece.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    if (piece.empty()) {
      Finish();
      return;
    }
    const bool blank =
        std::all_of(piece.begin(), piece.end(), [](char b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; });
    if (!blank && first_open_line_ <= last_row_end_) first_open_line_ = line_;
    // Blank lines between rows belong to no row; within a quoted field they do.
    const bool between_rows = blank && first_open_line_ <= last_row_end_;
    blank_bytes_ = between_rows ? blank_bytes_ + piece.size() : 0;
    if (blank_bytes_ > kMaxBlankBytes) {
      throw InputError(line_, "more than " + std::to_string(kMaxBlankBytes / 1024 / 1024) +
                                  " MiB of blank lines in a row: is this a table of plants?");
    }
    row_ended_ = false;
    if (csv_parse(&parser_, piece.data(), piece.size(), OnField, OnRowEnd, this) != piece.size()) {
      const int error = csv_error(&parser_);
      throw InputError(line_, error == CSV_EPARSE ? "malformed quoted field (a quote inside a field must be doubled, "
                                                    "and nothing may follow the closing quote)"
                                                  : csv_strerror(error));
    }
    row_bytes_ = row_ended_ || between_rows ? 0 : row_bytes_ + piece.size();
    if (row_bytes_ > kMaxRowBytes) {
      throw InputError(line_ - breaks_in_row_, "a row longer than " + std::to_string(kMaxRowBytes / 1024 / 1024) +
                                                   " MiB: is this a table of plants?");
    }
    if (piece.back() == '\n') ++line_;
  }

  void Finish() {
    finished_ = true;
    if (csv_fini(&parser_, OnField, OnRowEnd, this) != 0 || csv_error(&parser_) == CSV_EPARSE) {
      throw InputError(first_open_line_ > last_row_end_ ? first_open_line_ : last_row_end_ + 1,
                       "quoted field not closed before the end of the file");
    }
  }

  std::istream& in_;
  csv_parser parser_{};
  bool started_ = false;
  bool finished_ = false;
  bool carriage_return_lines_ = false;
  std::string look_ahead_;
  std::size_t look_ahead_at_ = 0;
  std::deque<CsvRow> rows_;
  CsvRow current_;
  long line_ = 1;             // line being fed to the parser
  long breaks_in_row_ = 0;    // line feeds inside the quoted fields of the current row
  long last_row_end_ = 0;     // line on which the last complete row ended
  long first_open_line_ = 0;  // first line holding anything after the last complete row
  std::size_t row_bytes_ = 0;
  std::size_t blank_bytes_ = 0;  // blank lines since the last row
  bool row_ended_ = false;
};

}  // namespace

CsvReading ReadCsvByLines(std::string_view text, char delimiter) {
  std::istringstream in{std::string(text)};
  CsvReading reading;
  try {
    Parser parser(in, delimiter);
    CsvRow row;
    while (parser.Next(row)) reading.rows.push_back(row);
  } catch (const InputError& e) {
    reading.refused = true;
    reading.line = e.line();
    reading.message = e.what();
  }
  return reading;
}

}  // namespace kalvor::reference
