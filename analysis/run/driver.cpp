#include "analysis/run/driver.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/io/report.h"
#include "analysis/model/run_state.h"
#include "analysis/run/load.h"
#include "analysis/run/prepared_pass.h"
#include "analysis/run/random_map.h"
#include "analysis/stats/engine.h"
#include "analysis/stats/stage.h"
#include "analysis/stats/workers.h"

namespace kalvor::run {
namespace {

using io::Channels;
using io::Target;
using model::Limit;
using model::RunState;

// A stop: the stop text on the console, all files closed, the given exit
// status.
struct StopRun {
  int status = kStatusNormal;
};

// Writes the message of a limit to the console and the report, then stops.
[[noreturn]] void StopAt(Channels& ch, Limit limit) {
  io::WriteLimitMessage(ch, limit);
  throw StopRun{kStatusLimit};
}

// ---- stage loop -----------------------------------------------------------

// The radii of one pass and where its stage loop would stop.
struct StagePlan {
  std::array<double, model::kMaxStages + 1> radii{};
  int count = 0;       // stages begun, the one whose plots are too large included
  int stored = 0;      // stages computed
  bool too_large = false;
};

// The radii of the pass from radius `start`; stops the run before any stage
// when there would be more than the stage tables hold.
StagePlan PlanStages(Channels& ch, const RunState& s, double start) {
  StagePlan plan;
  plan.count = stats::StageRadii(start, s.params.sm, s.params.cr, s.map, plan.radii, &plan.too_large);
  plan.stored = plan.too_large ? plan.count - 1 : plan.count;
  if (plan.stored > model::kMaxStages) StopAt(ch, Limit::kStages);
  return plan;
}

// The stages of a single-map run, spread over the workers. Each stage's
// block is written as soon as the stage is computed, in stage order, exactly
// as a stage-by-stage loop writes it, while the workers go on with later
// stages. The workers also store each stage's summary row and contributions
// and format its block and its summary lines, so the driver only hands
// finished records to the files and the console; the summary lines are
// returned in `summaries` for the tables at the end.
int RunStages(Channels& ch, RunState& s, double start, stats::Workers& workers,
              std::vector<io::StageSummary>& summaries) {
  const model::Params& p = s.params;
  const StagePlan plan = PlanStages(ch, s, start);
  const stats::PassInput input{&s.map, s.dens.data(), s.idx.data(), p.ifsub};
  const std::size_t stored = static_cast<std::size_t>(plan.stored);
  const stats::PassEngine engine(input, std::span<const double>(plan.radii.data(), stored), &workers);

  std::vector<io::StageBlock> blocks(stored);
  summaries.assign(stored, io::StageSummary{});
  auto compute = [&](int st) {
    stats::StageResult r;
    engine.ComputeStage(st, r);
    blocks[st] = io::FormatStageBlock(st + 1, stats::PlotSize(r.radius), r.radius, p.sub_mode(), s.map.nsp,
                                      r.presence, r.around, r.entropy);
    std::array<float, model::kMaxSpecies + 1>& contribution = s.contribution[st];
    for (int k = 1; k <= s.map.nsp; ++k) contribution[k] = static_cast<float>(r.contribution[k]);
    model::SummaryRow& row = s.summary[st];
    row.t = st + 1;
    row.radius = static_cast<float>(r.radius);
    row.plots = r.plots;
    row.variance = r.variance;
    row.expected = r.expected;
    row.delta = static_cast<float>(r.delta);
    summaries[st] = io::FormatStageSummary(row, contribution, s.map.nsp);
  };
  auto write = [&](int st) {
    io::WriteStageBlock(ch, blocks[st]);
    blocks[st] = io::StageBlock{};
    s.rows = st + 1;
  };
  workers.ForEachInOrder(plan.stored, compute, write);

  if (plan.too_large) {
    const double radius = plan.radii[plan.count - 1];
    io::WriteStageHeader(ch, plan.count, stats::PlotSize(radius), radius);
    io::WritePlotsTooLarge(ch);
    throw StopRun{kStatusLimit};
  }
  return plan.count;
}

// The stage computations of an envelope run. Each pass is handed to the
// workers with its own copy of the map, densities and rank order, while the
// driver goes on with the files of the next pass; the Delta MCI values are
// folded into the envelope in pass order. A stage writes nothing in an
// envelope run, so the files and the console see exactly the sequence of
// a pass-by-pass run.
class EnvelopePasses {
  static constexpr std::size_t kPassMemory = 24u << 20;  // for the tables of the passes held

 public:
  explicit EnvelopePasses(stats::Workers& workers) : workers_(workers) {}

