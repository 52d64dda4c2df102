#include "tools/ktest/options.h"

#include <sched.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <thread>
#include <tuple>

#include "analysis/io/reader.h"
#include "tools/common/command_line.h"
#include "tools/common/text.h"
#include "inference/lattice.h"
#include "inference/part_file.h"
#include "tools/import/census_options.h"

#ifndef SUITE_VERSION
#define SUITE_VERSION "0"
#endif

namespace kalvor::ktest {
namespace {

constexpr int kMaxThreads = 1024;

// Parses the command line with `app`. After --help, --version or a parse
// error: false, with the text for standard output or error and the status
// (0 or 2).
bool Parsed(CLI::App& app, int argc, const char* const* argv, const std::string& program, std::string& out,
            std::string& err, int& status) {
  std::ostringstream shown, errors;
  const std::optional<int> end = tools::EndOfCommandLine(app, program, shown, errors, [&] { app.parse(argc, argv); });
  out = shown.str();
  err = errors.str();
  if (!end) return true;
  status = *end;
  return false;
}

bool EndsWith(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) return false;
  return true;
}

// The arguments without --shard, --save, --threads (each with its value),
// --progress and --quiet.
std::vector<std::string> RunCommand(int argc, const char* const* argv) {
  static constexpr std::string_view kWithValue[] = {"--shard", "--save", "--threads"};
  std::vector<std::string> command;
  for (int a = 1; a < argc; ++a) {
    const std::string_view arg = argv[a];
    if (arg == "--progress" || arg == "--quiet") continue;
    bool dropped = false;
    for (const std::string_view option : kWithValue) {
      if (arg == option) {
        ++a;  // and its value
        dropped = true;
      } else if (arg.size() > option.size() && arg.starts_with(option) && arg[option.size()] == '=') {
        dropped = true;
      }
    }
    if (!dropped) command.emplace_back(arg);
  }
  return command;
}

// kalvor-import's options, for a MAP that is a table of plants.
class ImportTableOptions {
 public:
  void Add(CLI::App& app, importer::ImportOptions& o, bool& table, std::string& delimiter, std::string& window,
           std::string& window_file, std::string& resolution, bool& exact) {
    app.add_flag("--table", table, "read MAP as a table of plants (CSV) whatever its name");
    given_ = {
        {"--x", app.add_option("--x", o.x_column, "table: the column of the horizontal coordinate")->capture_default_str()},
        {"--y", app.add_option("--y", o.y_column, "table: the column of the vertical coordinate")->capture_default_str()},
        {"--species", app.add_option("--species", o.species_column, "table: the column of the species name")
                          ->capture_default_str()},
        {"--delimiter", app.add_option("-d,--delimiter", delimiter,
                                       "table: the field delimiter, one character or \"tab\" (default: a comma; "
                                       "a tab for .tsv)")},
        {"--window", app.add_option("--window", window,
                                    "table: the sampled rectangle (default: the plants' bounding box)")
                         ->type_name("XMIN,XMAX,YMIN,YMAX")},
        {"--window-file", app.add_option("--window-file", window_file,
                                         "table: a polygon window with holes (well-known text POLYGON or "
                                         "MULTIPOLYGON, or a vertex list)")},
        {"--sort", app.add_flag("--sort", o.sort_species,
                                "table: number the species in the order of their names (always so: kept for "
                                "kalvor-import's command lines)")},
        {"--resolution", app.add_option("--resolution", resolution,
                                        "table: the measurement resolution, a power of ten such as 0.1 or 0.01 "
                                        "(default: the largest that holds every coordinate)")
                             ->type_name("STEP")},
        {"--exact", app.add_flag("--exact", exact,
                                 "table: the large-map path even within kalvor's limits, where a distance at exactly "
                                 "a stage radius is decided exactly on the table's resolution")},
        {"--drop-outside", app.add_flag("--drop-outside", o.drop_outside, "table: leave out plants outside the window")},
        {"--decimal-comma", app.add_flag("--decimal-comma", o.decimal_comma, "table: coordinates with a decimal comma")},
        {"--keep-coordinates", app.add_flag("--keep-coordinates", o.keep_coordinates,
                                            "table: never shift the coordinates to the rectangle's corner")},
    };
    for (auto& option : importer::AddCensusOptions(app, o, census_)) given_.push_back(std::move(option));
  }

