// The installed face of the suite: the programs a user runs, built side by
// side in bin/, their --help and --version, and the manual pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"

namespace kalvor::tools {
namespace {

namespace fs = std::filesystem;
using suite::support::ProgramResult;
using suite::support::RunProgram;
using suite::support::ScratchFolder;

TEST(Programs, EveryUserProgramIsBuiltIntoBin) {
  for (const char* program : {"kalvor", "tesslab", "kalvor-import", "kalvor-plot", "kalvor-test"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::path(SUITE_BIN_DIR) / program)) << program;
  }
}

TEST(Programs, CompanionsAnswerHelpAndVersion) {
  struct Case {
    std::string program;
    std::string name;
  };
  for (const Case& c : {Case{KALVOR_IMPORT_PROGRAM, "kalvor-import"}, Case{KALVOR_PLOT_PROGRAM, "kalvor-plot"}}) {
    const ProgramResult version = RunProgram({c.program, {"--version"}});
    EXPECT_EQ(version.status, 0) << c.name;
    EXPECT_EQ(version.out, c.name + " " + SUITE_VERSION + "\n");
    const ProgramResult help = RunProgram({c.program, {"--help"}});
    EXPECT_EQ(help.status, 0) << c.name;
    EXPECT_NE(help.out.find("Usage: " + c.name), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("Exit status"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
  }
}

TEST(Programs, KalvorAnswersHelpAndVersionAloneTouchingNoFile) {
  const ScratchFolder scratch;
  const ProgramResult help = RunProgram({KALVOR_PROGRAM, {"--help"}, scratch.path()});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* named : {"Usage: kalvor", "SAMP.ST$", "man kalvor", "tesslab", "kalvor-import", "kalvor-plot",
                            "kalvor-test", "Exit status"}) {
    EXPECT_NE(help.out.find(named), std::string::npos) << named << " in:\n" << help.out;
  }
  EXPECT_TRUE(help.files.empty() && help.folders.empty()) << "no file may be created";
  const ProgramResult version = RunProgram({KALVOR_PROGRAM, {"--version"}, scratch.path()});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("kalvor ") + SUITE_VERSION + "\n");
  EXPECT_TRUE(version.files.empty() && version.folders.empty()) << "no file may be created";

  // With anything beside it, "--help" is a file name like any other argument:
  // the run looks for SAMP.ST$ and fails on its first read.
  const ProgramResult run = RunProgram({KALVOR_PROGRAM, {"--help", "map.dat"}, scratch.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("F6501: READ(SAMP.ST$)"), std::string::npos) << run.err;
}

// /dev/zero as every input of the companions, under a memory limit of
// 512 MiB: each stops with its reader's error, never with a signal.
TEST(Programs, CompanionsStopOnAnEndlessInputWithinAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
#else
  if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  try {
    RunProgram({"prlimit", {"--version"}});
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "prlimit is not installed";
  }
  const ScratchFolder scratch;
  const std::string graph = scratch.Path("graph.dat");
  scratch.Write("graph.dat", "   1        .04    255      .2962        1.1737        1.3170        -.1433\r\n");
  const std::string table = scratch.Path("points.csv");
  scratch.Write("points.csv", "x,y,species\n0.5,0.5,a\n");
  const std::vector<std::vector<std::string>> runs = {
      {KALVOR_IMPORT_PROGRAM, "/dev/zero", "-o", scratch.Path("map.dat")},
      {KALVOR_IMPORT_PROGRAM, "--check", "/dev/zero"},
      {KALVOR_PLOT_PROGRAM, "/dev/zero", "-o", scratch.Path("p.svg")},
      {KALVOR_PLOT_PROGRAM, graph, "--envelope", "/dev/zero", "-o", scratch.Path("p.svg")},
      {KALVOR_PLOT_PROGRAM, graph, "--legend", "/dev/zero", "-o", scratch.Path("p.svg")},
      {KALVOR_PLOT_PROGRAM, graph, "--report", "/dev/zero", "-o", scratch.Path("p.svg")},
      {KALVOR_TEST_PROGRAM, table, "--window-file", "/dev/zero", "--radius", "0.1", "--max", "0.2", "--step", "0.1",
       "-o", scratch.Path("p.csv")},
  };
  for (const std::vector<std::string>& run : runs) {
    std::vector<std::string> args = {"--as=536870912", "--"};
    args.insert(args.end(), run.begin(), run.end());
    const ProgramResult r = RunProgram({"prlimit", args});
    EXPECT_EQ(r.signal, 0) << run[1] << " " << run[2];
    EXPECT_EQ(r.status, 1) << run[1] << " " << run[2] << ": " << r.err;
    EXPECT_NE((r.err + r.out).find("/dev/zero"), std::string::npos) << "the message names the input: " << r.err << r.out;
  }
  EXPECT_FALSE(fs::exists(scratch.Path("map.dat")));
  EXPECT_FALSE(fs::exists(scratch.Path("p.svg")));
  EXPECT_FALSE(fs::exists(scratch.Path("p.csv")));
#endif
}

// Every output of every companion against every input, by another name
// too: refused before any work, naming both, every file as it was.
TEST(Programs, NoCompanionWritesOverOneOfItsInputs) {
  const ScratchFolder scratch;
  const std::map<std::string, std::string> files = {
      {"points.csv", "x,y,species\n0.5,0.5,a\n0.25,0.75,b\n"},
      {"SAMP.ST$", "x,y,species\n0.5,0.5,a\n"},
      {"w.txt", "outer\n0 0\n1 0\n1 1\n0 1\n"},
      {"graph.dat", "   1        .04    255      .2962        1.1737        1.3170        -.1433\r\n"},
      {"rep.pdf", "not a report\n"},
      {"g.svg", "   1        .04    255      .2962        1.1737        1.3170        -.1433\r\n"},
  };
  suite::support::WriteFiles(scratch.path(), files);
  fs::create_symlink("w.txt", scratch.Path("link.txt"));
  std::map<std::string, std::string> left = files;  // the link shows as a file
  left["link.txt"] = files.at("w.txt");
  const std::vector<std::string> radii = {"--radius", "0.1", "--max", "0.2", "--step", "0.1", "--nsim", "39"};
  const auto test = [&](std::vector<std::string> args) {
    args.insert(args.begin() + 1, radii.begin(), radii.end());
    return args;
  };
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string refusal;  // what the message says after the program's name
  };
  const Case cases[] = {
      {KALVOR_IMPORT_PROGRAM, {"points.csv", "--window", "0,1,0,1", "-o", "points.csv"}, "-o points.csv is the table points.csv"},
      {KALVOR_IMPORT_PROGRAM, {"points.csv", "-o", "m.dat", "--legend", "./points.csv"}, "--legend ./points.csv is the table points.csv"},
      {KALVOR_IMPORT_PROGRAM, {"SAMP.ST$", "-o", "m.dat", "--params"}, "--params SAMP.ST$ is the table SAMP.ST$"},
      {KALVOR_IMPORT_PROGRAM, {"points.csv", "-o", "m.dat", "--rejects", "points.csv"}, "--rejects points.csv is the table points.csv"},
      {KALVOR_TEST_PROGRAM, test({"points.csv", "--rejects", "./points.csv"}), "--rejects ./points.csv is the point map points.csv"},
      {KALVOR_TEST_PROGRAM, test({"points.csv", "--window-file", "w.txt", "-o", "w.txt"}), "-o w.txt is --window-file w.txt"},
      {KALVOR_TEST_PROGRAM, test({"points.csv", "--window-file", "w.txt", "--curves", "w.txt"}), "--curves w.txt is --window-file w.txt"},
      {KALVOR_TEST_PROGRAM, test({"points.csv", "--window-file", "w.txt", "--graph", "w.txt"}), "--graph w.txt is --window-file w.txt"},
      {KALVOR_TEST_PROGRAM, test({"points.csv", "--window-file", "w.txt", "--shard", "1/2", "--save", "link.txt"}),
       "--save link.txt is --window-file w.txt"},
      {KALVOR_TEST_PROGRAM, test({"points.csv", "-o", "./points.csv"}), "-o ./points.csv is the point map points.csv"},
      {KALVOR_PLOT_PROGRAM, {"graph.dat", "--report", "rep.pdf", "-o", "rep.pdf"}, "the picture rep.pdf is --report rep.pdf"},
      {KALVOR_PLOT_PROGRAM, {"g.svg"}, "the picture g.svg is the graph data g.svg"},  // the default outputs
  };
  for (const Case& c : cases) {
    const ProgramResult r = RunProgram({c.program, c.args, scratch.path()});
    const std::string name = fs::path(c.program).filename().string();
    EXPECT_EQ(r.status, 2) << c.refusal << ": " << r.err;
    EXPECT_EQ(r.err, name + ": " + c.refusal + ", which it would write over: refused, nothing was written\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.files, left) << c.refusal;
  }
}

bool ManAvailable() {
  try {
    return RunProgram({"man", {"--version"}}).status == 0;
  } catch (const std::runtime_error&) {
    return false;
  }
}

TEST(ManualPages, FormatWithoutWarningsAndHoldTheirSections) {
  if (!ManAvailable()) GTEST_SKIP() << "man is not installed";
  for (const std::string page : {"kalvor", "tesslab", "kalvor-plot", "kalvor-import"}) {
    const ProgramResult r =
        RunProgram({"man",
                    {"--warnings", "-E", "UTF-8", "-l", std::string(SUITE_MAN_DIR) + "/" + page + ".1"},
                    {},
                    {},
                    {"MANPAGER=cat", "PAGER=cat", "MANWIDTH=80", "MAN_KEEP_FORMATTING="}});
    EXPECT_EQ(r.status, 0) << page << ": " << r.err;
    EXPECT_EQ(r.err, "") << page;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "EXIT STATUS", "EXAMPLES", "SEE ALSO"}) {
      EXPECT_NE(r.out.find(std::string("\n") + section + "\n"), std::string::npos) << page << " lacks " << section;
    }
  }
}

}  // namespace
}  // namespace kalvor::tools
