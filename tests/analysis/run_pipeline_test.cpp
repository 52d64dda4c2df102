// Envelope runs prepare the maps of later passes ahead and use the prepared
// values only when the work files hold exactly the prepared texts, and
// reuse the plants of the data file only while its bytes stay the same.
// Here the file system shows the driver other bytes than it wrote (extra
// records past what is read, or a simulated map with two plants' species
// swapped); the run must fall back to reading the files and give exactly
// the results of the maps read.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"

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

// Keeps what is appended to RANVER.D$$ in each pass (its writing from the
// start), with the species of two plants of different species swapped in
// the second pass's text: the counts per species stay, the map read back is
// another than the one drawn.
class SwappingFileSystem final : public io::FileSystem {
 public:
  explicit SwappingFileSystem(io::FileSystem& real) : real_(&real) {}

  std::vector<std::string> texts;  // RANVER.D$$ as each pass left it

  int Open(const std::string& name) override {
    const int h = real_->Open(name);
    if (h >= 0) names_[h] = name;
    return h;
  }
  std::optional<Identity> Identify(const std::string& name) override { return real_->Identify(name); }
  std::optional<Identity> IdentifyHandle(int h) override { return real_->IdentifyHandle(h); }
  std::ptrdiff_t Read(int h, std::uint64_t offset, char* buffer, std::size_t size) override {
    return real_->Read(h, offset, buffer, size);
  }
  bool Truncate(int h) override {
    if (names_[h] == "RANVER.D$$") texts.emplace_back();
    return real_->Truncate(h);
  }
  bool Append(int h, std::string_view bytes) override {
    if (names_[h] != "RANVER.D$$") return real_->Append(h, bytes);
    std::string text(bytes);
    if (texts.size() == 2) Swap(text);
    texts.back() += text;
    return real_->Append(h, text);
  }
  bool Close(int h) override { return real_->Close(h); }
  bool Remove(const std::string& name) override { return real_->Remove(name); }

 private:
  // The identifiers of the first two plant records of different species
  // (11 columns after the leading blank; the records are written at once).
  static void Swap(std::string& text) {
    std::vector<std::size_t> records;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos && records.size() < 40;
         at = text.find("\r\n", at + 2))
      records.push_back(at + 2);
    for (std::size_t j = 1; j + 1 < records.size(); ++j) {
      const std::string first = text.substr(records[0], 12), other = text.substr(records[j], 12);
      if (first == other) continue;
      text.replace(records[0], 12, other);
      text.replace(records[j], 12, first);
      return;
    }
  }

  io::FileSystem* real_;
  std::map<int, std::string> names_;
};

// The Delta MCI column of a run's summary table, stage by stage.
std::vector<std::string> DeltaColumn(const std::string& graph) {
  std::vector<std::string> deltas;
  std::size_t at = 0;
  for (std::size_t end; (end = graph.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string row = graph.substr(at, end - at);
    if (row.size() != 75) break;  // the summary rows come first
    deltas.push_back(std::string(suite::TrimBlanks(row.substr(61))));
  }
  return deltas;
}

TEST(EnvelopePipeline, TheSimulatedMapReadBackIsTheOneAnalysed) {
  const std::map<std::string, std::string> inputs = {
      {"SAMP.ST$", Crlf({"2 1 -4711 1.5 6 1.5", "1", "pipeline", "map.dat", "rank.dat", "graph.dat", "report.txt"})},
      {"map.dat", Map()}};
  for (int threads : {1, 3}) {
    suite::support::MemoryFileSystem files;
    files.files = inputs;
    SwappingFileSystem swapping(files);
    const RunResult run = RunInProcess(swapping, {}, "", threads);
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_EQ(swapping.texts.size(), 2u);
    ASSERT_NE(swapping.texts[1].find("\r\n"), std::string::npos);
    // Each pass's map as written, analysed on its own (the first radius is
    // a single real, so the second pass starts from the same one).
    std::vector<std::vector<std::string>> deltas;
    for (const std::string& text : swapping.texts) {
      const RunResult single = RunInProcess(
          {{"SAMP.ST$", Crlf({"0 1 7 1.5 6 1.5", "1", "pass", "map.dat", "rank.dat", "graph.dat", "report.txt"})},
           {"map.dat", text}},
          {}, "", threads);
      ASSERT_EQ(single.status, 0) << single.out;
      deltas.push_back(DeltaColumn(single.files.at("graph.dat")));
    }
    ASSERT_EQ(deltas[0].size(), 4u);
    ASSERT_NE(deltas[0], deltas[1]) << "the swap changes the analysis";
    // The envelope rows: stage, radius, the smaller and the larger Delta MCI.
    const std::string& graph = files.files.at("graph.dat");
    std::size_t at = 0;
    for (std::size_t st = 0; st < deltas[0].size(); ++st) {
      const std::size_t end = graph.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      const std::string row = graph.substr(at, end - at);
      at = end + 2;
      const double a = std::stod(deltas[0][st]), b = std::stod(deltas[1][st]);
      EXPECT_EQ(std::stod(row.substr(17, 12)), std::min(a, b)) << row;
      EXPECT_EQ(std::stod(row.substr(29, 12)), std::max(a, b)) << row;
    }
  }
}

}  // namespace
}  // namespace kalvor::testing
