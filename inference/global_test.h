// A whole global envelope test, from a request to its outcome: the map read
// (or handed over), every refusal of the map and the request, the observed
// curve, the simulations (or curves computed elsewhere), the tests. The
// callers (kalvor-test, the R package) only word the outcome.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "inference/curve.h"
#include "inference/fdr_envelope.h"
#include "inference/global_envelope.h"
#include "inference/intensity.h"
#include "inference/null_model.h"
#include "inference/part_file.h"
#include "inference/results.h"
#include "inference/simulate.h"
#include "inference/species_table.h"
#include "inference/tested_map.h"

namespace kalvor::ktest {

// The most simulations a test runs.
inline constexpr int kMaxSimulations = 999999;
// Every curve is kept for the ranks (and handed out whole): at most this
// many values in all, 80 MB of curves.
inline constexpr long long kMaxCurveValues = 10'000'000;
// The most radii of a map beyond kalvor's limits (kalvor's own maps take
// model::kMaxStages).
inline constexpr std::size_t kMaxForestRadii = 65535;

// A simulation whose curve is computed again to check the part that holds it.
struct VerifiedSimulation {
  int simulation = 0;  // 1..N
  std::string part;    // the file of its part
};

// The simulated curves of a run split over processes, merged from its
// parts, and the digests of the files they were computed from.
struct GivenCurves {
  std::vector<double> values;  // simulations 1..N, curve after curve
  std::vector<std::pair<std::string, std::string>> inputs;
  std::vector<std::string> part_names;  // the files of the parts, inputs the run must not write over
  // Computed again after the observed curve; one whose curve differs from
  // the given one bit for bit refuses the test (kPartDiffers).
  std::vector<VerifiedSimulation> verify;
  std::vector<double> second_stage = {};  // composite: as TestOutcome's, for simulations 1..N
  // --local: the extremes of the local terms of each part that holds them.
  std::vector<forest::LocalPart> local = {};
};

struct TestRequest {
  const TestMap* map = nullptr;
  // A map not read by the suite's readers (handed over in memory), whose
  // plants may lie outside a window of any shape.
  bool handed_over = false;
  std::vector<double> radii;  // increasing stage radii
  std::int32_t ifsub = 1;     // kalvor's IFSUB: 1 sub, 0 full, 2 full-self
  Statistic statistic;        // a species by name is looked up in the map
  // kSpeciesSet: a species of fewer plants is listed as rare, not tested.
  long long min_tested = kDefaultMinPlants;
  NullModel null_model = NullModel::kCsr;
  // thomas: how every species is fitted (unless the null model holds its fits).
  forest::ThomasFitOptions thomas_fit;
  // The two-stage correction for the fit: each simulated map refitted and
  // tested against this many maps of its own fit (0: none; thomas only).
  int composite = 0;
  bool allow_outside = false;  // kalvor's maps: go on with plants the null model moves inside
  int nsim = 2499;
  std::uint64_t seed = 1;
  double alpha = 0.05;
  Alternative alternative = Alternative::kTwoSided;
  // How the parts of a combined statistic are tested.
  Combination combination = Combination::kTwoStep;
  // The false discovery rate envelope of the points of the test.
  FdrAlgorithm fdr_algorithm = FdrAlgorithm::kIatse;
  // The stages whose radius, in single precision, lies in [from, to];
  // unset: no bound.
  std::optional<float> test_from, test_to;
  bool stop_at_undefined = false;
  int threads = 1;
  // A shard: only the simulations of slice `slice` of `slices` (0: all).
  int slice = 0, slices = 0;
  // The curves only, no test (and no minimum of simulations).
  // With nsim 0 the observed curve alone: the null model plays no part
  // (nothing of it is refused), and an undefined radius is no refusal.
  bool curves_only = false;
  const GivenCurves* given = nullptr;       // curves computed elsewhere: none is simulated
  const std::atomic<bool>* stop = nullptr;  // turned true: the simulations not yet started are skipped
};

// Why a test is not run, with the facts its message needs.
enum class RefusalKind {
  kMapUnread,          // detail: the reader's message
  kPartsOtherFiles,    // given curves from other files (their digests differ)
  kPartsOtherLength,   // given curves of another length than this test's
  kSpeciesUnnamed,     // a species by name on a map that numbers them
  kSpeciesNotFound,    // a species name the table does not hold
  kSpeciesBeyond,      // count: the map's species
  kNullModel,          // detail: why the null model cannot test the map; forest: a map of any size
  kCompositeUnfitted,  // a composite test of a null model that is not fitted
  kOutsideRectangle,   // count of total plants lie outside, moved inside by the null model
  kOutsideWindow,      // points: the plants of a map of any size outside its window
  kRadiusNotPositive,  // radius
  kTooManyRadii,       // count, limit
  kPlotsTooLarge,      // radius, width x height of the window's bounds
  kTooFewSimulations,  // needed (more than nsim)
  kTooManyCurveValues, // count curves of values each, limit
  kUndefinedObserved,  // radius: the observed map has no plot of nonzero probability there (plot_centres: why)
  kNoSpeciesTested,    // a set of species all rare: limit the fewest plants, count the species
  kPartDiffers,        // detail: a part's file; count: its simulation that differs computed again
};

struct Refusal {
  RefusalKind kind = RefusalKind::kMapUnread;
  std::string detail;
  bool forest = false;  // the map is one of any size (not kalvor's)
  double radius = 0.0;
  double width = 0.0, height = 0.0;
  long long count = 0, total = 0, limit = 0;
  double needed = 0.0;
  std::vector<long long> points;  // 0-based
  // kUndefinedObserved: the map has plot centres at the radius, but every
  // plot's combination has probability 0; false: no plant is far enough
  // from the edges to be a plot centre.
  bool plot_centres = false;
};

enum class TestEnd {
  kRefused,         // `refusal` says why
  kCallerStopped,   // the observer's Ready said no
  kSaved,           // a shard: its curves computed, no test
  kCurves,          // curves_only: every curve, no test
  kStopped,         // stop_at_undefined: `undefined` names the simulation
  kNothingDefined,  // no radius of the test defined on every curve
  kNoInformation,   // every curve the same at every radius of the test
  kDone,            // `results` hold every test
};

struct TestOutcome {
  TestEnd end = TestEnd::kRefused;
  Refusal refusal;
  TestMap map;                      // the map, when read from files for the test
  const TestMap* handed = nullptr;  // otherwise: the request's
  const TestMap& tested() const { return handed != nullptr ? *handed : map; }
  Statistic statistic;             // with a species' number and name resolved
  NullModel null_model;            // with the focal species' number resolved
  // The kernel models' estimates, per species: by identifier from 1 on
  // kalvor's map (index 0 empty), by index from 0 on a map of any size;
  // empty for the species kept in place and for the other models.
  std::vector<forest::SpeciesKernel> kernels;
  std::vector<double> radii;
  std::vector<Statistic> parts;    // the statistics of a curve
  std::vector<long long> part_plants;  // kSpeciesSet: the plants of each part's species
  std::vector<std::pair<Statistic, long long>> rare;  // kSpeciesSet: the species left out, with their plants
  SpeciesTable species;            // kSpeciesSet, kDone: every species' tests
  int outside = 0;                 // plants outside the rectangle moved inside by the null model
  std::vector<forest::ThomasFit> fits;  // thomas: every species' fit, by identifier from 1 at index 0
  double fit_rmax = 0.0;                // thomas: the largest r of the fits
  // composite: the second-stage p of every test (kAllTests order) of each
  // simulation first..last, and (a whole run) the corrected p of each test.
  std::vector<double> second_stage, composite;
  int first = 1, last = 0;         // the simulations computed (curve c is simulation first + c - 1)
  CurveSet curves{0, 0};
  SimulationFailure undefined;
  // The first undefined simulation has plot centres at its undefined radius
  // (every plot of probability 0); false: no plot centre there.
  bool undefined_plot_centres = false;
  std::vector<char> wanted;        // per point: 1 when the test is made on it
  TestResults results;

