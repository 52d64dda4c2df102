// Fuzz target: the parameter file "SAMP.ST$", and the whole run it drives,
// on an in-memory file system that holds a small point map ("map.dat"), its
// rank order ("rank.dat") and a rank order of other data ("other.dat").
//
// Input: a refusal byte (none, or the n-th open, read or append refused), an
// argument count, then the parameter file; after a NUL byte, what is typed
// at the file-name prompt. Runs of more than 3 maps are skipped (their time
// grows with the count, which is the user's choice, not a fault).
//
// Properties: the run never throws; its status is 0, 1 or 2; status 1 comes
// with exactly one run-time error report of the fixed form on the error
// output and no stop text, 0 and 2 with the stop text last on the console
// and nothing on the error output; no file is ever open on two channels;
// after a stop every file is closed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/io/format.h"
#include "analysis/io/reader.h"
#include "tests/analysis/run_fixture.h"
#include "tests/fuzz/byte_source.h"
#include "tests/fuzz/streams.h"
#include "tests/support/point_map_text.h"

namespace kalvor::fuzz {
namespace {

// 40 plants of 3 species on a 10 x 10 rectangle.
std::string SmallMap() {
  return suite::support::PointMapText(0, 10, 0, 10)
      .Add(suite::support::SpreadPlants(40))
      .Decimals(1)
      .EndRecord("0 0 0")
      .Text();
}

// The rank order of a map's text.
std::string RankFile(const std::string& map_text) {
  io::RecordReader reader(map_text);
  float rect[4];
  const io::Target r[] = {&rect[0], &rect[1], &rect[2], &rect[3]};
  reader.ReadFree(r);
  std::vector<std::pair<float, int>> xs;
  for (int i = 1;; ++i) {
    std::int32_t id = 0;
    float x = 0, y = 0;
    const io::Target t[] = {&id, &x, &y};
    if (reader.ReadFree(t) != io::kReadOk || id == 0) break;
    xs.emplace_back(x, i);
  }
  std::stable_sort(xs.begin(), xs.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<io::Value> values;
  for (auto& [x, i] : xs) values.emplace_back(std::int64_t{i});
  std::string text;
  for (const auto& record : io::FormatLayout(io::Layout::Parse("(16I5)"), values)) text += record + "\r\n";
  return text;
}

// The number of maps a parameter file asks for, read the way the run reads
// its first record; 0 when that record does not read.
std::int32_t MapsAskedFor(const std::string& params) {
  std::int32_t ia = 0, iord = 0, init = 0;
  double r = 0;
  float sm = 0, cr = 0;
  const io::Target t[] = {&ia, &iord, &init, &r, &sm, &cr};
  return io::RecordReader(params).ReadFree(t) == io::kReadOk ? ia : 0;
}

// "\r\nrun-time error F<code>: <STATEMENT>(<name>)\r\n- <message>\r\n". The
// name comes from the user and may hold any byte but LF; its control bytes
// are shown as \xhh, so the first line holds none.
void CheckErrorReport(const std::string& err) {
  static const char* const codes[] = {"6100", "6101", "6102", "6103", "6104", "6500",
                                      "6501", "6502", "6503", "6504"};
  static const char* const statements[] = {"READ(", "WRITE(", "OPEN(", "CLOSE(", "REWIND("};
  const std::string head = "\r\nrun-time error F";
  FUZZ_CHECK(err.compare(0, head.size(), head) == 0, err);
  std::size_t at = head.size();
  bool known = false;
  for (const char* c : codes) known |= err.compare(at, 4, c) == 0;
  FUZZ_CHECK(known, err);
  at += 4;
  FUZZ_CHECK(err.compare(at, 2, ": ") == 0, err);
  at += 2;
  std::size_t statement = 0;
  for (const char* st : statements)
    if (err.compare(at, std::strlen(st), st) == 0) statement = std::strlen(st);
  FUZZ_CHECK(statement > 0, err);
  at += statement;
  const std::size_t close = err.find(")\r\n- ", at);
  FUZZ_CHECK(close != std::string::npos, err);
  std::size_t name_bytes = 0;  // of the name as given, an escape counting as one
  for (std::size_t k = at; k < close; ++k) {
    const auto byte = static_cast<unsigned char>(err[k]);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7f, "a control byte in the name: " + err);
    if (err.compare(k, 2, "\\x") == 0 && k + 3 < close) k += 3;
    ++name_bytes;
  }
  FUZZ_CHECK(name_bytes <= 79, err);
  FUZZ_CHECK(err.find('\n', at) == close + 2, "line end inside the first line");
  const std::size_t message = close + 5;
  FUZZ_CHECK(err.size() > message + 2 && err.find('\n', message) == err.size() - 1 &&
                 err[err.size() - 2] == '\r',
             err);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace
}  // namespace kalvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kalvor;
  fuzz::ByteSource in(data, size);
  const std::uint8_t refusal = in.Byte();
  const int arg_count = in.Byte() % 4;
  const std::string params = in.Text(size, '\0');
  const std::string typed = in.Rest();
  if (fuzz::MapsAskedFor(params) > 3) return 0;

  fuzz::MemoryFileSystem fs;
  const std::string map = fuzz::SmallMap();
  fs.files["SAMP.ST$"] = params;
  fs.files["map.dat"] = map;
  fs.files["rank.dat"] = fuzz::RankFile(map);
  fs.files["other.dat"] = "    3    1    2\r\n";
  const int n = 1 + (refusal >> 2);
  switch (refusal & 3) {
    case 1: fs.refuse_open = n; break;
    case 2: fs.refuse_read = n; break;
    case 3: fs.refuse_append = n; break;
    default: break;
  }

  const char* const names[] = {"map.dat", "report.txt", "graph.dat"};
  const std::vector<std::string> args(names, names + arg_count);
  const kalvor::testing::RunResult run = kalvor::testing::RunInProcess(fs, args, typed);

  const int status = run.status;
  const std::string& console = run.out;
  const std::string& errors = run.err;
  FUZZ_CHECK(status >= 0 && status <= 2, std::to_string(status));
  FUZZ_CHECK(fs.shared_file.empty(), "opened twice: " + fs.shared_file);
  if (status == 1) {
    fuzz::CheckErrorReport(errors);
    FUZZ_CHECK(!fuzz::EndsWith(console, "Stop - Program terminated.\r\n"), "stop text after a failure");
  } else {
    FUZZ_CHECK(errors.empty(), errors);
    FUZZ_CHECK(fuzz::EndsWith(console, "Stop - Program terminated.\r\n"), "no stop text");
    FUZZ_CHECK(fs.open_handles() == 0, "a file left open after the stop");
  }
  return 0;
}
