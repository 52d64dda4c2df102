#include "analysis/run/driver.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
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

// The stage computations of an envelope run. A pass whose values were
// prepared ahead has its stages computed already (or on the way) from
// those values; any other pass is handed to the workers with its own copy
// of the map, densities and rank order, while the driver goes on with the
// files of the next pass. The Delta MCI values are folded into the envelope
// in pass order. A stage writes nothing in an envelope run, so the files
// and the console see exactly the sequence of a pass-by-pass run.
class EnvelopePasses {
  static constexpr std::size_t kPassMemory = 16u << 20;  // for the tables of the passes held

 public:
  explicit EnvelopePasses(stats::Workers& workers) : workers_(workers) {}

  // Starts the stages of the current pass (or takes those computed from
  // `prepared`, when they were computed from the pass's own values);
  // returns their number.
  int Start(Channels& ch, RunState& s, double start, std::shared_ptr<const PreparedPass> prepared) {
    const StagePlan plan = PlanStages(ch, s, start);
    if (plan.too_large) {
      // The stages before it would change nothing that is ever written.
      io::WritePlotsTooLarge(ch);
      throw StopRun{kStatusLimit};
    }
    const std::span<const double> radii(plan.radii.data(), static_cast<std::size_t>(plan.count));
    if (prepared && prepared->StagesFor(s.dens, s.map.nsp, radii, s.params.ifsub)) {
      pending_.push_back(std::move(prepared));
    } else {
      auto pass = std::make_shared<CopiedPass>(s, radii);
      pending_.push_back(pass);
      stats::Workers& workers = workers_;
      workers_.Post([pass, &workers] { pass->Run(workers); });
    }
    FoldDone(s);
    // Passes still being computed at once, whether prepared ahead or copied
    // here: two per thread, fewer when the tables of a pass are large, so
    // memory stays bounded on any machine, however many threads it has (a
    // pass that is done holds its values only, not its table).
    const std::size_t threads = static_cast<std::size_t>(workers_.threads());
    const std::size_t held =
        std::clamp<std::size_t>(kPassMemory / (stats::PassEngine::MemoryFor(s.map) + 1), 2, 2 * threads);
    // When every helper has a pass running and another queued, the driver
    // computes one as well rather than reading further ahead; when the file
    // work is the slower part it never gets that far ahead and only reads.
    while (Running() + 1 >= held && workers_.RunOne()) FoldDone(s);
    while (Running() > held) FoldFront(s);
    return plan.count;
  }

  // Waits for the passes still running and folds them in.
  void Finish(RunState& s) {
    while (!pending_.empty()) FoldFront(s);
  }

 private:
  // The passes held that are not done yet.
  std::size_t Running() const {
    return static_cast<std::size_t>(
        std::count_if(pending_.begin(), pending_.end(), [](const auto& pass) { return !pass->Done(); }));
  }

  // Folds the oldest passes as long as they are done.
  void FoldDone(RunState& s) {
    while (!pending_.empty() && pending_.front()->Done()) FoldFront(s);
  }

  // Waits for the oldest pass (helping with queued work meanwhile) and
  // narrows the envelope with its stages.
  void FoldFront(RunState& s) {
    const std::shared_ptr<const PassOutcome> pass = pending_.front();
    pass->Wait(workers_);
    for (std::size_t st = 0; st < pass->delta().size(); ++st) {
      if (!pass->defined()[st]) continue;
      const double delta = pass->delta()[st];
      if (s.emin[st] > delta) s.emin[st] = static_cast<float>(delta);
      if (s.emax[st] < delta) s.emax[st] = static_cast<float>(delta);
    }
    pending_.pop_front();
  }

  stats::Workers& workers_;
  std::deque<std::shared_ptr<const PassOutcome>> pending_;
};

// ---- the run --------------------------------------------------------------

// The data file's bytes and the plants they gave, kept from one pass of an
// envelope run to the next. Larger data files are simply read again.
struct DataFile {
  static constexpr std::size_t kLimit = 4u << 20;
  std::optional<std::string> bytes;
  model::PointMap map;

