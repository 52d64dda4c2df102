// The installed face of the companion programs: --help, --version and the
// manual pages of the whole suite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace kalvor::tools {
namespace {

using suite::support::ProgramResult;
using suite::support::RunProgram;

TEST(Programs, AnswerHelpAndVersion) {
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
