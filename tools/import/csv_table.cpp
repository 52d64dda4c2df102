#include "tools/import/csv_table.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "tools/common/text.h"

namespace kalvor::importer {
namespace {

// What is read ahead to recognise the file: its line ends and its encoding.
constexpr std::size_t kLookAhead = 64 * 1024;
// The parser takes a line at a time, or its next piece of this many bytes
// when it is long: the line numbers, the refusals and the row limit are
// decided piece by piece.
constexpr std::size_t kPiece = 64 * 1024;
// Bytes read from the stream at a time (at least a piece beyond the one
// being parsed, so that a piece always lies whole in the buffer).
constexpr std::size_t kBuffer = 2 * kPiece;

bool AllWhitespace(const char* p, std::size_t n) {
  return std::all_of(p, p + n, [](char b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; });
}

}  // namespace

// The rows are parsed from the bytes in a buffer into rows kept for reuse:
// once the fields of the first rows have grown, reading allocates nothing.
// A piece's rows are handed on only when the whole piece has been parsed, so
// that a refusal in a piece comes before any row of it.
class CsvReader::Parser {
 public:
  Parser(std::istream& in, char delimiter)
      : in_(in), delimiter_(delimiter), tab_is_blank_(delimiter != '\t'), buffer_(kBuffer) {
    if (delimiter == '"' || delimiter == '\n' || delimiter == '\r' || delimiter == ' ') {
      throw InputError(0, "the delimiter cannot be a quote, a blank or a line end");
    }
    rows_.resize(1);
    StartField();
  }

  bool Next(CsvRow& row) {
    if (!started_) Start();
    while (delivered_ == ready_ && !finished_) Feed();
    if (delivered_ == ready_) return false;
    std::swap(row, rows_[delivered_++]);
    return true;
  }

 private:
  enum class State { kRowNotBegun, kFieldNotBegun, kFieldBegun, kQuoteInField };

  bool Blank(char c) const { return c == ' ' || (c == '\t' && tab_is_blank_); }
  static bool LineEnd(char c) { return c == '\n' || c == '\r'; }

  CsvRow& Current() { return rows_[ready_]; }

  void StartField() {
    std::vector<std::string>& fields = Current().fields;
    if (fields.size() <= field_count_) fields.resize(field_count_ + 1);
    field_ = &fields[field_count_];
    field_->clear();
  }

  void SubmitField() {
    if (!quoted_) {
      field_->resize(field_->size() - spaces_);
    } else {
      breaks_in_row_ += std::count(field_->begin(), field_->end(), '\n');
    }
    ++field_count_;
    state_ = State::kFieldNotBegun;
    quoted_ = false;
    spaces_ = 0;
    StartField();
  }

  // The row ends on the line being parsed; every line feed it holds lies
  // inside a quoted field, so it started that many lines earlier.
  void SubmitRow() {
    CsvRow& row = Current();
    row.fields.resize(field_count_);
    row.line = line_ - breaks_in_row_;
    last_row_end_ = line_;
    breaks_in_row_ = 0;
    row_ended_ = true;
    field_count_ = 0;
    state_ = State::kRowNotBegun;
    quoted_ = false;
    spaces_ = 0;
    if (rows_.size() <= ++ready_) rows_.resize(ready_ + 1);
    StartField();
  }

  // Reads ahead to learn the encoding and the line ends.
  void Start() {
    started_ = true;
    end_ = Read(0, kLookAhead);
    const std::string_view start(buffer_.data(), end_);
    if (tools::LooksLikeUtf16(start)) {
      throw InputError(0, "the table is UTF-16 text, not UTF-8: save it again as \"CSV UTF-8\" (or convert it: "
                          "iconv -f UTF-16 -t UTF-8 TABLE > table.csv)");
    }
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (start.starts_with(kByteOrderMark)) at_ = kByteOrderMark.size();
    // Old Macintosh spreadsheets end lines with a carriage return alone.
    carriage_return_lines_ =
        start.find('\n') == std::string_view::npos && start.substr(at_).find('\r') != std::string_view::npos;
    LineEnds(0, end_);
  }