  bool Holds(Channels& ch) const { return bytes && ch.Holds(io::kUnitMap, *bytes); }
  void Keep(Channels& ch, const model::PointMap& m) {
    bytes = ch.Data(io::kUnitMap, kLimit);
    if (bytes) map = m;
  }
};

// One run, step by step: start-up, then per pass the map, the simulated
// map, the rank order and the stages, then the summary tables (one map) or,
// after the last pass, the envelope. Each step writes its records and opens
// and closes its channels in the order of the run; the fast paths keep the
// values and the bytes of the plain steps.
class Driver {
 public:
  Driver(Channels& ch, RunState& s, stats::Workers& workers)
      : ch_(ch), s_(s), p_(s.params), workers_(workers), envelope_(workers) {}

  void Run() {
    StartUp();
    while (BeginPass()) {
      ReadMap();
      if (p_.ia >= 1) MakeSimulatedMap();
      ReadRankOrder();
      RunStageLoop();
      if (!p_.envelope_run()) WriteSummary();
      EndPass();
      if (!p_.envelope_run()) return;
    }
    WriteEnvelopeOutput();
  }

 private:
  // Banner, parameter file, the files it names; the tables carried over
  // the passes.
  void StartUp() {
    io::WriteBanner(ch_);
    ReadParameters(ch_, s_);
    s_.rows = 0;
    s_.emin.fill(10000.0f);
    s_.emax.fill(-10000.0f);
    s_.isim = 0;
    s_.seed = p_.init;
    start_ = p_.r;
  }

  // Rewinds the data file and counts the pass; false once an envelope run
  // has made all its passes.
  bool BeginPass() {
    ch_.Rewind(io::kUnitMap);
    ++s_.isim;
    prepared_.reset();
    prepared_values_ = false;
    return !(p_.envelope_run() && s_.isim > p_.ia);
  }

  // The report heading, the basic statistics and the species table are
  // written once: in a single-map run and in an envelope run's first pass.
  bool FirstPass() const { return !p_.envelope_run() || s_.isim == 1; }

  // The rectangle and the plants of the data file, the densities.
  void ReadMap() {
    ReadRectangle(ch_, io::kUnitMap, s_.map);
    if (FirstPass()) {
      io::WriteHeading(ch_, p_, s_.map);
      if (const Limit limit = CheckArea(s_.map); limit != Limit::kNone) StopAt(ch_, limit);
    }
    if (p_.envelope_run()) io::WritePassLine(ch_, s_.isim);
    const bool read = !ReuseDataFile();
    if (read) ReadPlants();
    ComputeDensities(s_.map, s_.dens);
    if (read) StartPipeline();
    if (FirstPass()) io::WriteBasicStatistics(ch_, s_.map, s_.dens, !p_.envelope_run());
  }

  // Fast path: an envelope run reads the same data file in every pass. When
  // its bytes are those of the pass before, reading it gives the same
  // plants: a null value in a record keeps what the slot held, and for every
  // plant that is what the same record gave the pass before (the positions
  // are drawn anew in every pass anyway).
  bool ReuseDataFile() {
    if (!p_.envelope_run() || !data_.Holds(ch_)) return false;
    s_.map = data_.map;
    return true;
  }

  void ReadPlants() {
    if (const Limit limit = ReadIndividuals(ch_.Reader(io::kUnitMap), s_.map); limit != Limit::kNone)
      StopAt(ch_, limit);
    if (!p_.envelope_run()) return;
    data_.Keep(ch_, s_.map);
  }

  // The simulated maps of this and the later passes are drawn from the
  // plants just read: they can be prepared ahead, with the stages of each,
  // as long as the data file stays.
  void StartPipeline() {
    if (!p_.envelope_run()) return;
    pipeline_.reset();
    if (!data_.bytes) return;
    pipeline_ = std::make_unique<PassPipeline>(workers_, s_.map, s_.seed, p_.ia - s_.isim + 1, PlanOfPasses());
    pipeline_first_ = s_.isim;
  }

