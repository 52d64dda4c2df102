#include "tools/common/main_guard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

namespace kalvor::tools {
namespace {

struct Guarded {
  int status;
  std::string err;
};

Guarded RunGuarded(const std::function<int()>& body) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* err = open_memstream(&text, &size);
  const int status = GuardedMain("kalvor-plot", err, body);
  std::fclose(err);
  Guarded g{status, std::string(text, size)};
  std::free(text);
  return g;
}

TEST(GuardedMain, GivesEveryFailureAMessageAndItsStatus) {
  struct Case {
    const char* what;
    std::function<int()> body;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"the program's own status", [] { return 2; }, 2, ""},
      {"out of memory", []() -> int { throw std::bad_alloc(); }, kStatusInternalFailure,
       "kalvor-plot: out of memory: the run stopped; files not yet written are as they were\n"},
      {"an exception", []() -> int { throw std::logic_error("stage \x1b[2J out of order"); }, kStatusInternalFailure,
       "kalvor-plot: internal error: stage \\x1b[2J out of order\n"},
      {"anything else", []() -> int { throw 42; }, kStatusInternalFailure,
       "kalvor-plot: internal error: an exception of an unknown kind\n"},
  };
  for (const Case& c : cases) {
    const Guarded g = RunGuarded(c.body);
    EXPECT_EQ(g.status, c.status) << c.what;
    EXPECT_EQ(g.err, c.err) << c.what;
  }
}

}  // namespace
}  // namespace kalvor::tools
