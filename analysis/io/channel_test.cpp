#include "analysis/io/channel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace kalvor::io {
namespace {

std::string Drain(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  int c;
  while ((c = std::fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
  return s;
}

struct ConsoleCase {
  std::vector<std::string> records;
  std::string bytes;
};

TEST(Console, LineControlOfEachRecord) {
  const ConsoleCase cases[] = {
      {{" first", " second"}, "first\r\nsecond"},
      {{"0first", "0second"}, "\r\nfirst\r\n\r\nsecond"},
      {{"1page"}, "\r\n\f\b \rpage"},
      {{" line", "+over"}, "line\rover"},
      {{"", " a", ""}, "\r\na\r\n"},    // an empty record is a movement only
      {{"xnot shown first char"}, "not shown first char"},
  };
  for (const auto& c : cases) {
    std::FILE* out = std::tmpfile();
    Console console(out, nullptr);
    for (const auto& r : c.records) console.WriteRecord(r);
    EXPECT_EQ(Drain(out), c.bytes);
    std::fclose(out);
  }
}

TEST(Console, FinishLineOnlyWhenSomethingIsPending) {
  std::FILE* out = std::tmpfile();
  Console console(out, nullptr);
  console.WriteRecord(" text");
  EXPECT_TRUE(console.pending());
  console.FinishLine();
  console.FinishLine();
  console.WriteRecord("");
  EXPECT_FALSE(console.pending());
  console.FinishLine();
  EXPECT_EQ(Drain(out), "text\r\n\r\n");
  std::fclose(out);
}

// A file system held in memory that can refuse what a test asks it to.
class FakeFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  bool refuse_open = false, refuse_read = false, refuse_write = false;

  int Open(const std::string& name) override {
    if (refuse_open) return -13;
    files.try_emplace(name);
    handles_.push_back(name);
    return static_cast<int>(handles_.size()) - 1;
  }
  std::optional<Identity> Identify(const std::string& name) override {
    if (!files.count(name)) return std::nullopt;
    return Identity{1, std::hash<std::string>{}(name)};
  }
  std::optional<Identity> IdentifyHandle(int h) override { return Identify(handles_[h]); }
  std::ptrdiff_t Read(int h, std::uint64_t offset, char* buffer, std::size_t size) override {
    if (refuse_read) return -1;
    const std::string& data = files[handles_[h]];
    if (offset >= data.size()) return 0;
    return static_cast<std::ptrdiff_t>(data.copy(buffer, size, offset));
  }
  bool Truncate(int h) override {
    if (refuse_write) return false;
    files[handles_[h]].clear();
    return true;
  }
  bool Append(int h, std::string_view bytes) override {
    if (refuse_write) return false;
    files[handles_[h]] += bytes;
    return true;
  }
  bool Close(int) override {
    ++closes;
    return true;
  }
  bool Remove(const std::string& name) override { return files.erase(name) == 1; }
  bool OpensAs(const std::string& name, int h) override { return same_file && handles_[h] == name; }

  int opens() const { return static_cast<int>(handles_.size()); }
  int closes = 0;
  bool same_file = false;  // what OpensAs says of a handle of the name

 private:
  std::vector<std::string> handles_;
};

struct Rig {
  FakeFileSystem fs;
  std::FILE* out = std::tmpfile();
  std::FILE* in = std::tmpfile();
  Console console{out, in};
  Channels ch;
  explicit Rig(std::vector<std::string> args = {}, const std::string& typed = "")
      : ch(fs, console, std::move(args)) {
    std::fputs(typed.c_str(), in);
    std::rewind(in);
  }
  ~Rig() {
    std::fclose(out);
    std::fclose(in);
  }
};

IoFailure Failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const IoFailure& e) {
    return e;
  }
  ADD_FAILURE() << "no failure";
  return {};
}

TEST(Channels, WrittenFileHoldsExactlyTheRecordsOfThisRun) {
  Rig rig;
  rig.fs.files["rank.dat"] = "a much longer stale content\r\nsecond line\r\n";
  rig.ch.Open(kUnitRank, "  rank.dat   ");
  rig.ch.WriteRecords(kUnitRank, {"    1    2", ""});
  rig.ch.Rewind(kUnitRank);
  std::int16_t idx[2] = {};
  rig.ch.ReadRankOrder(kUnitRank, idx);
  EXPECT_EQ(idx[0], 1);
  EXPECT_EQ(idx[1], 2);
  rig.ch.CloseAll();
  EXPECT_EQ(rig.fs.files["rank.dat"], "    1    2\r\n\r\n");
}