  // Up to `count` bytes of the stream into the buffer at `to`; their number.
  std::size_t Read(std::size_t to, std::size_t count) {
    std::size_t got = 0;
    while (got < count && !at_end_) {
      const std::streamsize n =
          in_.rdbuf()->sgetn(buffer_.data() + to + got, static_cast<std::streamsize>(count - got));
      if (n <= 0) at_end_ = true;
      got += static_cast<std::size_t>(std::max<std::streamsize>(n, 0));
    }
    return got;
  }

  // In a file of carriage returns alone, each is a line feed.
  void LineEnds(std::size_t from, std::size_t to) {
    if (carriage_return_lines_) std::replace(buffer_.begin() + static_cast<std::ptrdiff_t>(from),
                                             buffer_.begin() + static_cast<std::ptrdiff_t>(to), '\r', '\n');
  }

  // At least a piece in the buffer, unless the stream ends first.
  void Fill() {
    if (end_ - at_ >= kPiece || at_end_) return;
    std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
    const std::size_t got = Read(end_, buffer_.size() - end_);
    LineEnds(end_, end_ + got);
    end_ += got;
  }

  // Parses the next line, or its next piece when it is long.
  void Feed() {
    if (delivered_ == ready_ && ready_ > 0) {
      // Every finished row is handed on: the row being read moves first.
      std::swap(rows_[0], rows_[ready_]);
      delivered_ = ready_ = 0;
    }
    Fill();
    const char* const piece = buffer_.data() + at_;
    std::size_t n = std::min(end_ - at_, kPiece);
    if (n == 0) return Finish();
    if (const void* line_feed = std::memchr(piece, '\n', n)) n = static_cast<const char*>(line_feed) - piece + 1;
    if (std::memchr(piece, '\0', n) != nullptr) {
      throw InputError(line_, "the table holds NUL bytes: it is no text table (save it as CSV)");
    }
    const bool blank = AllWhitespace(piece, n);
    if (!blank && first_open_line_ <= last_row_end_) first_open_line_ = line_;
    // Blank lines between rows belong to no row; within a quoted field they do.
    const bool between_rows = blank && first_open_line_ <= last_row_end_;
    blank_bytes_ = between_rows ? blank_bytes_ + n : 0;
    if (blank_bytes_ > kMaxBlankBytes) {
      throw InputError(line_, "more than " + std::to_string(kMaxBlankBytes / 1024 / 1024) +
                                  " MiB of blank lines in a row: is this a table of plants?");
    }
    row_ended_ = false;
    Parse(piece, n);
    at_ += n;
    row_bytes_ = row_ended_ || between_rows ? 0 : row_bytes_ + n;
    if (row_bytes_ > kMaxRowBytes) {
      throw InputError(line_ - breaks_in_row_, "a row longer than " + std::to_string(kMaxRowBytes / 1024 / 1024) +
                                                   " MiB: is this a table of plants?");
    }
    if (piece[n - 1] == '\n') ++line_;
  }

  [[noreturn]] void Malformed() const {
    throw InputError(line_, "malformed quoted field (a quote inside a field must be doubled, "
                            "and nothing may follow the closing quote)");
  }

