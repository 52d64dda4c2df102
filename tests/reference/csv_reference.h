// The table reader built on libcsv, fed line by line: the plain reading that
// the byte parser of tools/import must agree with, row for row and message
// for message.
#pragma once

#include <string_view>
#include <vector>

#include "tools/import/table_row.h"

namespace kalvor::reference {

// What reading a whole text gives: the rows handed on before the end or
// before the refusal, and the refusal's line and message (empty when none).
struct CsvReading {
  std::vector<importer::CsvRow> rows;
  bool refused = false;
  long line = 0;
  std::string message;
};

CsvReading ReadCsvByLines(std::string_view text, char delimiter);

}  // namespace kalvor::reference
