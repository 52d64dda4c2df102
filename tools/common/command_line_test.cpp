/*
 * Drives EndOfCommandLine with a small CLI11 program and checks the status, both output texts and
 * the parsed value. Parse gathers these in one Ended, so each test compares plain values.
 */
#include "tools/common/command_line.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace kalvor::tools {
namespace {

struct Ended {
  std::optional<int> status;
  std::string out, err;
  int count = 0;
};

// A program with one option, --count, that must be below 10.
Ended Parse(std::vector<std::string> arguments) {
  CLI::App app("a test program");
  app.set_version_flag("--version", "tool 1.0");
  Ended e;
  app.add_option("--count", e.count, "how many");
  std::ostringstream out, err;
  e.status = EndOfCommandLine(app, "tool", out, err, [&] {
    // CLI11 takes a vector of arguments last one first, hence the reverse iterators; in the given
    // order "--count 3" would be read as "3 --count".
    app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
    // Thrown inside the callback, this check is reported just like an error of the parser, as
    // ValidationError is a ParseError.
    if (e.count >= 10) throw CLI::ValidationError("--count", "at most 9");
  });
  e.out = out.str();
  e.err = err.str();
  return e;
}

TEST(EndOfCommandLine, HelpAndVersionEndWithZeroAndTheirText) {
  const Ended help = Parse({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("a test program"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
  const Ended version = Parse({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tool 1.0\n");
}

TEST(EndOfCommandLine, AWrongArgumentIsNamedAfterTheProgramEscapedWithStatusTwo) {
  // The first argument holds one real escape byte, expected back as the four characters \x1b. The
  // second parses well as 12 and fails only in the check added by Parse.
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"--bad\x1b[31m"},
       "tool: The following argument was not expected: --bad\\x1b[31m\nRun with --help for more information.\n"},
      {{"--count", "12"}, "tool: --count: at most 9\nRun with --help for more information.\n"},
  };
  for (const auto& c : cases) {
    const Ended e = Parse(c.arguments);
    EXPECT_EQ(e.status, kUsageStatus) << c.err;
    EXPECT_EQ(e.err, c.err);
    EXPECT_EQ(e.out, "");
  }
}

TEST(EndOfCommandLine, AGoodCommandLineGoesOn) {
  const Ended e = Parse({"--count", "3"});
  EXPECT_FALSE(e.status.has_value());
  EXPECT_EQ(e.count, 3);
  EXPECT_EQ(e.out + e.err, "");
}

}  // namespace
}  // namespace kalvor::tools
