// kalvor-import: a spreadsheet table of plants -> a point map for kalvor.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tools/common/main_guard.h"
#include "tools/import/import_program.h"

int main(int argc, char** argv) {
  return kalvor::tools::GuardedMain("kalvor-import", stderr, [&] {
    return kalvor::importer::RunImportProgram(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout,
                                              std::cerr);
  });
}
