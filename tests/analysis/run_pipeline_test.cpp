// Envelope runs prepare the maps of later passes ahead and use the prepared
// values only when the work files hold exactly the prepared texts, and
// reuse the plants of the data file only while its bytes stay the same.
// Here the file system shows the driver other bytes than it wrote (extra
// records past what is read); the run must fall back to reading the files
// and give exactly the same results.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/analysis/run_fixture.h"
#include "tests/support/memory_file_system.h"

namespace kalvor::testing {
namespace {

// Forwards to another file system; from the `from`-th reading of the named
// file on (a reading starts at its first byte and goes on in order), it
// shows `extra` after its own bytes.
class AppendingFileSystem final : public io::FileSystem {
 public:
  AppendingFileSystem(io::FileSystem& real, std::string name, int from, std::string extra)
      : real_(&real), name_(std::move(name)), from_(from), extra_(std::move(extra)) {}

  int Open(const std::string& name) override {
    int h = real_->Open(name);
    if (h >= 0) names_[h] = name;
    return h;
  }
  std::optional<Identity> Identify(const std::string& name) override { return real_->Identify(name); }
  std::optional<Identity> IdentifyHandle(int h) override { return real_->IdentifyHandle(h); }
  std::ptrdiff_t Read(int h, std::uint64_t offset, char* buffer, std::size_t size) override {
    if (names_[h] != name_) return real_->Read(h, offset, buffer, size);
    if (offset == 0) {
      ++reads_;
      real_end_ = 0;
    }
    if (offset < real_end_ || reads_ < from_) return real_->Read(h, offset, buffer, size);
    if (offset == real_end_) {
      const std::ptrdiff_t got = real_->Read(h, offset, buffer, size);
      if (got != 0) {
        if (got > 0) real_end_ += static_cast<std::uint64_t>(got);
        return got;
      }
    }
    // Past the file's own bytes.
    const std::uint64_t at = offset - real_end_;
    if (at >= extra_.size()) return 0;
    return static_cast<std::ptrdiff_t>(extra_.copy(buffer, size, at));
  }
  bool Truncate(int h) override { return real_->Truncate(h); }
  bool Append(int h, std::string_view bytes) override { return real_->Append(h, bytes); }
  bool Close(int h) override { return real_->Close(h); }
  bool Remove(const std::string& name) override { return real_->Remove(name); }

 private:
  io::FileSystem* real_;
  std::string name_;
  int from_;
  std::string extra_;
  int reads_ = 0;
  std::uint64_t real_end_ = 0;  // the file's own bytes read so far in this reading
  std::map<int, std::string> names_;
};

std::string Map() {
  suite::support::PointMapText map(0, 40, 0, 30);
  for (int i = 0; i < 120; ++i) map.Add((i % 4) + 1, (i * 37 % 397) / 10.0, (i * 53 % 293) / 10.0);
  return map.Text();
}

TEST(EnvelopePipeline, OtherBytesThanWrittenGiveTheResultsOfReadingTheFiles) {
  const std::map<std::string, std::string> inputs = {
      {"SAMP.ST$", Crlf({"4 1 -4711 1.5 6 1.5", "1", "pipeline", "map.dat", "rank.dat", "graph.dat", "report.txt"})},
      {"map.dat", Map()}};
  struct Case {
    std::string name;
    int from;
    std::string extra;
  };
  const Case cases[] = {
      {"RANVER.D$$", 1, "           1     1.000000     2.000000\r\n"},
      {"RANVER.S$$", 2, "    1    2    3\r\n"},
      // After the end record: ignored, but the bytes differ from the second
      // pass on (the first pass reads the map and then its bytes).
      {"map.dat", 3, "2 5 5\r\n"},
  };
  for (int threads : {1, 3}) {
    const RunResult plain = RunInProcess(inputs, {}, "", threads);
    ASSERT_EQ(plain.status, 0) << plain.out;
    for (const Case& c : cases) {
      suite::support::MemoryFileSystem files;
      files.files = inputs;
      AppendingFileSystem shown_files(files, c.name, c.from, c.extra);
      RunResult shown = RunInProcess(shown_files, {}, "", threads);
      shown.files = files.files;
      EXPECT_EQ(shown.status, plain.status) << c.name << " threads " << threads;
      EXPECT_EQ(shown.out, plain.out) << c.name << " threads " << threads;
      EXPECT_EQ(shown.files, plain.files) << c.name << " threads " << threads;
    }
  }
}

}  // namespace
}  // namespace kalvor::testing