TEST(Channels, OpenedButNeverWrittenKeepsItsContentAndAbsentFilesAreCreated) {
  Rig rig;
  rig.fs.files["TEMP.ST%"] = "stale";
  rig.ch.Open(kUnitRank, "TEMP.ST%");
  rig.ch.Open(kUnitMap, "new.dat");
  rig.ch.CloseAll();
  EXPECT_EQ(rig.fs.files["TEMP.ST%"], "stale");
  EXPECT_EQ(rig.fs.files.count("new.dat"), 1u);
}

TEST(Channels, RefusalsEndTheRunWithError6500NamingTheStatement) {
  {
    Rig rig;
    rig.fs.refuse_open = true;
    IoFailure f = Failure([&] { rig.ch.Open(kUnitReport, "report.txt"); });
    EXPECT_EQ(f.code, 6500);
    EXPECT_EQ(f.statement, "OPEN");
    EXPECT_EQ(f.name, "report.txt");
  }
  {
    Rig rig;
    rig.ch.Open(kUnitReport, "report.txt");
    rig.fs.refuse_write = true;
    IoFailure f = Failure([&] { rig.ch.WriteRecords(kUnitReport, {"x"}); });
    EXPECT_EQ(f.statement, "WRITE");
    EXPECT_EQ(f.code, 6500);
  }
  {
    Rig rig;
    rig.ch.Open(kUnitParams, "SAMP.ST$");
    rig.fs.refuse_read = true;
    std::int32_t v = 0;
    const Target t[] = {&v};
    IoFailure f = Failure([&] { rig.ch.ReadFree(kUnitParams, t); });
    EXPECT_EQ(f.statement, "READ");
    EXPECT_EQ(f.name, "SAMP.ST$");
    EXPECT_EQ(f.code, 6500);
  }
}

TEST(Channels, OneFileOnOneChannelAtATime) {
  Rig rig;
  rig.ch.Open(kUnitMap, "map.dat");
  IoFailure f = Failure([&] { rig.ch.Open(kUnitReport, " map.dat"); });
  EXPECT_EQ(f.code, 6500);
  EXPECT_EQ(f.statement, "OPEN");
  EXPECT_EQ(f.name, "map.dat");
  rig.ch.Close(kUnitMap);
  rig.ch.Open(kUnitReport, "map.dat");  // free again once closed
}

TEST(Channels, BlankNamesComeFromArgumentsThenThePrompt) {
  Rig rig({"  first.dat ", ""}, "\r\n   typed name  \r\n");
  EXPECT_EQ(rig.ch.Open(kUnitMap, "   "), "first.dat");
  EXPECT_EQ(rig.ch.Open(kUnitReport, ""), "typed name");
  EXPECT_EQ(Drain(rig.out),
            "File name missing or blank - please enter file name\r\nUNIT 8? "
            "File name missing or blank - please enter file name\r\nUNIT 8? ");
  IoFailure f = Failure([&] { rig.ch.Open(kUnitGraph, ""); });
  EXPECT_EQ(f.code, 6501);
  EXPECT_EQ(f.statement, "OPEN");
  EXPECT_EQ(f.name, "UNIT 7");
}

TEST(Channels, ErrorReportBytes) {
  EXPECT_EQ(ErrorReport({6501, "READ", "SAMP.ST$", "end of file"}),
            "\r\nrun-time error F6501: READ(SAMP.ST$)\r\n- end of file\r\n");
  // Control bytes of a name never reach the terminal; other bytes, a DOS
  // path's backslashes and bytes above 127 included, stand as they are.
  EXPECT_EQ(ErrorReport({6500, "OPEN", std::string("a\x1b]0;t\x07\0\r\tb\x7f", 12), "refused"}),
            "\r\nrun-time error F6500: OPEN(a\\x1b]0;t\\x07\\x00\\x0d\\x09b\\x7f)\r\n- refused\r\n");
  EXPECT_EQ(ErrorReport({6500, "OPEN", "C:\\DATA\\KARTE \xe4.DAT", "refused"}),
            "\r\nrun-time error F6500: OPEN(C:\\DATA\\KARTE \xe4.DAT)\r\n- refused\r\n");
}