  // What the stages of this and the later passes are computed with; none
  // when the stage loop would stop the run.
  std::shared_ptr<const PreparedStagePlan> PlanOfPasses() const {
    auto radii_from = [&](double start, std::vector<double>& out) {
      std::array<double, model::kMaxStages + 1> radii{};
      bool too_large = false;
      const int count = stats::StageRadii(start, p_.sm, p_.cr, s_.map, radii, &too_large);
      out.assign(radii.begin(), radii.begin() + count);
      return !too_large && count <= model::kMaxStages;
    };
    auto plan = std::make_shared<PreparedStagePlan>();
    plan->dens = s_.dens;
    plan->ifsub = p_.ifsub;
    if (!radii_from(start_, plan->first_radii) || !radii_from(static_cast<double>(s_.r0), plan->later_radii))
      return nullptr;
    return plan;
  }

  // The simulated map on "RANVER.D$$"; channel 4 moves to "RANVER.S$$".
  void MakeSimulatedMap() {
    if (p_.ia == 1) ch_.Close(io::kUnitMap);
    ch_.Open(io::kUnitSimMap, "RANVER.D$$");
    WriteSimulatedMap();
    if (p_.ia == 1) ch_.Close(io::kUnitSimMap);
    // An envelope run closes and opens its work files in every pass; the
    // file kept from the pass before serves as the new open's when it is
    // the same file (closing it each time would send its data to the disk).
    if (ch_.IsOpen(io::kUnitRank) && ch_.NameOf(io::kUnitRank) == "RANVER.S$$") {
      ch_.CloseToReopen(io::kUnitRank);
    } else {
      ch_.Close(io::kUnitRank);
    }
    ch_.Open(io::kUnitRank, "RANVER.S$$");
  }

  // Fast path: the map prepared on the workers for this pass, when it was
  // drawn with this generator state, is the map the draws here would give;
  // its text is written as it is.
  void WriteSimulatedMap() {
    if (pipeline_) prepared_ = pipeline_->Take(s_.isim - pipeline_first_ + 1, s_.seed);
    if (prepared_) {
      ch_.WriteText(io::kUnitSimMap, prepared_->map_text);
      s_.seed = prepared_->seed_after;
    } else {
      BuildSimulatedMap(ch_, io::kUnitSimMap, s_.map, s_.seed);
    }
  }

  // The rank order of the pass, computed and saved or read from the
  // ranking file, and checked against the plants.
  void ReadRankOrder() {
    const std::span<std::int16_t> idx(s_.idx.data(), static_cast<std::size_t>(s_.map.n));
    bool known = false;  // idx holds what reading the file back gives
    if (p_.ia == 0 && p_.iord == 0) {
      ch_.Rewind(io::kUnitRank);
    } else {
      known = ComputeAndSaveRankOrder(idx);
    }
    if (!known) ch_.ReadRankOrder(io::kUnitRank, idx);
    if (!RankOrderFits(s_.map, idx)) StopAt(ch_, Limit::kRankOrder);
    // The stages computed from the prepared values serve the pass when its
    // plants and rank order are the prepared ones.
    prepared_values_ = known;
    if (prepared_) prepared_->ReleaseTexts();
  }

  // Returns whether `idx` already holds what the file reads back.
  bool ComputeAndSaveRankOrder(std::span<std::int16_t> idx) {
    io::WriteRankingUnderway(ch_);
    const bool prepared = p_.envelope_run() && ReadSimulatedMapBack();
    std::string computed;
    std::string_view text;
    if (prepared) {
      text = prepared_->rank_text;
    } else {
      ComputeRankOrder(s_.map, idx);
      computed = io::RankOrderText(idx);
      text = computed;
    }
    ch_.WriteText(io::kUnitRank, text);
    ch_.Rewind(io::kUnitRank);
    // Fast path: a file that holds exactly the prepared text reads back as
    // the prepared order.
    return prepared && ch_.Holds(io::kUnitRank, text);
  }

