// Fuzz target: free-form read statements on arbitrary file data.
//
// Properties: every statement ends with success or one of the program's
// error numbers; every statement takes at least one record, so the reads of
// a file end after at most one statement per record plus one; a reader that
// keeps every value as the summary it keeps of very long ones stores the
// same and returns the same codes; and a value
// that the C library reads in full agrees with what the reader stores (the
// same bits for reals, the same number or 6100 for integers).
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/io/reader.h"
#include "tests/fuzz/byte_source.h"

namespace kalvor::fuzz {
namespace {

bool KnownCode(int code) {
  switch (code) {
    case io::kReadOk: case io::kErrIntRange: case io::kErrIntTrailing: case io::kErrRealForm:
    case io::kErrRealTrailing: case io::kErrRealRange: case io::kErrEndOfFile: case io::kErrCount:
    case io::kErrSecondCount: case io::kErrForm:
      return true;
    default:
      return false;
  }
}

// Variables of every kind the program reads into.
struct Slots {
  std::int8_t i8[16] = {};
  std::int16_t i16[16] = {};
  std::int32_t i32[16] = {};
  float f[16] = {};
  double d[16] = {};
};

io::Target MakeTarget(Slots& s, int kind, int k) {
  switch (kind % 5) {
    case 0: return &s.i8[k];
    case 1: return &s.i16[k];
    case 2: return &s.i32[k];
    case 3: return &s.f[k];
    default: return &s.d[k];
  }
}

bool OnlyOf(const std::string& s, const char* allowed) {
  return !s.empty() && s.find_first_not_of(allowed) == std::string::npos;
}

// The first value of a one-value record, checked against the C library.
void CheckAgainstCLibrary(const std::string& token) {
  if (token.empty() || token.size() > 400) return;
  const std::string record = token + "\n";

  if (OnlyOf(token, "0123456789+-") && token.find_first_of("+-", 1) == std::string::npos &&
      token.find_first_of("0123456789") != std::string::npos) {
    errno = 0;
    char* end = nullptr;
    const long long expected = std::strtoll(token.c_str(), &end, 10);
    const bool whole = *end == '\0';
    const bool range = errno == ERANGE;
    std::int32_t got32 = 0;
    std::int8_t got8 = 0;
    const io::Target t32[] = {&got32};
    const io::Target t8[] = {&got8};
    const int code32 = io::RecordReader(record).ReadFree(t32);
    const int code8 = io::RecordReader(record).ReadFree(t8);
    if (whole && !range) {
      const bool fits32 = expected >= INT32_MIN && expected <= INT32_MAX;
      FUZZ_CHECK(code32 == (fits32 ? io::kReadOk : io::kErrIntRange), token);
      if (fits32) FUZZ_CHECK(got32 == expected, token);
      const bool fits8 = expected >= -128 && expected <= 127;
      FUZZ_CHECK(code8 == (fits8 ? io::kReadOk : io::kErrIntRange), token);
      if (fits8) FUZZ_CHECK(got8 == expected, token);
    } else if (whole && range) {
      FUZZ_CHECK(code32 == io::kErrIntRange && code8 == io::kErrIntRange, token);
    }
  }

  // Reals: decimal digits, a point, E or D exponents. The C library knows
  // no D exponent; it stands for E.
  if (OnlyOf(token, "0123456789+-.eEdD")) {
    std::string c_form = token;
    for (char& c : c_form)
      if (c == 'd' || c == 'D') c = 'e';
    float got_f = 0.0f;
    double got_d = 0.0;
    const io::Target tf[] = {&got_f};
    const io::Target td[] = {&got_d};
    const int code_f = io::RecordReader(record).ReadFree(tf);
    const int code_d = io::RecordReader(record).ReadFree(td);

    errno = 0;
    char* end = nullptr;
    const float expected_f = std::strtof(c_form.c_str(), &end);
    if (*end == '\0') {
      // The whole text is a number: the reader takes it, or says it is too large.
      if (std::isinf(expected_f)) {
        FUZZ_CHECK(code_f == io::kErrRealRange, token);
      } else {
        FUZZ_CHECK(code_f == io::kReadOk, token);
        FUZZ_CHECK(std::memcmp(&got_f, &expected_f, sizeof got_f) == 0, token);
      }
    }
    errno = 0;
    const double expected_d = std::strtod(c_form.c_str(), &end);
    if (*end == '\0') {
      if (std::isinf(expected_d)) {
        FUZZ_CHECK(code_d == io::kErrRealRange, token);
      } else {
        FUZZ_CHECK(code_d == io::kReadOk, token);
        FUZZ_CHECK(std::memcmp(&got_d, &expected_d, sizeof got_d) == 0, token);
      }
    }
    // What the reader accepts as a real with an E exponent or none, the C
    // library reads in full as well.
    if (code_d == io::kReadOk && OnlyOf(token, "0123456789+-.eE") &&
        token.find_first_of("+-", 1) == std::string::npos) {
      std::strtod(c_form.c_str(), &end);
      FUZZ_CHECK(*end == '\0', token);
    }
  }
}

}  // namespace
}  // namespace kalvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kalvor;
  fuzz::ByteSource in(data, size);
  fuzz::Slots slots, summarised_slots;
  const int count = static_cast<int>(in.Number(0, 15));
  std::vector<io::Target> targets, summarised_targets;
  for (int k = 0; k < count; ++k) {
    const int kind = in.Byte();
    targets.push_back(fuzz::MakeTarget(slots, kind, k));
    summarised_targets.push_back(fuzz::MakeTarget(summarised_slots, kind, k));
  }
  const std::string text = in.Rest();

  std::size_t records = 0;
  for (char c : text) records += c == '\n' ? 1 : 0;
  io::RecordReader reader(text);
  // A reader that holds every value as the summary kept of long values
  // stores the same in every variable and returns the same codes.
  io::RecordReader summarising(text);
  summarising.SetTextLimit(0);
  std::size_t statements = 0;
  for (;;) {
    const int code = reader.ReadFree(targets);
    FUZZ_CHECK(fuzz::KnownCode(code), std::to_string(code));
    FUZZ_CHECK(summarising.ReadFree(summarised_targets) == code, "summarised values: " + std::to_string(code));
    FUZZ_CHECK(std::memcmp(&slots, &summarised_slots, sizeof slots) == 0, "summarised values stored otherwise");
    if (code == io::kErrEndOfFile) break;
    ++statements;
    FUZZ_CHECK(statements <= records + 1, "a statement took no record");
  }
  // Read again from the start: the same first statement gives the same code.
  reader.Rewind();
  io::RecordReader fresh(text);
  FUZZ_CHECK(reader.ReadFree(targets) == fresh.ReadFree(targets), "rewind");

  // The first value of the text alone, against the C library.
  const std::size_t token_end = text.find_first_of(" \t,/\n\r\x1a");
  fuzz::CheckAgainstCLibrary(text.substr(0, token_end));
  return 0;
}