TEST(Channels, CloseWithDeletionRemovesTheFile) {
  Rig rig;
  rig.ch.Open(kUnitRank, "RANVER.S$$");
  rig.ch.WriteRecords(kUnitRank, {"    1"});
  rig.ch.CloseAndDelete(kUnitRank);
  EXPECT_EQ(rig.fs.files.count("RANVER.S$$"), 0u);
  EXPECT_FALSE(rig.ch.IsOpen(kUnitRank));
}

// The comparisons of the fast paths: the data a reader would see (up to a
// first Ctrl-Z), records still held back written first.
TEST(Channels, HoldsAndDataSeeTheFileAsAReaderDoes) {
  Rig rig;
  const std::string big(200000, 'x');  // several windows
  rig.fs.files["map.dat"] = big + "\x1a" "after the end";
  rig.ch.Open(kUnitMap, "map.dat");
  EXPECT_TRUE(rig.ch.Holds(kUnitMap, big));
  EXPECT_FALSE(rig.ch.Holds(kUnitMap, big + "\x1a"));
  EXPECT_FALSE(rig.ch.Holds(kUnitMap, big.substr(1)));
  EXPECT_FALSE(rig.ch.Holds(kUnitMap, big + "x"));
  EXPECT_EQ(rig.ch.Data(kUnitMap, big.size()), big);
  EXPECT_EQ(rig.ch.Data(kUnitMap, big.size() - 1), std::nullopt);

  rig.ch.Open(kUnitRank, "rank.dat");
  rig.ch.WriteRecords(kUnitRank, {"    1"});
  EXPECT_TRUE(rig.ch.Holds(kUnitRank, "    1\r\n"));
  rig.fs.refuse_read = true;
  EXPECT_FALSE(rig.ch.Holds(kUnitRank, "    1\r\n"));
  EXPECT_EQ(rig.ch.Data(kUnitRank, 100), std::nullopt);
}

// A work file closed and opened again in every pass keeps its handle while
// opening would give the same file; the file holds what each pass wrote.
TEST(Channels, AFileKeptIsOpenedAgainOnlyWhenOpeningGivesTheSameFile) {
  for (const bool same : {true, false}) {
    Rig rig;
    rig.fs.same_file = same;
    rig.ch.Open(kUnitSimMap, "RANVER.D$$");
    rig.ch.WriteRecords(kUnitSimMap, {" first pass", " more"});
    rig.ch.CloseToReopen(kUnitSimMap);
    EXPECT_EQ(rig.fs.files["RANVER.D$$"], " first pass\r\n more\r\n");
    EXPECT_FALSE(rig.ch.IsOpen(kUnitSimMap));
    rig.ch.Open(kUnitSimMap, "RANVER.D$$");
    EXPECT_EQ(rig.fs.opens(), same ? 1 : 2) << same;
    EXPECT_EQ(rig.fs.closes, same ? 0 : 1) << same;
    rig.ch.WriteRecords(kUnitSimMap, {" second"});
    rig.ch.CloseToReopen(kUnitSimMap);
    rig.ch.CloseAll();
    EXPECT_EQ(rig.fs.files["RANVER.D$$"], " second\r\n");
    EXPECT_EQ(rig.fs.closes, same ? 1 : 2) << "every handle closed at the end";
  }
}

TEST(Channels, AFileKeptThatIsRemovedIsCreatedAnewAtTheNextOpen) {
  std::string folder = (std::filesystem::temp_directory_path() / "kalvor-channels-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string name = folder + "/work.dat";
  auto fs = MakePosixFileSystem();
  std::FILE* out = std::tmpfile();
  Console console(out, nullptr);
  {
    Channels ch(*fs, console, {});
    ch.Open(kUnitRank, name);
    ch.WriteRecords(kUnitRank, {" 1"});
    ch.CloseToReopen(kUnitRank);
    ch.Open(kUnitRank, name);  // the same file: taken again
    ch.WriteRecords(kUnitRank, {" 2"});
    ch.CloseToReopen(kUnitRank);
    ASSERT_EQ(std::remove(name.c_str()), 0);
    ch.Open(kUnitRank, name);  // gone: created again
    ch.WriteRecords(kUnitRank, {" 3"});
    ch.CloseAll();
  }
  std::FILE* in = std::fopen(name.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(Drain(in), " 3\r\n");
  std::fclose(in);
  std::fclose(out);
  std::remove(name.c_str());
  ::rmdir(folder.c_str());
}

}  // namespace
}  // namespace kalvor::io
