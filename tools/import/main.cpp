// kalvor-import: a spreadsheet table of plants -> a point map for kalvor.
#include <iostream>
#include <string>
#include <vector>

#include "tools/import/import_program.h"

int main(int argc, char** argv) {
  return kalvor::importer::RunImportProgram(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout,
                                            std::cerr);
}
