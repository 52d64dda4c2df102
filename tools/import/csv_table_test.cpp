#include "tools/import/csv_table.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/reference/csv_reference.h"
#include "tools/common/endless_input_test_support.h"

namespace kalvor::importer {
namespace {

using Fields = std::vector<std::string>;

std::vector<Fields> FieldsOf(const std::vector<CsvRow>& rows) {
  std::vector<Fields> out;
  for (const CsvRow& r : rows) out.push_back(r.fields);
  return out;
}

std::vector<long> LinesOf(const std::vector<CsvRow>& rows) {
  std::vector<long> out;
  for (const CsvRow& r : rows) out.push_back(r.line);
  return out;
}

TEST(ReadCsv, SplitsRowsAndFieldsTheWaySpreadsheetsWriteThem) {
  struct Case {
    const char* what;
    std::string text;
    char delimiter;
    std::vector<Fields> rows;
    std::vector<long> lines;
  };
  const Case cases[] = {
      {"plain, CRLF", "x,y,species\r\n1,2,oak\r\n", ',', {{"x", "y", "species"}, {"1", "2", "oak"}}, {1, 2}},
      {"no final line end", "x,y\n1,2", ',', {{"x", "y"}, {"1", "2"}}, {1, 2}},
      {"blank lines skipped", "x\n\n\n1\n", ',', {{"x"}, {"1"}}, {1, 4}},
      {"quoted delimiter and doubled quote", "a,\"red, \"\"tall\"\" oak\",b\n", ',', {{"a", "red, \"tall\" oak", "b"}}, {1}},
      {"line break inside quotes", "h\n\"two\nlines\",z\nnext\n", ',', {{"h"}, {"two\nlines", "z"}, {"next"}}, {1, 2, 4}},
      {"blanks around unquoted fields", " 1.5 , 2 ,  oak \n", ',', {{"1.5", "2", "oak"}}, {1}},
      {"blanks inside quotes kept", "\" oak \"\n", ',', {{" oak "}}, {1}},
      {"empty fields", ",,\n", ',', {{"", "", ""}}, {1}},
      {"semicolon", "x;y\n1,5;2\n", ';', {{"x", "y"}, {"1,5", "2"}}, {1, 2}},
      {"tab keeps blanks-only trimming", "x\ty\n 1 \t2\n", '\t', {{"x", "y"}, {"1", "2"}}, {1, 2}},
      {"empty field between tabs", "a\t\tb\n", '\t', {{"a", "", "b"}}, {1}},
      {"carriage returns alone", "x,y\r1,2\r\r3,4\r", ',', {{"x", "y"}, {"1", "2"}, {"3", "4"}}, {1, 2, 4}},
      {"byte-order mark", "\xEF\xBB\xBFx,y\n", ',', {{"x", "y"}}, {1}},
  };
  for (const Case& c : cases) {
    const std::vector<CsvRow> rows = ReadCsv(c.text, c.delimiter);
    EXPECT_EQ(FieldsOf(rows), c.rows) << c.what;
    EXPECT_EQ(LinesOf(rows), c.lines) << c.what;
  }
}

TEST(ReadCsv, RefusesMalformedQuotesWithTheirLine) {
  struct Case {
    std::string text;
    long line;
  };
  const Case cases[] = {
      {"x,y\n1,2\n3,\"4\"x\n", 3},                // text after the closing quote
      {"x,y\n1,2\n\n\"open,2\n5,6\n", 4},         // never closed: the row starts on line 4
      {"x,y\n1,\"2\n", 2},
  };
  for (const Case& c : cases) {
    try {
      ReadCsv(c.text, ',');
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text << ": " << e.what();
    }
  }
}

TEST(ReadCsv, RefusesFilesThatAreNoTextTable) {
  struct Case {
    const char* what;
    std::string text;
    std::string says;
  };
  const Case cases[] = {
      {"UTF-16 with its mark", std::string("\xFF\xFEx\0,\0y\0", 8), "UTF-16"},
      {"UTF-16 without a mark", std::string("x\0,\0y\0\n\0", 8), "UTF-16"},
      {"big-endian UTF-16", std::string("\0x\0,\0y\0\n", 8), "UTF-16"},
      {"NUL bytes", std::string("x,y\n1,\0\0\0", 10), "NUL bytes"},
      {"nothing but NUL bytes", std::string(100000, '\0'), "NUL bytes"},
  };
  for (const Case& c : cases) {
    try {
      ReadCsv(c.text, ',');
      ADD_FAILURE() << "accepted: " << c.what;
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(CsvReader, ReadsRowByRowAndRefusesARowBeyondTheLimit) {
  std::istringstream in("x,y\n1,2\n\"" + std::string(2 * kMaxRowBytes, 'a') + "\"\n3,4\n");
  CsvReader reader(in, ',');
  CsvRow row;
  ASSERT_TRUE(reader.Next(row));
  ASSERT_TRUE(reader.Next(row));
  EXPECT_EQ(row.fields, (Fields{"1", "2"}));
  try {
    reader.Next(row);
    FAIL() << "a row of more than a MiB is no row of a table of plants";
  } catch (const InputError& e) {
    EXPECT_EQ(e.line(), 3);
  }
}

// An endless input (/dev/zero, or a file with no line end) is refused after
// a bounded read.
TEST(CsvReader, RefusesAnEndlessInputAfterABoundedRead) {
  struct Case {
    std::string pattern;
    std::size_t bound;
  };
  const Case cases[] = {
      {std::string(1, '\0'), kMaxRowBytes},
      {"x,y,", kMaxRowBytes},
      {"\"quoted\n", kMaxRowBytes},  // a line feed inside a quoted field belongs to its row
      {"\n", kMaxBlankBytes},
      {" \r\n", kMaxBlankBytes},
  };
  for (const Case& c : cases) {
    tools::EndlessStream in(c.pattern);
    CsvReader reader(in, ',');
    CsvRow row;
    EXPECT_THROW(while (reader.Next(row)) {}, InputError);
    EXPECT_LE(in.consumed(), c.bound + 256 * 1024) << c.pattern;
  }
}

// Blank lines between rows count towards no row, however many.
TEST(CsvReader, ManyBlankLinesBetweenRowsAreNoLongRow) {
  std::istringstream in("x,y\n1,2\n" + std::string(2 * kMaxRowBytes, '\n') + "3,4\n");
  CsvReader reader(in, ',');
  CsvRow row;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(reader.Next(row));
  EXPECT_EQ(row.fields, (Fields{"3", "4"}));
  EXPECT_EQ(row.line, static_cast<long>(3 + 2 * kMaxRowBytes));
  EXPECT_FALSE(reader.Next(row));
}

TEST(ReadCsv, RefusesADelimiterThatCannotSeparateFields) {
  EXPECT_THROW(ReadCsv("a", '"'), InputError);
  EXPECT_THROW(ReadCsv("a", ' '), InputError);
}

// The byte parser against the reader on libcsv fed line by line: the same
// rows with the same lines, and the same refusal after the same rows, on
// random texts of the bytes that matter (delimiters, quotes, blanks, every
// line end, NUL, a byte-order mark) and lines longer than a piece.
TEST(CsvReader, GivesTheRowsAndRefusalsOfTheLineByLineReader) {
  std::mt19937_64 random(32);
  const std::string bytes[] = {"a", "7", " ", "\t", ",", ";", "\"", "\"\"", "\r", "\n", "\r\n", std::string(1, '\0'), "\xC3\xA9"};
  const std::size_t weights[] = {30, 10, 8, 4, 8, 4, 8, 3, 3, 8, 4, 1, 2};
  std::discrete_distribution<std::size_t> pick(std::begin(weights), std::end(weights));
  const auto text_of = [&](std::size_t tokens, std::size_t long_run) {
    std::string text = random() % 8 == 0 ? "\xEF\xBB\xBF" : "";
    for (std::size_t t = 0; t < tokens; ++t) {
      text += bytes[pick(random)];
      if (long_run > 0 && random() % 16 == 0) text += std::string(long_run, 'a');
    }
    return text;
  };
  const auto same = [](std::string_view text, char delimiter) {
    const reference::CsvReading want = reference::ReadCsvByLines(text, delimiter);
    reference::CsvReading got;
    try {
      got.rows = ReadCsv(text, delimiter);
    } catch (const InputError& e) {
      got.refused = true, got.line = e.line(), got.message = e.what();
      // The rows handed on before the refusal, as the reference reads them.
      std::istringstream in{std::string(text)};
      CsvReader reader(in, delimiter);
      CsvRow row;
      try {
        while (reader.Next(row)) got.rows.push_back(row);
      } catch (const InputError&) {
      }
    }
    EXPECT_EQ(FieldsOf(got.rows), FieldsOf(want.rows)) << testing::PrintToString(text);
    EXPECT_EQ(LinesOf(got.rows), LinesOf(want.rows)) << testing::PrintToString(text);
    EXPECT_EQ(std::tie(got.refused, got.line, got.message), std::tie(want.refused, want.line, want.message))
        << testing::PrintToString(text);
    return !testing::Test::HasFailure();
  };
  for (int c = 0; c < 20000; ++c) {
    const char delimiter = ",;\t"[c % 3];
    if (!same(text_of(1 + random() % 40, 0), delimiter)) return;
  }
  // Texts whose lines cross the pieces the parser takes, and rows beyond
  // the limit.
  for (int c = 0; c < 40; ++c) {
    if (!same(text_of(40 + random() % 40, 20000 + random() % 60000), ',')) return;
  }
  for (const std::size_t run : {kMaxRowBytes / 2, kMaxRowBytes - 100, kMaxRowBytes + 1}) {
    for (const std::string& open : {std::string("x,\""), std::string("x,y")}) {
      if (!same("h\n" + open + std::string(run, 'a') + "\n\"b\nc\"\n" + open + std::string(run, '\n'), ',')) return;
    }
  }
}

}  // namespace
}  // namespace kalvor::importer