  // An envelope run analyses the simulated map as read back from its work
  // file. Fast path: when the file holds exactly the prepared text, reading
  // it gives the prepared values, and their rank order is the prepared one;
  // returns whether those were taken.
  bool ReadSimulatedMapBack() {
    ch_.Rewind(io::kUnitSimMap);
    if (prepared_ && prepared_->ok && ch_.Holds(io::kUnitSimMap, prepared_->map_text)) {
      const int n = s_.map.n;
      std::copy_n(prepared_->map.isp.begin(), n, s_.map.isp.begin());
      std::copy_n(prepared_->map.x.begin(), n, s_.map.x.begin());
      std::copy_n(prepared_->map.y.begin(), n, s_.map.y.begin());
      std::copy_n(prepared_->idx.begin(), n, s_.idx.begin());
      return true;
    }
    run::ReadSimulatedMapBack(ch_, io::kUnitSimMap, s_.map);
    return false;
  }

  // The stages of the pass: written as they are computed (one map), or
  // handed to the workers for the envelope.
  void RunStageLoop() {
    if (p_.envelope_run()) {
      stages_ = envelope_.Start(ch_, s_, start_, prepared_values_ ? prepared_ : nullptr);
    } else {
      stages_ = RunStages(ch_, s_, start_, workers_, summaries_);
    }
  }

  // The summary tables of a single-map run; the graph data file is opened
  // after their heading has gone to the console and the report.
  void WriteSummary() {
    io::WriteSummaryHeading(ch_);
    ch_.Open(io::kUnitGraph, p_.fngraph);
    io::WriteSummaryTables(ch_, s_.map.nsp, summaries_);
    ch_.Close(io::kUnitGraph);
  }

  // Later passes start from the first radius as stored in single precision.
  void EndPass() {
    start_ = static_cast<double>(s_.r0);
    if (p_.envelope_run() && s_.isim < p_.ia) {
      ch_.CloseToReopen(io::kUnitSimMap);
    } else {
      ch_.Close(io::kUnitSimMap);
    }
  }

  // After the last pass of an envelope run.
  void WriteEnvelopeOutput() {
    envelope_.Finish(s_);
    ch_.CloseAndDelete(io::kUnitRank);
    ch_.Open(io::kUnitGraph, p_.fngraph);
    io::WriteEnvelope(ch_, s_, stages_);
    ch_.Close(io::kUnitGraph);
  }

  Channels& ch_;
  RunState& s_;
  const model::Params& p_;
  stats::Workers& workers_;
  EnvelopePasses envelope_;
  double start_ = 0.0;  // radius of the pass's first stage
  int stages_ = 0;      // stages of the last pass
  std::vector<io::StageSummary> summaries_;
  DataFile data_;
  std::unique_ptr<PassPipeline> pipeline_;
  int pipeline_first_ = 1;  // the pass the pipeline's first map is for
  std::shared_ptr<PreparedPass> prepared_;  // this pass's map, when prepared ahead
  bool prepared_values_ = false;            // the pass works with the prepared values
};

}  // namespace

int RunAnalysis(io::FileSystem& fs, const RunOptions& options) {
  io::Console console(options.out, options.in);
  Channels ch(fs, console, options.args);
  auto state = std::make_unique<RunState>();
  stats::Workers workers(options.threads, options.start_thread);
  try {
    int status = kStatusNormal;
    try {
      Driver(ch, *state, workers).Run();
    } catch (const StopRun& stop) {
      status = stop.status;
    }
    // Records held back are written before the stop text: a write refused
    // now (a full disk) must end the run with the failure report alone.
    ch.WritePending();
    io::WriteStop(ch);
    ch.CloseAll();
    return status;
  } catch (const io::IoFailure& failure) {
    ch.FlushAll();
    console.Flush();
    io::WriteErrorReport(options.err, failure);
    return kStatusFailure;
  }
}

}  // namespace kalvor::run