  // "" or the usage error.
  std::string Finish(TestConfig& c, bool table, const std::string& delimiter, const std::string& window,
                     const std::string& resolution) const {
    const bool tsv = EndsWith(c.map_path, ".tsv");
    c.table = table || tsv || EndsWith(c.map_path, ".csv");
    if (!c.table) {
      for (const auto& [name, option] : given_)
        if (option->count() > 0) return name + " applies to a table of plants (a .csv or .tsv file, or --table)";
      return "";
    }
    c.import.delimiter = tsv ? '\t' : ',';
    if (!delimiter.empty()) {
      const std::optional<char> d = importer::ParseDelimiter(delimiter);
      if (!d) return "--delimiter: wants one character (or \"tab\"), got \"" + delimiter + "\"";
      c.import.delimiter = *d;
    }
    if (std::string problem = importer::FinishCensusOptions(census_, c.import); !problem.empty()) return problem;
    c.rejects_path = census_.rejects;
    if (!resolution.empty()) {
      std::string why;
      const std::optional<importer::Coordinate> step = importer::ParseCoordinate(resolution, &why);
      if (!step || step->exact.negative || step->exact.digits != "1" ||
          step->exact.exponent < forest::kFinestStepExponent || step->exact.exponent > forest::kCoarsestStepExponent)
        return "--resolution: expected a power of ten from 1e-22 to 1e7 (0.1, 0.01, 1, 10, ...), got " + resolution;
      c.resolution = step->exact.exponent;
    }
    if (!window.empty()) {
      if (!c.window_path.empty()) return "--window and --window-file name two windows: give one";
      try {
        c.import.window = importer::ParseWindow(window);
      } catch (const importer::InputError& e) {
        return e.what();
      }
    }
    return "";
  }