  // Starts the stages of the current pass; returns their number.
  int Start(Channels& ch, RunState& s, double start) {
    const StagePlan plan = PlanStages(ch, s, start);
    if (plan.too_large) {
      // The stages before it would change nothing that is ever written.
      io::WritePlotsTooLarge(ch);
      throw StopRun{kStatusLimit};
    }
    auto pass = std::make_shared<Pass>();
    pass->map = s.map;
    pass->dens = s.dens;
    pass->idx = s.idx;
    pass->ifsub = s.params.ifsub;
    pass->radii.assign(plan.radii.begin(), plan.radii.begin() + plan.count);
    pass->delta.assign(pass->radii.size(), 0.0);
    pass->defined.assign(pass->radii.size(), 0);
    pending_.push_back(pass);
    stats::Workers& workers = workers_;
    workers_.Post([pass, &workers] { pass->Compute(workers); });
    FoldDone(s);
    // Passes held at once: two per thread, fewer when the tables of a pass
    // being computed are large, so memory stays bounded on any machine.
    const std::size_t threads = static_cast<std::size_t>(workers_.threads());
    const std::size_t held =
        std::clamp<std::size_t>(kPassMemory / (stats::PassEngine::MemoryFor(s.map) + 1), 2, 2 * threads);
    // When every helper has a pass running and another queued, the driver
    // computes one as well rather than reading further ahead; when the file
    // work is the slower part it never gets that far ahead and only reads.
    while (pending_.size() + 1 >= held && workers_.RunOne()) FoldDone(s);
    while (pending_.size() > held) FoldFront(s);
    return plan.count;
  }

  // Waits for the passes still running and folds them in.
  void Finish(RunState& s) {
    while (!pending_.empty()) FoldFront(s);
  }

 private:
  struct Pass {
    model::PointMap map;
    std::array<double, model::kMaxSpecies + 1> dens{};
    std::array<std::int16_t, model::kMaxPlants> idx{};
    std::int32_t ifsub = 0;
    std::vector<double> radii;
    std::vector<double> delta;
    std::vector<std::uint8_t> defined;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;

    void Compute(stats::Workers& workers) {
      const stats::PassInput input{&map, dens.data(), idx.data(), ifsub};
      const stats::PassEngine engine(input, radii, &workers);
      workers.ForEach(engine.stages(), [&](int st) {
        stats::StageResult r;
        engine.ComputeStage(st, r);
        delta[st] = r.delta;
        defined[st] = r.defined() ? 1 : 0;
      });
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      finished.notify_all();
    }
    bool Done() {
      std::lock_guard<std::mutex> lock(mutex);
      return done;
    }
  };

  // Folds the oldest passes as long as they are done.
  void FoldDone(RunState& s) {
    while (!pending_.empty() && pending_.front()->Done()) FoldFront(s);
  }

  // Waits for the oldest pass (helping with queued work meanwhile) and
  // narrows the envelope with its stages.
  void FoldFront(RunState& s) {
    const std::shared_ptr<Pass> pass = pending_.front();
    while (!pass->Done()) {
      if (workers_.RunOne()) continue;
      std::unique_lock<std::mutex> lock(pass->mutex);
      pass->finished.wait(lock, [&] { return pass->done; });
    }
    for (std::size_t st = 0; st < pass->radii.size(); ++st) {
      if (!pass->defined[st]) continue;
      const double delta = pass->delta[st];
      if (s.emin[st] > delta) s.emin[st] = static_cast<float>(delta);
      if (s.emax[st] < delta) s.emax[st] = static_cast<float>(delta);
    }
    pending_.pop_front();
  }

  stats::Workers& workers_;
  std::deque<std::shared_ptr<Pass>> pending_;
};

// ---- the run --------------------------------------------------------------

// The point map as read in an envelope run's pass. The passes read the same
// data file again and again; when its bytes have not changed, reading it
// gives the same plants: a null value in a record keeps what the slot held,
// and for every plant that is what the same record gave the pass before
// (the positions are drawn anew in every pass anyway).
struct DataFile {
  bool valid = false;
  std::string bytes;
  model::PointMap map;

