// The command line of kalvor-test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inference/curve.h"
#include "inference/fdr_envelope.h"
#include "inference/global_envelope.h"
#include "inference/global_test.h"
#include "inference/null_model.h"
#include "tools/import/point_import.h"

namespace kalvor::ktest {

enum class ProgressBar { kAuto, kOn, kOff };  // kAuto: on a terminal only

struct TestConfig {
  std::string map_path;
  // MAP is a table of plants (CSV), read with kalvor-import's columns and
  // options; otherwise kalvor's point map.
  bool table = false;
  importer::ImportOptions import;
  std::string window_path;  // --window-file: a polygon window for the table
  std::string rejects_path;  // --rejects: the rows of the table left out, empty: none
  // --resolution: the table's measurement resolution 10^resolution;
  // unset: the largest power of ten that holds every coordinate.
  std::optional<int> resolution;
  // --exact: the large-map path (distances at a radius decided exactly on
  // the table's grid) even for a table kalvor can hold.
  bool exact = false;
  // --shard K/N --save PART: only the simulations of slice K of N, saved to
  // PART for `kalvor-test merge`.
  int slice = 0, slices = 0;
  std::string save_path;
  // The arguments of the run without those that change no value (the
  // split, the threads, the progress bar): what the parts of a split run
  // must share.
  std::vector<std::string> command;
  // Radii as kalvor reads them from its parameter file: the first radius in
  // double precision, the largest radius and the step in single precision.
  double radius = 0.0;
  float max = 0.0f;
  float step = 0.0f;
  std::int32_t ifsub = 1;  // kalvor's IFSUB: 1 sub, 0 full, 2 full-self
  NullModel null_model = NullModel::kCsr;
  forest::ThomasFitOptions thomas_fit;  // --fit-range, --fit-exponents
  std::string fits_path;                // --fits, empty: none
  int composite = 0;                    // --composite N2: maps per refitted simulated map, 0: none
  int nsim = 2499;
  std::uint64_t seed = 1;
  Statistic statistic;
  // How the parts of --statistic combined are tested (--combined).
  Combination combination = Combination::kTwoStep;
  // --fdr-envelope: the algorithm of the false discovery rate envelope.
  FdrAlgorithm fdr_algorithm = FdrAlgorithm::kIatse;
  double alpha = 0.05;
  TestKind test = TestKind::kErl;
  Alternative alternative = Alternative::kTwoSided;
  // --test-radii: the stages whose radius, in single precision, lies in
  // [from, to] (both in single precision); unset: every stage.
  std::optional<float> test_from, test_to;
  bool stop_at_undefined = false;  // --undefined stop
  bool allow_outside = false;      // --allow-outside
  int threads = 0;                 // 0: every core
  ProgressBar progress = ProgressBar::kAuto;
  std::string table_path;   // -o, empty: none
  std::string curves_path;  // --curves, empty: none
  std::string graph_path;   // --graph, empty: none
  std::string intensity_path;  // --intensity, empty: none
  std::string species_table_path;  // --species-table, empty: none (species:all or a list)
  std::string departures_path;     // --departures, empty: none (species:all or a list)
  long long min_tested = kDefaultMinPlants;
  std::string local_path;            // --local, empty: none
  std::vector<double> local_radii;   // --local-radii, increasing; empty: the stage radii  // --min-tested: fewer, a species is listed as rare
  bool methods = false;     // --methods: the methods paragraph of the run, no test

  // Whether the stage at `radius` is one the test is made on.
  bool InTest(double radius) const;
};

struct ParsedCommandLine {
  std::optional<TestConfig> config;  // set when the test is to run
  int exit_status = 0;               // otherwise: 0 after --help/--version, 2 on a usage error
  std::string out;                   // text for standard output (help, version)
  std::string err;                   // text for standard error (usage errors)
};

// Every usage error is found here, before any file is read: the message
// names the program and the option, and the status is 2.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

// `kalvor-test merge PART... [-o T] [--curves C] [--graph G] [--verify K]
// [--threads T] [--progress | --quiet]`, argv[1] being "merge".
struct MergeCommandLine {
  std::vector<std::string> parts;  // set when the merge is to run
  std::vector<std::string> extra;  // the settings to add to the parts' command: --threads T, --progress, --quiet
  // The outputs the merge's own command line names, each over the one the
  // parts record (unset: the recorded one, if a plain name).
  std::optional<std::string> table_path, curves_path, graph_path, intensity_path;
  int verify = 1;  // simulations of each part recomputed and compared
  int exit_status = 0;             // otherwise: 0 after --help, 2 on a usage error
  std::string out, err;
};
MergeCommandLine ParseMergeCommandLine(int argc, const char* const* argv);

// A real written as in kalvor's parameter file, read by kalvor's own
// reader so the value is the one kalvor would use (1.5, .5, 1.5D0, 2E-1);
// nullopt when the text is not a single finite number.
std::optional<double> ReadParameterDouble(const std::string& text);
std::optional<float> ReadParameterFloat(const std::string& text);

// "sub", "full", "full-self" for IFSUB 1, 0 and 2.
std::string_view ModeName(std::int32_t ifsub);

// Cores this process may run on.
int AvailableCores();

}  // namespace kalvor::ktest