 private:
  std::vector<std::pair<std::string, CLI::Option*>> given_;
  importer::CensusCommandLine census_;
};

// One value and nothing else: no separator of free-form input, no repeat
// count, no quoted text.
bool OneValue(const std::string& text) { return text.find_first_of(" \t,/*'\"") == std::string::npos; }

template <typename T>
std::optional<T> ReadParameter(const std::string& text) {
  if (text.empty() || !OneValue(text)) return std::nullopt;
  io::RecordReader reader(text);
  T value = std::numeric_limits<T>::quiet_NaN();  // a null value leaves it so
  const io::Target targets[] = {&value};
  if (reader.ReadFree(targets) != io::kReadOk || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A whole number from `low` to `high` in decimal, nothing else.
std::optional<long long> WholeNumber(const std::string& text, long long low, long long high) {
  std::string_view s = text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  long long value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

std::string Number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// A count that can be far beyond any whole number type.
std::string Count(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, value < 1e15 ? "%.0f" : "%.3g", value);
  return buffer;
}

}  // namespace

bool TestConfig::InTest(double radius) const {
  return InTestRadii(test_from, test_to, radius);
}

std::optional<double> ReadParameterDouble(const std::string& text) { return ReadParameter<double>(text); }
std::optional<float> ReadParameterFloat(const std::string& text) { return ReadParameter<float>(text); }

std::string_view ModeName(std::int32_t ifsub) {
  switch (ifsub) {
    case 1: return "sub";
    case 0: return "full";
    default: return "full-self";
  }
}

int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  TestConfig config;
  std::string radius_text, max_text, step_text, nsim = "2499", seed = "1", alpha = "0.05", threads;
  std::string mode = "sub", null_model = "csr", statistic = "delta", test = "erl", alternative = "two.sided";
  std::string undefined = "drop";
  std::vector<std::string> test_radii, fit_exponents;
  std::string fit_range, composite;
  bool progress = false, quiet = false;
  bool table = false;
  std::string delimiter, window, shard, resolution, min_tested, local_radii;
  std::string combined, fdr_envelope;

  CLI::App app{
      "Global envelope test of a kalvor statistic over all radii: the observed curve of the point map\n"
      "against N maps simulated under a null model, with a p-value from one of six global tests.",
      "kalvor-test"};
  app.set_version_flag("--version", std::string("kalvor-test ") + SUITE_VERSION);
  app.add_option("MAP", config.map_path, "point map file, as kalvor reads it, or a table of plants (.csv, .tsv)")
      ->required();
  app.add_option("--radius", radius_text, "radius of the first stage (kalvor's R)")->required()->type_name("R");
  app.add_option("--max", max_text, "largest radius (SM)")->required()->type_name("SM");
  app.add_option("--step", step_text, "radius increment (CR); 0 or less: one stage")->required()->type_name("CR");
  app.add_option("--mode", mode, "sub (IFSUB 1), full (0) or full-self (2)")->capture_default_str()
      ->check(CLI::IsMember({"sub", "full", "full-self"}));
  app.add_option("--null", null_model, "null model: csr, labels, torus, torus:K (species K against the rest), "
                                       "labels:K,J (species K against species J), hpp:SIGMA or hpp:auto (each species "
                                       "by its Gaussian kernel estimate of intensity), focal:K or focal:K,hpp:SIGMA "
                                       "(species K placed anew, every other plant kept), focal or focal,hpp:SIGMA (with "
                                       "several species: each in turn as K, on maps of its own), thomas (a Thomas cluster "
                                       "process fitted to each species), thomas,hpp:SIGMA (inhomogeneous, of intensity its "
                                       "kernel estimate) or focal:K,thomas (species K from its fitted Thomas process)")->capture_default_str();
  app.add_option("--fit-range", fit_range, "thomas: fit K on r up to RMAX (default: a quarter of the shorter side)")
      ->type_name("RMAX");
  app.add_option("--fit-exponents", fit_exponents, "thomas: the contrast's exponents (default 0.25 2)")
      ->expected(2)->type_name("Q P");
  app.add_option("--fits", config.fits_path, "thomas: table of every species' fit (species, n, kappa, sigma, mu, "
                                             "contrast)")->type_name("FITS.tsv");
  app.add_option("--composite", composite, "thomas: the p-value corrected for the fit as well, each simulated map "
                                           "refitted and tested against N2 maps of its own fit (N x N2 more maps)")
      ->type_name("N2");
  app.add_option("--nsim", nsim, "number of simulated maps N, 1 to 999999; 0: the observed curve alone, no test")
      ->capture_default_str()->type_name("N");
  app.add_option("--seed", seed, "seed of the simulations, 0 to 18446744073709551615")->capture_default_str()->type_name("S");
  app.add_option("--statistic", statistic, "delta, mci, species:K or species:NAME (contribution of that species), combined "
                                           "(Delta MCI and every species' contribution as one curve), species:all "
                                           "or species:A,B,... (each species' contribution tested, with the "
                                           "adjustments for the family)")
      ->capture_default_str();
  app.add_option("--species-table", config.species_table_path,
                 "with species:all or a list: CSV of every species' tests")->type_name("FILE.csv");
  app.add_option("--departures", config.departures_path,
                 "with species:all or a list: CSV of every tested species' standardised departure at every radius, "
                 "with where its curve leaves its envelope")->type_name("FILE.csv");
  app.add_option("--local", config.local_path,
                 "CSV of every plot centre at each radius of --local-radii: its plant, position, species, the "
                 "information of its plot and its parts in MCI and Delta MCI")->type_name("FILE.csv");
  app.add_option("--local-radii", local_radii, "with --local: the radii, comma separated (default: every stage)")
      ->type_name("R1,R2,...");
  app.add_option("--min-tested", min_tested, "with species:all or a list: a species of fewer plants is listed as "
                                             "rare, not tested (default 10)")->type_name("N");
  app.add_option("--combined", combined, "with --statistic combined or several species: two-step (each statistic tested alone, their "
                                         "p-values combined; the default) or one-step (one curve)")
      ->check(CLI::IsMember({"two-step", "one-step"}))->type_name("HOW");
  app.add_option("--fdr-envelope", fdr_envelope, "the false discovery rate envelope of the points of the test: iatse "
                                                 "(iteratively adaptive two-stage; the default) or atse (adaptive two-stage)")
      ->check(CLI::IsMember({"iatse", "atse"}))->type_name("ALGORITHM");
  app.add_option("--test", test, "global test: erl, rank, mad, st, qdir or dclf")->capture_default_str()
      ->check(CLI::IsMember({"erl", "rank", "mad", "st", "qdir", "dclf"}));
  app.add_option("--alternative", alternative, "two.sided, greater (the observed curve above the others) or less")
      ->capture_default_str()->check(CLI::IsMember({"two.sided", "greater", "less"}));
  app.add_option("--alpha", alpha, "level of the test and of the envelopes")->capture_default_str()->type_name("A");
  app.add_option("--test-radii", test_radii, "make the test on the stages with FROM <= radius <= TO only")
      ->expected(2)->type_name("FROM TO");
  app.add_option("--undefined", undefined, "a simulated map with an undefined stage: drop (test on the radii "
                                           "defined for every curve) or stop (write what there is and end)")
      ->capture_default_str()->check(CLI::IsMember({"drop", "stop"}));
  app.add_flag("--allow-outside", config.allow_outside, "test csr or torus on a map with plants outside the rectangle");
  app.add_option("--threads", threads, "threads (default: every core)")->type_name("T");
  app.add_option("-o", config.table_path,
                 "CSV table: statistic, radius, observed, central curve, pointwise band, every envelope (--nsim 0: "
                 "the observed curve)")
      ->type_name("TABLE.csv");
  app.add_option("--curves", config.curves_path, "CSV of every curve: statistic, radius, in_test, observed, sim_1 .. sim_N")->type_name("CURVES.csv");
  app.add_option("--graph", config.graph_path, "envelope file for kalvor-plot")->type_name("FILE");
  app.add_option("--intensity", config.intensity_path, "with a kernel null model: each species' intensity on a grid, for kalvor-plot")
      ->type_name("FILE");
  app.add_flag("--methods", config.methods,
               "print a methods paragraph for the run these options make, every choice filled in, and end "
               "(the map is read; nothing is simulated or written)");
  // A table of plants, with kalvor-import's columns and options.
  ImportTableOptions table_options;
  table_options.Add(app, config.import, table, delimiter, window, config.window_path, resolution, config.exact);
  // A run split over processes.
  app.add_option("--shard", shard, "compute only the simulations of slice K of N (1 <= K <= N)")->type_name("K/N");
  app.add_option("--save", config.save_path, "with --shard: the part file to write, for kalvor-test merge")
      ->type_name("PART");
  auto* progress_flag = app.add_flag("--progress", progress, "show the progress bar even off a terminal");
  app.add_flag("--quiet", quiet, "no progress bar")->excludes(progress_flag);
  app.footer(
      "Exit status: 0 the test ran (--nsim 0: the observed curve was computed) and its files were written, whatever "
      "the verdict; 1 the map cannot be read or "
      "tested, a statistic is undefined, a file cannot be written or memory ran out; 2 wrong usage; 3 the test has "
      "no information (every curve the same). The summary goes to standard output, the progress bar and messages "
      "to standard error. A run split with --shard K/N --save PART is merged with: kalvor-test merge PART... "
      "(see kalvor-test merge --help).");

  if (!Parsed(app, argc, argv, "kalvor-test", parsed.out, parsed.err, parsed.exit_status)) return parsed;

  auto usage_error = [&](const std::string& message) {
    parsed.err = "kalvor-test: " + tools::EscapeControls(message) + "\nRun with --help for more information.\n";
    parsed.exit_status = 2;
    return parsed;
  };

  if (suite::TrimBlanks(config.map_path).empty()) return usage_error("MAP: the point map needs a file name");
  for (const auto& [option, path] : {std::pair<const char*, const std::string*>{"-o", &config.table_path},
                                     {"--curves", &config.curves_path}, {"--graph", &config.graph_path},
                                     {"--fits", &config.fits_path},
                                     {"--intensity", &config.intensity_path},
                                     {"--species-table", &config.species_table_path},
                                     {"--departures", &config.departures_path},
                                     {"--local", &config.local_path}})
    if (app.count(option) > 0 && path->empty()) return usage_error(std::string(option) + ": an empty file name");

  // Whole numbers are read here: the option library would wrap -1 and
  // saturate values past the type's range without a word.
  {
    const std::optional<long long> n = WholeNumber(nsim, 0, kMaxSimulations);
    if (!n) return usage_error("--nsim: expected a whole number from 0 to 999999, got " + nsim);
    config.nsim = static_cast<int>(*n);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(seed.data(), seed.data() + seed.size(), value);
    if (seed.empty() || ec != std::errc() || end != seed.data() + seed.size())
      return usage_error("--seed: expected a whole number from 0 to 18446744073709551615, got " + seed);
    config.seed = value;
    if (!min_tested.empty()) {
      const std::optional<long long> m = WholeNumber(min_tested, 0, std::numeric_limits<std::int32_t>::max());
      if (!m) return usage_error("--min-tested: expected a whole number from 0, got " + min_tested);
      config.min_tested = *m;
    }
    if (!threads.empty()) {
      const std::optional<long long> t = WholeNumber(threads, 1, kMaxThreads);
      if (!t) return usage_error("--threads: expected a whole number from 1 to 1024, got " + threads);
      config.threads = static_cast<int>(*t);
    }
  }

  const std::optional<double> radius = ReadParameterDouble(radius_text);
  if (!radius) return usage_error("--radius: not a number: " + radius_text);
  if (!(*radius > 0.0)) return usage_error("--radius must be positive");
  const std::optional<float> max = ReadParameterFloat(max_text);
  if (!max) return usage_error("--max: not a number: " + max_text);
  const std::optional<float> step = ReadParameterFloat(step_text);
  if (!step) return usage_error("--step: not a number: " + step_text);
  config.radius = *radius;
  config.max = *max;
  config.step = *step;
  const std::vector<double> radii = StageRadii(config.radius, config.max, config.step);
  if (radii.empty()) return usage_error("no stage: --radius " + radius_text + " is above --max " + max_text);
  if (radii.size() > static_cast<std::size_t>(model::kMaxStages))
    return usage_error("NO. OF STAGES EXCEEDS LIMIT: more than " + std::to_string(model::kMaxStages) +
                       " stages; choose a larger --step");

  config.ifsub = mode == "sub" ? 1 : mode == "full" ? 0 : 2;
  const std::optional<NullModel> parsed_null = ParseNullModel(null_model);
  if (!parsed_null)
    return usage_error("--null: expected csr, labels, torus, torus:K, labels:K,J with distinct species numbers K "
                       "and J, hpp:SIGMA, hpp:auto, thomas, thomas,hpp:SIGMA, thomas,hpp:auto, focal:K, "
                       "focal:K,hpp:SIGMA, focal:K,thomas, focal or focal,hpp:SIGMA with SIGMA a positive bandwidth "
                       "and K a species number or name, got " + null_model);
  config.null_model = *parsed_null;
  if (!config.intensity_path.empty() && !UsesKernels(config.null_model))
    return usage_error("--intensity writes the kernel estimates of hpp, thomas,hpp and focal:K,hpp: --null " + null_model +
                       " uses none");
  const bool thomas = Fitted(config.null_model);
  for (const char* option : {"--fits", "--fit-range", "--fit-exponents", "--composite"})
    if (app.count(option) > 0 && !thomas)
      return usage_error(std::string(option) + " needs a fitted null model: --null thomas, thomas,hpp:SIGMA or focal:K,thomas");
  if (!composite.empty()) {
    const std::optional<long long> n2 = WholeNumber(composite, 1, kMaxSimulations);
    if (!n2) return usage_error("--composite: expected a whole number from 1 to 999999, got " + composite);
    config.composite = static_cast<int>(*n2);
  }
  if (!fit_range.empty()) {
    const std::optional<double> rmax = ReadParameterDouble(fit_range);
    if (!rmax || !(*rmax > 0.0)) return usage_error("--fit-range: expected a positive number, got " + fit_range);
    config.thomas_fit.rmax = *rmax;
  }
  if (!fit_exponents.empty()) {
    const std::optional<double> q = ReadParameterDouble(fit_exponents[0]);
    const std::optional<double> p = ReadParameterDouble(fit_exponents[1]);
    if (!q || !p || !(*q > 0.0) || !(*p > 0.0))
      return usage_error("--fit-exponents: expected two positive numbers, got " + fit_exponents[0] + " " +
                         fit_exponents[1]);
    config.thomas_fit.q = *q;
    config.thomas_fit.p = *p;
  }
  config.test = *ParseTestKind(test);
  config.alternative = *ParseAlternative(alternative);
  config.stop_at_undefined = undefined == "stop";
  const std::optional<Statistic> parsed_statistic = ParseStatistic(statistic);
  if (!parsed_statistic)
    return usage_error("--statistic: expected delta, mci, combined, species:K with K a species number or "
                       "species:NAME, species:all or species:A,B,..., got " + statistic);
  config.statistic = *parsed_statistic;
  // A list of numbers, or every species; a list with names may be one
  // name holding a comma, decided on the table.
  const bool species_set = config.statistic.kind == Statistic::Kind::kSpeciesSet && config.statistic.name.empty();
  const bool maybe_set = config.statistic.kind == Statistic::Kind::kSpeciesSet;
  if (!maybe_set && (!config.species_table_path.empty() || !config.departures_path.empty() || !min_tested.empty()))
    return usage_error(std::string(!config.species_table_path.empty() ? "--species-table"
                                   : !config.departures_path.empty()  ? "--departures"
                                                                      : "--min-tested") +
                       " goes with --statistic species:all or species:A,B,...");
  if (EachFocal(config.null_model) && !maybe_set)
    return usage_error("--null " + null_model + " places each tested species in turn: it goes with --statistic "
                       "species:all or species:A,B,..., and the statistic is " + config.statistic.OptionText());
  if (EachFocal(config.null_model) && !config.table_path.empty())
    return usage_error("-o writes the envelopes of the family's curve, and with --null " + null_model +
                       " each species is tested against simulated maps of its own: --species-table holds its tests");
  if (!combined.empty()) {
    if (config.statistic.kind != Statistic::Kind::kCombined && !maybe_set)
      return usage_error("--combined " + combined + " says how to test --statistic combined or several species, and the statistic is " +
                         config.statistic.OptionText());
    config.combination = *ParseCombination(combined);
  }
  if (!fdr_envelope.empty()) config.fdr_algorithm = *ParseFdrAlgorithm(fdr_envelope);

  if (!test_radii.empty()) {
    const std::optional<float> from = ReadParameterFloat(test_radii[0]);
    const std::optional<float> to = ReadParameterFloat(test_radii[1]);
    if (!from || !to) return usage_error("--test-radii: not two numbers: " + test_radii[0] + " " + test_radii[1]);
    if (*from > *to) return usage_error("--test-radii: FROM " + test_radii[0] + " is above TO " + test_radii[1]);
    config.test_from = *from;
    config.test_to = *to;
    int inside = 0;
    for (double r : radii) inside += config.InTest(r) ? 1 : 0;
    if (inside == 0)
      return usage_error("--test-radii " + test_radii[0] + " " + test_radii[1] + " holds no stage radius (" +
                         Number(static_cast<float>(radii.front())) + " to " + Number(static_cast<float>(radii.back())) +
                         ")");
  }

  const std::optional<double> level = ReadParameterDouble(alpha);
  if (!level) return usage_error("--alpha: not a number: " + alpha);
  if (!(*level > 0.0 && *level < 1.0)) return usage_error("--alpha must lie between 0 and 1");
  config.alpha = *level;
  if (const std::optional<double> needed = TooFewSimulations(config.nsim, config.alpha, config.alternative)) {
    if (*needed > kMaxSimulations)
      return usage_error("--alpha " + alpha + " needs at least " + Count(*needed) +
                         " simulations for its pointwise band, more than the " + std::to_string(kMaxSimulations) +
                         " kalvor-test runs; choose a larger --alpha");
    return usage_error("--nsim " + nsim + " is too few for --alpha " + alpha + ": at least " + Count(*needed) +
                       " simulations are needed");
  }

  if (!config.graph_path.empty() && config.test == TestKind::kDclf && config.nsim > 0)
    return usage_error("--graph draws a global envelope, and the dclf test has none; choose another --test");
  if (!config.graph_path.empty() && (config.statistic.kind == Statistic::Kind::kCombined || species_set))
    return usage_error("--graph draws one curve, and --statistic " + statistic +
                       " tests several; use -o, --curves or --species-table");
  if (!local_radii.empty()) {
    if (config.local_path.empty()) return usage_error("--local-radii goes with --local");
    for (std::size_t from = 0; from <= local_radii.size();) {
      const std::size_t comma = std::min(local_radii.find(',', from), local_radii.size());
      const std::optional<double> r = ReadParameterDouble(local_radii.substr(from, comma - from));
      if (!r || !(*r > 0.0))
        return usage_error("--local-radii: expected positive radii separated by commas, got " + local_radii);
      config.local_radii.push_back(*r);
      from = comma + 1;
    }
    std::sort(config.local_radii.begin(), config.local_radii.end());
  }
  const std::string* outputs[] = {&config.table_path, &config.curves_path, &config.graph_path,
                                  &config.species_table_path, &config.departures_path, &config.local_path,
                                  &config.intensity_path};
  for (std::size_t a = 0; a < std::size(outputs); ++a) {
    if (outputs[a]->empty()) continue;
    if (*outputs[a] == config.map_path) return usage_error(*outputs[a] + " is the point map itself");
    for (std::size_t b = a + 1; b < std::size(outputs); ++b)
      if (*outputs[a] == *outputs[b]) return usage_error("two outputs name the same file: " + *outputs[a]);
  }

  if (const std::string problem = table_options.Finish(config, table, delimiter, window, resolution);
      !problem.empty())
    return usage_error(problem);
  if (!config.rejects_path.empty()) {
    if (config.rejects_path == config.map_path) return usage_error(config.rejects_path + " is the point map itself");
    for (const std::string* other : outputs)
      if (*other == config.rejects_path) return usage_error("two outputs name the same file: " + *other);
  }
  if (!shard.empty() || !config.save_path.empty()) {
    if (shard.empty() || config.save_path.empty()) return usage_error("--shard and --save go together");
    if (config.nsim == 0) return usage_error("--shard splits the simulations, and --nsim 0 runs none");
    if (!forest::ParseSlice(shard, config.slice, config.slices))
      return usage_error("--shard: expected K/N with 1 <= K <= N, got " + shard);
    if (config.save_path == config.map_path || config.save_path == config.window_path)
      return usage_error(config.save_path + " is an input of the run");
  }

  config.command = RunCommand(argc, argv);
  config.progress = progress ? ProgressBar::kOn : quiet ? ProgressBar::kOff : ProgressBar::kAuto;
  if (config.threads == 0) config.threads = AvailableCores();
  parsed.config = config;
  return parsed;
}

MergeCommandLine ParseMergeCommandLine(int argc, const char* const* argv) {
  MergeCommandLine parsed;
  std::vector<std::string> parts;
  std::string threads;
  bool progress = false, quiet = false;
  CLI::App app{
      "Merges the parts of a kalvor-test run split with --shard K/N --save PART: checks that they belong to one run\n"
      "(the same inputs, options, seed and number of simulations, every slice once) and writes what the run in\n"
      "one process would have written, byte for byte (the summary, and the files its options name).",
      "kalvor-test merge"};
  app.add_option("PART", parts, "the parts, in any order")->required();
  std::string table, curves, graph, intensity, verify = "1";
  auto* table_option = app.add_option("-o", table, "the table to write, over the one the parts name")->type_name("TABLE.csv");
  auto* curves_option =
      app.add_option("--curves", curves, "the curves to write, over the file the parts name")->type_name("CURVES.csv");
  auto* graph_option = app.add_option("--graph", graph, "the envelope file to write, over the one the parts name")
                           ->type_name("FILE");
  auto* intensity_option =
      app.add_option("--intensity", intensity, "the kernel estimates to write, over the file the parts name")
          ->type_name("FILE");
  app.add_option("--verify", verify,
                 "simulations of each part, chosen at random from the seed, computed again and compared with the "
                 "part's (0: none)")
      ->capture_default_str()
      ->type_name("K");
  app.add_option("--threads", threads, "threads for the observed curve and the checks (default: every core)");
  auto* progress_flag = app.add_flag("--progress", progress, "show the progress bar even off a terminal");
  app.add_flag("--quiet", quiet, "no progress bar")->excludes(progress_flag);
  if (!Parsed(app, argc - 1, argv + 1, "kalvor-test merge", parsed.out, parsed.err, parsed.exit_status)) return parsed;
  const std::optional<long long> checked = WholeNumber(verify, 0, kMaxSimulations);
  if (!checked) {
    parsed.err = "kalvor-test merge: --verify: expected a whole number from 0 to 999999, got " +
                 tools::EscapeControls(verify) + "\nRun with --help for more information.\n";
    parsed.exit_status = 2;
    return parsed;
  }
  parsed.verify = static_cast<int>(*checked);
  for (const auto& [option, value, path] :
       {std::tuple{table_option, &table, &parsed.table_path}, std::tuple{curves_option, &curves, &parsed.curves_path},
        std::tuple{graph_option, &graph, &parsed.graph_path},
        std::tuple{intensity_option, &intensity, &parsed.intensity_path}})
    if (option->count() > 0) *path = *value;
  if (!threads.empty()) parsed.extra = {"--threads", threads};
  if (progress) parsed.extra.push_back("--progress");
  if (quiet) parsed.extra.push_back("--quiet");
  parsed.parts = parts;
  return parsed;
}

}  // namespace kalvor::ktest