  bool Holds(Channels& ch) const {
    if (!valid) return false;
    std::optional<std::string_view> content = ch.Content(io::kUnitMap);
    return content && *content == bytes;
  }
  void Keep(Channels& ch, const model::PointMap& m) {
    std::optional<std::string_view> content = ch.Content(io::kUnitMap);
    valid = content.has_value();
    if (valid) {
      bytes.assign(content->begin(), content->end());
      map = m;
    }
  }
};

void Run(Channels& ch, RunState& s, stats::Workers& workers) {
  io::WriteBanner(ch);
  ReadParameters(ch, s);
  const model::Params& p = s.params;
  s.rows = 0;
  s.emin.fill(10000.0f);
  s.emax.fill(-10000.0f);
  s.isim = 0;
  s.seed = p.init;

  double start = p.r;
  int stages = 0;
  EnvelopePasses envelope(workers);
  DataFile data;
  std::vector<io::StageSummary> summaries;
  std::unique_ptr<PassPipeline> pipeline;
  int pipeline_first = 1;  // the pass the pipeline's first map is for
  for (;;) {
    ch.Rewind(io::kUnitMap);
    ++s.isim;
    if (p.ia >= 2 && s.isim > p.ia) break;
    ReadRectangle(ch, io::kUnitMap, s.map);
    const bool first = p.ia <= 1 || s.isim == 1;
    if (first) {
      io::WriteHeading(ch, p, s.map);
      if (const Limit limit = CheckArea(s.map); limit != Limit::kNone) StopAt(ch, limit);
    }
    if (p.ia >= 2) io::WritePassLine(ch, s.isim);
    if (p.ia >= 2 && data.Holds(ch)) {
      // The same data as in the pass before: the same plants.
      s.map = data.map;
    } else {
      if (const Limit limit = ReadIndividuals(ch.Reader(io::kUnitMap), s.map); limit != Limit::kNone)
        StopAt(ch, limit);
      if (p.ia >= 2) {
        data.Keep(ch, s.map);
        pipeline.reset();
        if (data.valid) pipeline = std::make_unique<PassPipeline>(workers, s.map, s.seed, p.ia - s.isim + 1);
        pipeline_first = s.isim;
      }
    }
    ComputeDensities(s.map, s.dens);
    if (first) io::WriteBasicStatistics(ch, s.map, s.dens, p.ia <= 1);

    std::shared_ptr<const PreparedPass> prepared;
    if (p.ia >= 1) {
      if (p.ia == 1) ch.Close(io::kUnitMap);
      ch.Open(io::kUnitSimMap, "RANVER.D$$");
      if (pipeline) prepared = pipeline->Take(s.isim - pipeline_first + 1, s.seed);
      if (prepared) {
        ch.WriteText(io::kUnitSimMap, prepared->map_text);
        s.seed = prepared->seed_after;
      } else {
        BuildSimulatedMap(ch, io::kUnitSimMap, s.map, s.seed);
      }
      if (p.ia == 1) ch.Close(io::kUnitSimMap);
      ch.Close(io::kUnitRank);
      ch.Open(io::kUnitRank, "RANVER.S$$");
    }
    const std::span<std::int16_t> idx(s.idx.data(), static_cast<std::size_t>(s.map.n));
    bool rank_known = false;
    if (!(p.ia == 0 && p.iord == 0)) {
      io::WriteRankingUnderway(ch);
      std::string rank_text;
      if (p.ia >= 2) {
        ch.Rewind(io::kUnitSimMap);
        if (prepared && prepared->ok && ch.Content(io::kUnitSimMap) == std::string_view(prepared->map_text)) {
          // The file holds the prepared text, so reading it back gives the
          // prepared values.
          std::copy_n(prepared->map.isp.begin(), s.map.n, s.map.isp.begin());
          std::copy_n(prepared->map.x.begin(), s.map.n, s.map.x.begin());
          std::copy_n(prepared->map.y.begin(), s.map.n, s.map.y.begin());
          std::copy_n(prepared->idx.begin(), s.map.n, s.idx.begin());
          rank_text = prepared->rank_text;
          rank_known = true;
        } else {
          ReadSimulatedMapBack(ch, io::kUnitSimMap, s.map);
        }
      }
      if (!rank_known) {
        ComputeRankOrder(s.map, idx);
        rank_text = io::RankOrderText(idx);
      }
      ch.WriteText(io::kUnitRank, rank_text);
      ch.Rewind(io::kUnitRank);
      rank_known = rank_known && ch.Content(io::kUnitRank) == std::string_view(rank_text);
    } else {
      ch.Rewind(io::kUnitRank);
    }
    if (!rank_known) ch.ReadRankOrder(io::kUnitRank, idx);
    if (!RankOrderFits(s.map, std::span<const std::int16_t>(s.idx.data(), s.map.n))) StopAt(ch, Limit::kRankOrder);

    if (p.ia >= 2) {
      stages = envelope.Start(ch, s, start);
    } else {
      stages = RunStages(ch, s, start, workers, summaries);
    }
    if (p.ia <= 1) {
      ch.Open(io::kUnitGraph, p.fngraph);
      io::WriteSummaryTables(ch, s.map.nsp, summaries);
      ch.Close(io::kUnitGraph);
    }
    start = static_cast<double>(s.r0);
    ch.Close(io::kUnitSimMap);
    if (p.ia < 2) return;
  }

  envelope.Finish(s);
  ch.CloseAndDelete(io::kUnitRank);
  ch.Open(io::kUnitGraph, p.fngraph);
  io::WriteEnvelope(ch, s, stages);
  ch.Close(io::kUnitGraph);
}

}  // namespace

int RunAnalysis(io::FileSystem& fs, const RunOptions& options) {
  io::Console console(options.out, options.in);
  Channels ch(fs, console, options.args);
  auto state = std::make_unique<RunState>();
  stats::Workers workers(options.threads, options.start_thread);
  int status = kStatusNormal;
  try {
    try {
      Run(ch, *state, workers);
    } catch (const StopRun& stop) {
      status = stop.status;
    }
    // Records held back are written before the stop text: a write refused
    // now (a full disk) must end the run with the failure report alone.
    ch.WritePending();
    console.FinishLine();
    std::fputs("Stop - Program terminated.\r\n", options.out);
    console.Flush();
    ch.CloseAll();
    return status;
  } catch (const io::IoFailure& failure) {
    ch.FlushAll();
    console.Flush();
    const std::string report = io::ErrorReport(failure);  // a name may hold any byte, NUL too
    std::fwrite(report.data(), 1, report.size(), options.err);
    std::fflush(options.err);
    return kStatusFailure;
  }
}

}  // namespace kalvor::run