  int stages() const { return static_cast<int>(radii.size()); }
};

// What the caller sees while a test runs; every step may be left as is.
class TestObserver {
 public:
  virtual ~TestObserver() = default;
  // The map is read and its files are those of the given curves.
  virtual void MapRead(const TestMap&) {}
  // `count` plants lie outside the rectangle and the request goes on.
  virtual void PlantsOutside(int) {}
  // Every refusal passed, before the observed curve and the simulations:
  // false stops the test (the caller has said why).
  virtual bool Ready(const TestOutcome&) { return true; }
  // The progress of `simulations` simulations about to run, or null.
  virtual const ProgressHook* Progress(int) { return nullptr; }
  virtual void SimulationsDone() {}
};

// Whether the stage at `radius` is one of the test: its single-precision
// value within [from, to].
bool InTestRadii(std::optional<float> from, std::optional<float> to, double radius);

// The fewest simulations the pointwise band needs at `alpha`, when more
// than `nsim` (and than can be run: then needed > kMaxSimulations); none
// for nsim 0, the observed curve alone.
std::optional<double> TooFewSimulations(int nsim, double alpha, Alternative alternative);

// The refusal of `radii` on `map`: a radius not positive or too many of
// them (a map of any size), or plots as wide as the window.
std::optional<Refusal> RadiiRefusal(const TestMap& map, std::span<const double> radii);

// The plants of `map` outside its window (0-based): on kalvor's map those
// outside the rectangle, its edges inside; on a map of any size those the
// window does not cover.
std::vector<long long> PlantsOutsideWindow(const TestMap& map);

// The simulations of kalvor's map `map` under `model` with streams keyed by
// `seed`, at the radii and statistic of the outcome, on one thread.
SimulationPlan KalvorPlan(const TestRequest& q, const TestOutcome& o, const LoadedMap& map, const NullModel& model,
                          std::uint64_t seed);

// The test of `request` on its map (see test_map.h for a map read from
// files). A refusal ends the test before any curve is computed, except
// kUndefinedObserved, kPartsOtherLength and kPartDiffers (after the
// observed curve).
TestOutcome RunGlobalTest(const TestRequest& request, TestObserver& observer);

}  // namespace kalvor::ktest
