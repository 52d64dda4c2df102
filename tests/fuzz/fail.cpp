#include "tests/fuzz/byte_source.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kalvor::fuzz {

void Fail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace kalvor::fuzz
