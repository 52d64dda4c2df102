#include "inference/global_test.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <memory>
#include <tuple>

#include "analysis/stats/stage.h"
#include "analysis/stats/workers.h"
#include "inference/focal_curves.h"
#include "inference/forest_curves.h"
#include "inference/forest_run.h"
#include "inference/composite.h"
#include "inference/part_file.h"
#include "inference/thomas_fits.h"

namespace kalvor::ktest {

bool InTestRadii(std::optional<float> from, std::optional<float> to, double radius) {
  const float r = static_cast<float>(radius);
  return (!from || r >= *from) && (!to || r <= *to);
}

std::optional<double> TooFewSimulations(int nsim, double alpha, Alternative alternative) {
  if (nsim == 0) return std::nullopt;  // the observed curve alone: no band, no test
  const double needed = MinimumSimulations(alpha, alternative);
  if (needed > kMaxSimulations || nsim < needed) return needed;
  return std::nullopt;
}

std::optional<Refusal> RadiiRefusal(const TestMap& map, std::span<const double> radii) {
  Refusal refusal;
  refusal.forest = map.forest != nullptr;
  if (map.forest) {
    const forest::Box& b = map.forest->window.bounds();
    refusal.width = b.xmax - b.xmin;
    refusal.height = b.ymax - b.ymin;
    if (radii.size() > kMaxForestRadii) {
      refusal.kind = RefusalKind::kTooManyRadii;
      refusal.count = static_cast<long long>(radii.size());
      refusal.limit = static_cast<long long>(kMaxForestRadii);
      return refusal;
    }
  } else {
    refusal.width = map.kalvor.map->width;
    refusal.height = map.kalvor.map->height;
  }
  for (double r : radii) {
    refusal.radius = r;
    if (map.forest && !(r > 0.0)) {
      refusal.kind = RefusalKind::kRadiusNotPositive;
      return refusal;
    }
    const bool too_large = map.forest ? 2.0 * r >= refusal.width || 2.0 * r >= refusal.height
                                      : stats::PlotsTooLarge(*map.kalvor.map, r);
    if (too_large) {
      refusal.kind = RefusalKind::kPlotsTooLarge;
      return refusal;
    }
  }
  return std::nullopt;
}

std::vector<long long> PlantsOutsideWindow(const TestMap& map) {
  std::vector<long long> out;
  if (map.forest) {
    const forest::ForestMap& f = *map.forest;
    const std::vector<double> no_radius = {0.0};
    const forest::PlotEligibility window(f.window, no_radius);
    for (std::size_t i = 0; i < f.plants(); ++i)
      if (!window.Covers({f.x[i], f.y[i]})) out.push_back(static_cast<long long>(i));
    return out;
  }
  const model::PointMap& m = *map.kalvor.map;
  for (int i = 0; i < m.n; ++i)
    if (!(m.x[i] >= m.xmin && m.x[i] <= m.xmax && m.y[i] >= m.ymin && m.y[i] <= m.ymax)) out.push_back(i);
  return out;
}

namespace {

Refusal Refuse(RefusalKind kind, const TestMap& map) {
  Refusal refusal;
  refusal.kind = kind;
  refusal.forest = map.forest != nullptr;
  return refusal;
}

// The plants of species k (1..) of the map.
long long SpeciesPlants(const TestMap& m, int k) {
  if (m.forest) return m.forest->counts[static_cast<std::size_t>(k - 1)];
  return m.kalvor.map->nf[static_cast<std::size_t>(k)];
}

std::optional<RefusalKind> ResolveSpecies(Statistic& s, const TestMap& m);

// The members of a set of species found in the map, the rare ones moved
// to `rare`.
std::optional<RefusalKind> ResolveSpeciesSet(Statistic& s, const TestMap& m, long long min_tested,
                                             std::vector<std::pair<Statistic, long long>>& rare) {
  std::vector<Statistic> listed;
  if (s.every) {
    for (int k = 1; k <= m.species(); ++k) listed.push_back({Statistic::Kind::kSpecies, k});
  } else {
    for (std::size_t i = 0; i < s.members.size(); ++i)
      listed.push_back({Statistic::Kind::kSpecies, s.members[i], i < s.member_names.size() ? s.member_names[i] : ""});
  }
  for (Statistic& one : listed)
    if (const auto kind = ResolveSpecies(one, m)) return kind;
  s.members.clear();
  s.member_names.clear();
  for (const Statistic& one : listed) {
    const long long plants = SpeciesPlants(m, one.species);
    if (plants < min_tested) {
      rare.emplace_back(one, plants);
      continue;
    }
    s.members.push_back(one.species);
    s.member_names.push_back(one.name);
  }
  if (s.members.empty()) return RefusalKind::kNoSpeciesTested;
  return std::nullopt;
}

// The species of a statistic named or numbered, found in the map.
std::optional<RefusalKind> ResolveSpecies(Statistic& s, const TestMap& m) {
  if (s.kind != Statistic::Kind::kSpecies) return std::nullopt;
  if (s.species == 0) {
    const auto at = std::find(m.names.begin(), m.names.end(), s.name);
    if (at == m.names.end()) return m.names.empty() ? RefusalKind::kSpeciesUnnamed : RefusalKind::kSpeciesNotFound;
    s.species = static_cast<int>(at - m.names.begin()) + 1;
  }
  if (s.species > m.species()) return RefusalKind::kSpeciesBeyond;
  if (!m.names.empty()) s.name = m.names[static_cast<std::size_t>(s.species - 1)];
  return std::nullopt;
}

// The focal species by name, found in the map; the refusal otherwise.
std::optional<Refusal> ResolveFocal(NullModel& model, const TestMap& m) {
  if (model.kind != NullModel::kFocal || model.species != 0 || EachFocal(model)) return std::nullopt;
  const auto at = std::find(m.names.begin(), m.names.end(), model.species_name);
  if (at != m.names.end()) {
    model.species = static_cast<int>(at - m.names.begin()) + 1;
    return std::nullopt;
  }
  Refusal r = Refuse(RefusalKind::kNullModel, m);
  const std::string reason = m.names.empty() ? "a point map file numbers its species; give the number"
                                             : "the table has no species of that name";
  r.detail = r.forest ? reason : "--null " + NullModelName(model) + ": " + reason;
  return r;
}

// The refusals of the map under the request, up to the plots' size.
// `handed_over`: a map not read by the suite's readers, whose plants may
// lie outside a window of any shape.
std::optional<Refusal> MapRefusal(const TestRequest& q, const TestMap& tm, bool handed_over, TestObserver& observer,
                                  int& outside) {
  // q.null_model has its focal species resolved.
  const NullModel& null_model = q.null_model;
  const bool simulated = q.nsim > 0;  // without a simulation the null model plays no part
  if (tm.forest) {
    if (const auto refusal = forest::NullModelRefusal(ForestNull(null_model), *tm.forest); refusal && simulated) {
      Refusal r = Refuse(RefusalKind::kNullModel, tm);
      r.detail = *refusal;
      return r;
    }
    if (handed_over) {
      if (std::vector<long long> out = PlantsOutsideWindow(tm); !out.empty()) {
        Refusal r = Refuse(RefusalKind::kOutsideWindow, tm);
        r.points = std::move(out);
        return r;
      }
    }
    return RadiiRefusal(tm, q.radii);
  }
  const model::PointMap& map = *tm.kalvor.map;
  if (!simulated) return RadiiRefusal(tm, q.radii);
  if (std::string problem = NullModelProblem(null_model, map); !problem.empty()) {
    Refusal r = Refuse(RefusalKind::kNullModel, tm);
    r.detail = std::move(problem);
    return r;
  }
  outside = PlantsMovedInside(null_model, map);
  if (outside > 0 && !q.allow_outside) {
    Refusal r = Refuse(RefusalKind::kOutsideRectangle, tm);
    r.count = outside;
    r.total = map.n;
    return r;
  }
  if (outside > 0) observer.PlantsOutside(outside);
  return RadiiRefusal(tm, q.radii);
}

// What a run on given curves reports of the undefined simulations, from
// their curves (NaN where a stage is undefined).
SimulationFailure UndefinedIn(const CurveSet& set, int stages, bool stop_at_undefined) {
  SimulationFailure failure;
  for (int c = 1; c <= set.simulations(); ++c) {
    const std::span<const double> curve = set.curve(c);
    const auto nan = std::find_if(curve.begin(), curve.end(), [](double v) { return std::isnan(v); });
    if (nan == curve.end()) continue;
    if (failure.count++ == 0) {
      failure.simulation = c;
      failure.stage = static_cast<int>(nan - curve.begin()) % stages;
    }
    if (stop_at_undefined) break;
  }
  return failure;
}

// The refusals before any curve is computed, or nothing; `o` receives the
// resolved statistic, the parts and the plants moved inside.
std::optional<Refusal> Refusals(const TestRequest& q, TestOutcome& o, TestObserver& observer) {
  const TestMap& tm = o.tested();
  if (q.given != nullptr && q.given->inputs != tm.inputs) return Refuse(RefusalKind::kPartsOtherFiles, tm);
  observer.MapRead(tm);
  if (q.composite > 0 && !Fitted(q.null_model)) return Refuse(RefusalKind::kCompositeUnfitted, tm);
  if (o.statistic.kind == Statistic::Kind::kSpeciesSet && !o.statistic.name.empty() &&
      std::find(tm.names.begin(), tm.names.end(), o.statistic.name) != tm.names.end())
    o.statistic = Statistic{Statistic::Kind::kSpecies, 0, o.statistic.name};
  const auto kind = o.statistic.kind == Statistic::Kind::kSpeciesSet
                        ? ResolveSpeciesSet(o.statistic, tm, q.min_tested, o.rare)
                        : ResolveSpecies(o.statistic, tm);
  if (kind) {
    Refusal r = Refuse(*kind, tm);
    r.count = tm.species();
    r.limit = q.min_tested;
    return r;
  }
  if (auto refusal = ResolveFocal(o.null_model, tm)) return refusal;
  if (EachFocal(o.null_model) && o.statistic.kind != Statistic::Kind::kSpeciesSet) {
    Refusal r = Refuse(RefusalKind::kNullModel, tm);
    const std::string reason = "places each tested species in turn: it goes with several species (species:all or a list)";
    r.detail = r.forest ? reason : "--null " + NullModelName(o.null_model) + " " + reason;
    return r;
  }
  TestRequest resolved = q;
  resolved.null_model = o.null_model;
  if (auto refusal = MapRefusal(resolved, tm, q.handed_over, observer, o.outside)) return refusal;
  o.parts = CurveParts(o.statistic, tm.species(), tm.names);
  if (o.statistic.kind == Statistic::Kind::kSpeciesSet)
    for (const Statistic& part : o.parts) o.part_plants.push_back(SpeciesPlants(tm, part.species));
  const long long points = static_cast<long long>(o.parts.size()) * static_cast<long long>(q.radii.size());
  if (!q.curves_only) {
    if (const auto needed = TooFewSimulations(q.nsim, q.alpha, q.alternative)) {
      Refusal r = Refuse(RefusalKind::kTooFewSimulations, tm);
      r.needed = *needed;
      return r;
    }
  }
  if (static_cast<long long>(q.nsim + 1) * points > kMaxCurveValues) {
    Refusal r = Refuse(RefusalKind::kTooManyCurveValues, tm);
    r.count = q.nsim + 1;
    r.total = points;
    r.limit = kMaxCurveValues;
    return r;
  }
  return std::nullopt;
}

// A kernel with almost no mass in the window (a plant far outside it, kept
// by allow_outside) would keep its sampler drawing for ever: refused.
std::optional<Refusal> KernelRefusal(const TestOutcome& o) {
  constexpr double kLeastMass = 1e-6;
  long long faint = 0;
  for (const forest::SpeciesKernel& k : o.kernels)
    for (double m : k.mass) faint += m < kLeastMass ? 1 : 0;
  if (faint == 0) return std::nullopt;
  Refusal r = Refuse(RefusalKind::kNullModel, o.tested());
  const std::string reason = std::to_string(faint) + (faint == 1 ? " plant lies" : " plants lie") +
                             " so far outside the window that its kernel has almost no mass inside (below 1e-6); "
                             "correct the map or choose a larger bandwidth";
  r.detail = r.forest ? reason : "--null " + NullModelName(o.null_model) + ": " + reason;
  return r;
}

// How the curves of each species in turn as the focal one are simulated:
// on a map of any size by the focal engine, on kalvor's map by the plan of
// focal on that species.
struct EachFocalRun {
  const forest::FocalCurves* focal = nullptr;
  const SimulationPlan* plan = nullptr;
};

// Curves 1..N of `set` under each species in turn as the focal one: part
// k of curve c from simulation first + c - 1 of part k's species' own
// streams. The failure names the lowest simulation undefined for any
// species, its first undefined stage, and counts the species' undefined
// curves.
SimulationFailure EachFocalCurves(const TestRequest& q, const TestOutcome& o, const EachFocalRun& each, int first,
                                  CurveSet& set, const ProgressHook* progress) {
  const int stages = o.stages();
  const int count = set.simulations();
  SimulationFailure failure;
  for (std::size_t k = 0; k < o.parts.size(); ++k) {
    const int species = o.parts[k].species;
    ProgressHook shifted;
    if (progress != nullptr && progress->report)
      shifted = {[progress, done_before = static_cast<int>(k) * count](int done) { progress->report(done_before + done); },
                 progress->interval_seconds};
    CurveSet one(stages, count);
    SimulationFailure f;
    if (each.focal != nullptr) {
      const forest::FocalCurves& focal = *each.focal;
      const SimulationRun run{q.threads, first, q.stop, q.stop_at_undefined};
      f = RunSimulations(
          run, one,
          [&focal, &q, species]() -> Simulator {
            auto w = std::make_shared<forest::FocalCurves::Workspace>(focal.NewWorkspace());
            return [&focal, &q, species, w](std::uint64_t sim, std::span<double> out) {
              StreamSource random(q.seed, FocalStream(species, sim));
              return focal.Simulated(species - 1, random, *w, out);
            };
          },
          progress != nullptr ? &shifted : nullptr);
    } else {
      SimulationPlan plan = *each.plan;
      plan.null_model.species = species;
      plan.statistic = o.parts[k];
      plan.stream_base = FocalStream(species, 0);
      plan.first_simulation = first;
      f = SimulateCurves(plan, one, progress != nullptr ? &shifted : nullptr);
    }
    for (int c = 1; c <= count; ++c)
      std::copy_n(one.curve(c).begin(), stages, set.curve(c).begin() + static_cast<std::ptrdiff_t>(k) * stages);
    failure.count += f.count;
    if (f.simulation > 0 && (failure.simulation == 0 || f.simulation < failure.simulation)) {
      failure.simulation = f.simulation;
      failure.stage = f.stage;
    }
  }
  return failure;
}

// The simulated curves 1.. of `o.curves`: given, or simulated on the map.
void SimulatedCurves(const TestRequest& q, TestOutcome& o, TestObserver& observer,
                     const forest::ForestCurves* forest_curves, const SimulationPlan& plan, const EachFocalRun& each) {
  const int points = o.curves.points();
  if (q.given != nullptr) {
    for (int sim = 1; sim <= q.nsim; ++sim)
      std::copy_n(q.given->values.begin() + static_cast<std::ptrdiff_t>(sim - 1) * points, points,
                  o.curves.curve(sim).begin());
    o.undefined = UndefinedIn(o.curves, o.stages(), q.stop_at_undefined);
    return;
  }
  const bool each_focal = each.focal != nullptr || each.plan != nullptr;
  const ProgressHook* progress =
      observer.Progress(o.curves.simulations() * (each_focal ? static_cast<int>(o.parts.size()) : 1));
  if (each_focal) {
    o.undefined = EachFocalCurves(q, o, each, o.first, o.curves, progress);
  } else if (forest_curves != nullptr) {
    const ForestSimulation simulation{forest_curves, q.seed, {q.threads, o.first, q.stop, q.stop_at_undefined}};
    o.undefined = SimulateForestCurves(simulation, o.curves, progress);
  } else {
    o.undefined = SimulateCurves(plan, o.curves, progress);
  }
  observer.SimulationsDone();
}

// Simulations of each part computed again: a part whose curves were
// changed and its check lines written anew shows here.
std::optional<Refusal> VerifiedGiven(const TestRequest& q, TestOutcome& o, const forest::ForestCurves* forest_curves,
                                     const SimulationPlan& plan, const EachFocalRun& each,
                                     std::span<const int> part_of) {
  const int points = o.curves.points();
  for (const VerifiedSimulation& check : q.given->verify) {
    // With --undefined stop the simulations after the first undefined one were never run.
    if (q.stop_at_undefined && o.undefined.simulation > 0 && check.simulation > o.undefined.simulation) continue;
    CurveSet one(points, 1);
    if (each.focal != nullptr || each.plan != nullptr) {
      TestRequest alone = q;
      alone.stop = nullptr;
      alone.stop_at_undefined = false;
      EachFocalCurves(alone, o, each, check.simulation, one, nullptr);
    } else if (forest_curves != nullptr) {
      SimulateForestCurves({forest_curves, q.seed, {q.threads, check.simulation, nullptr, false}}, one, nullptr);
    } else {
      SimulationPlan single = plan;
      single.first_simulation = check.simulation;
      single.stop = nullptr;
      single.stop_at_undefined = false;
      SimulateCurves(single, one, nullptr);
    }
    const std::span<const double> again = one.curve(1);
    const std::span<const double> held = o.curves.curve(check.simulation);
    const auto same = [](std::span<const double> a, std::span<const double> b) {
      return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](double u, double v) {
        return std::bit_cast<std::uint64_t>(u) == std::bit_cast<std::uint64_t>(v);
      });
    };
    bool differs = !same(again, held);
    // A composite part: the simulation's second-stage p-values as well.
    const std::size_t tests = std::size(kAllTests);
    const std::size_t at = static_cast<std::size_t>(check.simulation - 1) * tests;
    if (!differs && q.composite > 0 && q.given->second_stage.size() >= at + tests) {
      std::vector<double> second(tests);
      SecondStageOf(q, o, part_of, check.simulation, held, second);
      differs = !same(second, std::span<const double>(q.given->second_stage).subspan(at, tests));
    }
    if (differs) {
      Refusal r = Refuse(RefusalKind::kPartDiffers, o.tested());
      r.detail = check.part;
      r.count = check.simulation;
      return r;
    }
  }
  return std::nullopt;
}

}  // namespace

