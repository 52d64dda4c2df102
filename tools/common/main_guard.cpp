/*
 * Calls the program's body and turns an exception that leaves it into one line on err and a fixed
 * status.
 */
#include "tools/common/main_guard.h"

#include <exception>
#include <new>
#include <string>

#include "tools/common/text.h"

namespace kalvor::tools {
namespace {

// Writes the parts one by one instead of joining them, so no string is needed when memory has run
// out.
void Say(std::FILE* err, const char* program, const char* what, const char* detail) noexcept {
  std::fputs(program, err);
  std::fputs(what, err);
  std::fputs(detail, err);
  std::fputs("\n", err);
  std::fflush(err);
}

}  // namespace

int GuardedMain(const char* program, std::FILE* err, const std::function<int()>& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    Say(err, program, ": out of memory: ", "the run stopped; files not yet written are as they were");
  } catch (const std::exception& e) {
    // Escaping builds a string and may itself throw; uncaught, that would end the program through
    // noexcept, so a fixed text stands in.
    try {
      const std::string shown = EscapeControls(e.what());
      Say(err, program, ": internal error: ", shown.c_str());
    } catch (...) {
      Say(err, program, ": internal error: ", "(its description could not be shown)");
    }
  } catch (...) {
    Say(err, program, ": internal error: ", "an exception of an unknown kind");
  }
  return kStatusInternalFailure;
}

}  // namespace kalvor::tools