  // The fields of a piece (RFC 4180, as strict spreadsheet readers take it):
  // blanks before a field are skipped and after an unquoted one dropped; a
  // quote may open a field only, and in a quoted field is doubled or closes
  // it, with only blanks before the delimiter or the line end.
  void Parse(const char* p, std::size_t n) {
    const char* const end = p + n;
    while (p < end) {
      if (state_ == State::kFieldBegun) {
        // The run of bytes that only adds to the field.
        const char* q = p;
        if (quoted_) {
          while (q < end && *q != '"') ++q;
        } else {
          while (q < end && *q != delimiter_ && *q != '"' && !LineEnd(*q) && !Blank(*q)) ++q;
          if (q != p) spaces_ = 0;
        }
        field_->append(p, q);
        p = q;
        if (p == end) break;
      }
      const char c = *p++;
      switch (state_) {
        case State::kRowNotBegun:
        case State::kFieldNotBegun:
          if (Blank(c)) break;
          if (LineEnd(c)) {
            if (state_ == State::kFieldNotBegun) {
              SubmitField();
              SubmitRow();
            }
          } else if (c == delimiter_) {
            SubmitField();
          } else {
            state_ = State::kFieldBegun;
            quoted_ = c == '"';
            if (!quoted_) field_->push_back(c);
          }
          break;
        case State::kFieldBegun:  // at a byte the run stopped at
          if (c == '"') {
            if (!quoted_) Malformed();
            field_->push_back(c);
            state_ = State::kQuoteInField;
          } else if (c == delimiter_) {
            SubmitField();
          } else if (LineEnd(c)) {
            SubmitField();
            SubmitRow();
          } else {  // a blank after an unquoted field's text
            field_->push_back(c);
            ++spaces_;
          }
          break;
        case State::kQuoteInField:  // the quote kept in the field may close it
          if (c == delimiter_ || LineEnd(c)) {
            field_->resize(field_->size() - spaces_ - 1);
            SubmitField();
            if (LineEnd(c)) SubmitRow();
          } else if (Blank(c)) {
            field_->push_back(c);
            ++spaces_;
          } else if (c == '"' && spaces_ == 0) {
            state_ = State::kFieldBegun;  // a doubled quote: the one kept stands for it
          } else {
            Malformed();
          }
          break;
      }
    }
  }

  void Finish() {
    finished_ = true;
    if (state_ == State::kFieldBegun && quoted_) {
      throw InputError(first_open_line_ > last_row_end_ ? first_open_line_ : last_row_end_ + 1,
                       "quoted field not closed before the end of the file");
    }
    if (state_ == State::kRowNotBegun) return;
    if (state_ == State::kQuoteInField) field_->resize(field_->size() - spaces_ - 1);
    SubmitField();
    SubmitRow();
  }

  std::istream& in_;
  const char delimiter_;
  const bool tab_is_blank_;  // with tab as the delimiter only blanks are trimmed
  std::vector<char> buffer_;
  std::size_t at_ = 0, end_ = 0;  // the bytes of the buffer not parsed yet
  bool at_end_ = false;           // of the stream
  bool started_ = false;
  bool finished_ = false;
  bool carriage_return_lines_ = false;

  // rows_[delivered_, ready_) are finished, rows_[ready_] is being read.
  std::vector<CsvRow> rows_;
  std::size_t delivered_ = 0, ready_ = 0;
  std::size_t field_count_ = 0;    // fields finished in the row being read
  std::string* field_ = nullptr;   // the field being read
  State state_ = State::kRowNotBegun;
  bool quoted_ = false;
  std::size_t spaces_ = 0;  // blanks at the end of the field being read

  long line_ = 1;             // line being parsed
  long breaks_in_row_ = 0;    // line feeds inside the quoted fields of the current row
  long last_row_end_ = 0;     // line on which the last complete row ended
  long first_open_line_ = 0;  // first line holding anything after the last complete row
  std::size_t row_bytes_ = 0;
  std::size_t blank_bytes_ = 0;  // blank lines since the last row
  bool row_ended_ = false;
};

CsvReader::CsvReader(std::istream& in, char delimiter) : parser_(std::make_unique<Parser>(in, delimiter)) {}
CsvReader::~CsvReader() = default;

bool CsvReader::Next(CsvRow& row) { return parser_->Next(row); }

std::vector<CsvRow> ReadCsv(std::string_view text, char delimiter) {
  std::istringstream in{std::string(text)};
  CsvReader reader(in, delimiter);
  std::vector<CsvRow> rows;
  CsvRow row;
  while (reader.Next(row)) rows.push_back(std::move(row));
  return rows;
}

}  // namespace kalvor::importer