SimulationPlan KalvorPlan(const TestRequest& q, const TestOutcome& o, const LoadedMap& map, const NullModel& model,
                          std::uint64_t seed) {
  SimulationPlan plan;
  plan.observed = map.map.get();
  plan.dens = map.dens.data();
  plan.ifsub = q.ifsub;
  plan.radii = o.radii;
  plan.statistic = o.statistic;
  plan.null_model = model;
  plan.seed = seed;
  return plan;
}

TestOutcome RunGlobalTest(const TestRequest& q, TestObserver& observer) {
  TestOutcome o;
  o.statistic = q.statistic;
  o.null_model = q.null_model;
  o.radii = q.radii;
  o.handed = q.map;
  const TestMap& tm = o.tested();
  if (auto refusal = Refusals(q, o, observer)) {
    o.refusal = std::move(*refusal);
    return o;
  }
  if (UsesKernels(o.null_model)) {
    // Each species' kernel (and its bandwidth by cross-validation) on a thread of its own.
    stats::Workers workers(std::max(1, q.threads));
    const forest::ParallelFor parallel = [&](int count, const std::function<void(int)>& body) {
      workers.ForEach(count, body);
    };
    o.kernels = tm.forest ? forest::ForestKernels(ForestNull(o.null_model), *tm.forest, parallel)
                          : MapKernels(o.null_model, *tm.kalvor.map, parallel);
    if (auto refusal = KernelRefusal(o)) {
      o.refusal = std::move(*refusal);
      return o;
    }
  }
  if (!observer.Ready(o)) {
    o.end = TestEnd::kCallerStopped;
    return o;
  }

  // A split run computes the simulations of its slice only.
  std::tie(o.first, o.last) =
      q.slices > 0 ? forest::SliceRange(q.nsim, q.slices, q.slice) : std::pair<int, int>{1, q.nsim};
  const int points = static_cast<int>(o.parts.size()) * o.stages();
  o.curves = CurveSet(points, o.last - o.first + 1);
  if (Fitted(o.null_model)) {
    if (!o.null_model.fits)
      o.null_model.fits = std::make_shared<const std::vector<forest::ThomasFit>>(
          FitSpecies(tm, o.null_model, o.kernels, q.thomas_fit, q.threads));
    o.fits = *o.null_model.fits;
    o.fit_rmax = forest::FitRange(tm.forest ? tm.forest->window
                                            : forest::Window::Rectangle(tm.kalvor.map->xmin, tm.kalvor.map->xmax,
                                                                        tm.kalvor.map->ymin, tm.kalvor.map->ymax),
                                  q.thomas_fit);
  }
  SimulationPlan plan;
  std::unique_ptr<forest::ForestCurves> forest_curves;
  if (tm.forest) {
    forest_curves = std::make_unique<forest::ForestCurves>(*tm.forest, o.radii, q.ifsub, ForestParts(o.parts),
                                                           ForestNull(o.null_model), o.kernels);
    ForestObservedCurve(*forest_curves, q.threads, o.curves.curve(0));
  } else {
    plan = KalvorPlan(q, o, tm.kalvor, o.null_model, q.seed);
    plan.kernels = o.kernels;
    plan.threads = q.threads;
    plan.stop = q.stop;
    plan.stop_at_undefined = q.stop_at_undefined;
    plan.first_simulation = o.first;
    ObservedCurve(plan, o.curves.curve(0));
  }
  // Each species in turn as the focal one: its own simulations.
  std::unique_ptr<forest::FocalCurves> focal;
  EachFocalRun each;
  if (EachFocal(o.null_model) && q.nsim > 0) {
    if (tm.forest) {
      focal = std::make_unique<forest::FocalCurves>(*tm.forest, o.radii, q.ifsub, o.null_model.kernel, o.kernels);
      each.focal = focal.get();
    } else {
      each.plan = &plan;
    }
  }
  o.wanted.assign(static_cast<std::size_t>(points), 0);
  for (int p = 0; p < points; ++p) o.wanted[p] = InTestRadii(q.test_from, q.test_to, o.radii[p % o.stages()]) ? 1 : 0;
  // Whether map `simulation` (0: the observed one) has plot centres at an
  // undefined radius; on a map of any size an undefined radius has none.
  auto centres = [&](int simulation, double radius) {
    // Each species in turn as the focal one: the simulations are the species' own (no plot: no centre).
    return !tm.forest && (simulation == 0 || !EachFocal(o.null_model)) &&
           HasPlotCentre(plan, static_cast<std::uint64_t>(simulation), radius);
  };
  for (int s = 0; s < o.stages() && q.nsim > 0; ++s)
    if (o.wanted[s] && std::isnan(o.curves.at(0, s))) {
      o.refusal = Refuse(RefusalKind::kUndefinedObserved, tm);
      o.refusal.radius = o.radii[s];
      o.refusal.plot_centres = centres(0, o.radii[s]);
      return o;
    }

  const std::size_t given_values = static_cast<std::size_t>(q.nsim) * static_cast<std::size_t>(points);
  if (q.given != nullptr && q.given->values.size() != given_values) {
    o.refusal = Refuse(RefusalKind::kPartsOtherLength, tm);
    return o;
  }
  SimulatedCurves(q, o, observer, forest_curves.get(), plan, each);
  // Point p of a curve is part p / stages at stage p % stages.
  std::vector<int> part_of(static_cast<std::size_t>(points));
  for (int p = 0; p < points; ++p) part_of[p] = p / o.stages();
  if (q.given != nullptr) {
    if (auto refusal = VerifiedGiven(q, o, forest_curves.get(), plan, each, part_of)) {
      o.refusal = std::move(*refusal);
      return o;
    }
  }
  if (o.undefined.simulation > 0)
    o.undefined_plot_centres = centres(o.first + o.undefined.simulation - 1,
                                       o.radii[static_cast<std::size_t>(o.undefined.stage)]);
  if (q.composite > 0 && !q.curves_only && !(q.stop_at_undefined && o.undefined.simulation > 0)) {
    if (q.given != nullptr) o.second_stage = q.given->second_stage;
    else o.second_stage = SecondStagePValues(q, o, part_of);
  }
  if (q.stop != nullptr && q.stop->load()) {
    o.end = TestEnd::kCallerStopped;
    return o;
  }
  if (q.slices > 0) {
    o.end = TestEnd::kSaved;
    return o;
  }
  if (q.stop_at_undefined && o.undefined.simulation > 0) {
    o.end = TestEnd::kStopped;
    return o;
  }
  if (q.curves_only) {
    o.end = TestEnd::kCurves;
    return o;
  }
  stats::Workers workers(std::max(1, q.threads));
  const forest::ParallelFor parallel = [&](int count, const std::function<void(int)>& body) {
    workers.ForEach(count, body);
  };
  o.results = TestCurves(o.curves, o.wanted, q.alpha, q.alternative, part_of, q.combination, parallel);
  o.results.fdr = FdrEnvelopeOf(o.results.tested, q.alpha, q.alternative, q.fdr_algorithm);
  if (q.composite > 0) o.composite = CompositePValues(o.results, o.second_stage, q.nsim);
  o.end = o.results.used.empty() ? TestEnd::kNothingDefined
          : o.results.no_information() ? TestEnd::kNoInformation
                                       : TestEnd::kDone;
  if (o.end == TestEnd::kDone && o.statistic.kind == Statistic::Kind::kSpeciesSet)
    o.species = TestSpecies({&o.curves, &o.results, o.parts, o.part_plants, o.stages(), o.rare, q.alpha,
                             q.alternative, q.combination, parallel, !EachFocal(o.null_model)});
  return o;
}

}  // namespace kalvor::ktest
