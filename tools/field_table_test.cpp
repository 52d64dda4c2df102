// From a field table to a figure and a p-value, as a field ecologist's 1-ha
// plot comes: 3,000 stems of 25 species with accented names, `;` and
// decimal commas, UTM coordinates, a few rows without coordinates, one stem
// recorded twice and one a little outside the plot. Three commands, and
// every row left out named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/scratch_folder.h"

namespace kalvor::tools {
namespace {

using suite::support::ProgramResult;
using suite::support::RunProgram;
using suite::support::ScratchFolder;

const char* const kSpecies[] = {
    "Kocsánytalan tölgy", "Csertölgy",     "Gyertyán",         "Mezei juhar",       "Korai juhar",
    "Hegyi juhar",        "Magas kőris",   "Kislevelű hárs",   "Nagylevelű hárs",   "Vadcseresznye",
    "Barkócaberkenye",    "Házi berkenye", "Madárberkenye",    "Közönséges bükk",   "Molyhos tölgy",
    "Kocsányos tölgy",    "Mezei szil",    "Vénic szil",       "Fehér nyár",        "Rezgő nyár",
    "Csíkos kecskerágó",  "Veresgyűrű som", "Húsos som",       "Fekete bodza",      "Mogyoró"};

// A number with two decimals, written with a decimal comma.
std::string Comma(std::int64_t hundredths) {
  std::string digits = std::to_string(hundredths);
  return digits.substr(0, digits.size() - 2) + "," + digits.substr(digits.size() - 2);
}

// The plot 512300..512400 x 5412300..5412400 (UTM, metres). Rows 19, 250,
// 1500 and 2800 have no usable coordinate, row 1001 repeats row 1000, and
// row 2000 stands 0.35 m east of the plot; the lines are one more.
std::string FieldTable() {
  std::uint64_t state = 2026;
  const auto next = [&state](std::uint64_t below) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % below;
  };
  std::string table = "tag;gx;gy;species;dbh\n";
  std::string previous;
  for (int row = 1; row <= 3000; ++row) {
    // Abundances falling off with the rank (as 1 / rank), as in most forests.
    std::uint64_t pick = next(38153);  // the sum of 10000 / rank over the 25 ranks
    int k = 0;
    while (k < 24 && pick >= 10000 / static_cast<std::uint64_t>(k + 1)) pick -= 10000 / static_cast<std::uint64_t>(k + 1), ++k;
    std::string x = Comma(51230000 + static_cast<std::int64_t>(next(10000))), y = Comma(541230000 + static_cast<std::int64_t>(next(10000)));
    if (row == 19 || row == 1500) x = "";
    if (row == 250) y = "NA";
    if (row == 2800) x = y = "";
    if (row == 2000) x = "512400,35";
    std::string line = std::to_string(10000 + row) + ";" + x + ";" + y + ";" + kSpecies[k] + ";" +
                       Comma(500 + static_cast<std::int64_t>(next(5000))) + "\n";
    if (row == 1001) line = previous;
    table += line;
    previous = line;
  }
  return table;
}

const std::vector<std::string> kImport = {"plot2026.csv", "-d", ";", "--decimal-comma", "--x", "gx", "--y", "gy",
                                          "--tag", "tag", "--window", "512300,512400,5412300,5412400", "--sort"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(FieldTable, FromTheTableToAFigureAndAPValueInThreeCommandsNamingEveryRowLeftOut) {
  const ScratchFolder scratch;
  scratch.Write("plot2026.csv", FieldTable());
  const std::string rejects =
      "line,tag,fate,reason\n"
      "20,10019,bad-row,\"column \"\"gx\"\": empty\"\n"
      "251,10250,bad-row,\"column \"\"gy\"\": NA, no value\"\n"
      "1002,11000,duplicate,\"stands at the position of line 1001 (tag 11000): 512348.82, 5412314.26\"\n"
      "1501,11500,bad-row,\"column \"\"gx\"\": empty\"\n"
      "2001,12000,outside,\"the plant at 512400.35, 5412351.21 lies outside the window\"\n"
      "2801,12800,bad-row,\"column \"\"gx\"\": empty\"\n";

  // As it comes, the table is refused for every one of these rows at once.
  const ProgramResult refused = RunProgram({KALVOR_IMPORT_PROGRAM, kImport, scratch.path()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "kalvor-import: plot2026.csv:20: tag 10019: column \"gx\": empty\n"
            "kalvor-import: plot2026.csv:251: tag 10250: column \"gy\": NA, no value\n"
            "kalvor-import: plot2026.csv:1002: tag 11000: stands at the position of line 1001 (tag 11000): 512348.82, "
            "5412314.26\n"
            "kalvor-import: plot2026.csv:1501: tag 11500: column \"gx\": empty\n"
            "kalvor-import: plot2026.csv:2001: tag 12000: the plant at 512400.35, 5412351.21 lies outside the window\n"
            "kalvor-import: plot2026.csv:2801: tag 12800: column \"gx\": empty\n"
            "kalvor-import: plot2026.csv: the table is refused for 4 rows without a usable coordinate or species "
            "(--skip-bad leaves them out), 1 plant outside the window (--drop-outside leaves it out) and 1 plant at "
            "the position of an earlier one (--duplicates keep imports it, --duplicates drop-later leaves it out)\n");

  // 1. The map, its legend and parameter file, and the rows left out.
  const ProgramResult import = RunProgram(
      {KALVOR_IMPORT_PROGRAM,
       With(kImport, {"--skip-bad", "--drop-outside", "--duplicates", "drop-later", "--rejects", "rejects.csv"}),
       scratch.path()});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(import.files.at("rejects.csv"), rejects);
  EXPECT_NE(import.out.find("map.dat: 2994 plants of 25 species\n"), std::string::npos) << import.out;
  EXPECT_NE(import.files.at("species.txt").find("\tCsíkos kecskerágó\t"), std::string::npos);

  // 2. The global test: its p-value, and the envelope for the figure.
  const ProgramResult test = RunProgram(
      {KALVOR_TEST_PROGRAM,
       {"map.dat", "--radius", "2", "--max", "20", "--step", "2", "--null", "torus", "--nsim", "99", "--graph",
        "plot.env", "--quiet", "--threads", "2"},
       scratch.path()});
  ASSERT_EQ(test.status, 0) << test.err;
  EXPECT_NE(test.out.find("p-value"), std::string::npos) << test.out;

  // 3. The figure.
  const ProgramResult plot = RunProgram({KALVOR_PLOT_PROGRAM, {"plot.env", "-o", "plot.pdf"}, scratch.path()});
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_TRUE(plot.files.at("plot.pdf").starts_with("%PDF-"));
}

// kalvor-test reads a table itself with kalvor-import's options, by the
// same code: the rows left out are the same, and the test is the test on the
// map the import writes.
TEST(FieldTable, KalvorTestReadsATableAsTheImportDoes) {
  struct Case {
    std::string table;
    std::vector<std::string> options;
  };
  const std::vector<std::string> cleaning = {"--skip-bad", "--drop-outside", "--duplicates", "drop-later"};
  const Case cases[] = {
      {"plot2026.csv", With(kImport, cleaning)},
      {"stems.csv", {"stems.csv", "--x", "gx", "--y", "gy", "--species", "sp", "--tree", "tag", "--dbh", "dbh",
                     "--min-dbh", "100", "--status", "status", "--alive", "alive,broken", "--min-plants", "3",
                     "--window", "0,100,0,100", "--sort"}},
  };
  const std::vector<std::string> test = {"--radius", "2",  "--max",     "20", "--step",    "2", "--nsim",
                                         "39",       "-o", "test.csv", "--quiet", "--threads", "2"};
  for (const Case& c : cases) {
    const ScratchFolder scratch;
    scratch.Write("plot2026.csv", FieldTable());
    scratch.Write("stems.csv", suite::support::ReadFile(EXAMPLES_DIR "/census/stems.csv"));
    const ProgramResult import =
        RunProgram({KALVOR_IMPORT_PROGRAM, With(c.options, {"--rejects", "rejects.csv"}), scratch.path()});
    ASSERT_EQ(import.status, 0) << import.err;
    const ProgramResult on_map = RunProgram({KALVOR_TEST_PROGRAM, With({"map.dat"}, test), scratch.path()});
    ASSERT_EQ(on_map.status, 0) << on_map.err;
    const ProgramResult on_table =
        RunProgram({KALVOR_TEST_PROGRAM, With(With(c.options, test), {"--rejects", "again.csv"}), scratch.path()});
    ASSERT_EQ(on_table.status, 0) << on_table.err;
    EXPECT_EQ(on_table.files.at("test.csv"), on_map.files.at("test.csv")) << c.table;
    EXPECT_EQ(on_table.files.at("again.csv"), import.files.at("rejects.csv")) << c.table;
    // The methods paragraph says how the plants were taken from the table.
    const ProgramResult methods = RunProgram({KALVOR_TEST_PROGRAM, With(With(c.options, test), {"--methods"}), scratch.path()});
    ASSERT_EQ(methods.status, 0) << methods.err;
    EXPECT_NE(methods.out.find(". From the table: "), std::string::npos) << methods.out;
    EXPECT_NE(methods.out.find(" rows of the table were not taken ("), std::string::npos) << methods.out;
  }
}

}  // namespace
}  // namespace kalvor::tools
