#include "analysis/run/prepared_pass.h"

#include <algorithm>
#include <cstring>

#include "analysis/io/reader.h"
#include "analysis/io/report.h"
#include "analysis/run/load.h"
#include "analysis/run/random_map.h"
#include "analysis/stats/engine.h"

namespace kalvor::run {

// ---- outcomes of passes ---------------------------------------------------

bool PassOutcome::Done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

void PassOutcome::Wait(stats::Workers& workers) const {
  while (!Done()) {
    if (workers.RunOne()) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done_; });
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
}

void PassOutcome::Compute(const stats::PassInput& input, std::span<const double> radii,
                          stats::Workers* workers) noexcept {
  std::exception_ptr failure;
  try {
    delta_.assign(radii.size(), 0.0);
    defined_.assign(radii.size(), 0);
    const stats::PassEngine engine(input, radii, workers);
    stats::RunEach(workers, engine.stages(), [&](int st) {
      stats::StageResult r;
      engine.ComputeStage(st, r);
      delta_[static_cast<std::size_t>(st)] = r.delta;
      defined_[static_cast<std::size_t>(st)] = r.defined() ? 1 : 0;
    });
  } catch (...) {
    failure = std::current_exception();
  }
  MarkDone(failure);
}

void PassOutcome::MarkDone(std::exception_ptr failure) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  failure_ = failure;
  done_ = true;
  finished_.notify_all();
}

CopiedPass::CopiedPass(const model::RunState& s, std::span<const double> radii)
    : map_(s.map), dens_(s.dens), idx_(s.idx), ifsub_(s.params.ifsub), radii_(radii.begin(), radii.end()) {}

void CopiedPass::Run(stats::Workers& workers) noexcept {
  Compute(stats::PassInput{&map_, dens_.data(), idx_.data(), ifsub_}, radii_, &workers);
}

// ---- prepared passes ------------------------------------------------------

bool PreparedPass::StagesFor(std::span<const double> dens, int nsp, std::span<const double> radii,
                             std::int32_t ifsub) const {
  if (!ok || plan_ == nullptr || radii_ == nullptr || plan_->ifsub != ifsub) return false;
  if (!std::equal(radii.begin(), radii.end(), radii_->begin(), radii_->end())) return false;
  const std::size_t species = static_cast<std::size_t>(std::max(nsp, 0)) + 1;
  return species <= dens.size() && std::memcmp(dens.data(), plan_->dens.data(), species * sizeof(double)) == 0;
}

void PreparedPass::ReleaseTexts() {
  std::string().swap(map_text);
  std::string().swap(rank_text);
}

void PreparedPass::MarkPrepared() noexcept {
  std::lock_guard<std::mutex> lock(prepared_mutex_);
  prepared_ = true;
  prepared_cv_.notify_all();
}

void PreparedPass::WaitPrepared() const {
  std::unique_lock<std::mutex> lock(prepared_mutex_);
  prepared_cv_.wait(lock, [&] { return prepared_; });
}

void PreparePass(const model::PointMap& base, std::int32_t seed, PreparedPass& out) {
  out.seed = seed;
  out.map = base;
  DrawSimulatedMap(out.map, seed);
  out.seed_after = seed;
  model::PointMap& m = out.map;
  const std::size_t n = static_cast<std::size_t>(m.n);

  // The positions as the pass works with them: read back from the text.
  std::vector<float> x(n), y(n);
  out.map_text = io::SimulatedMapText(m, x, y, out.ok);
  if (out.ok) {
    std::copy(x.begin(), x.end(), m.x.begin());
    std::copy(y.begin(), y.end(), m.y.begin());
  } else {
    io::RecordReader reader(out.map_text);
    float rectangle[4] = {};
    const io::Target rect[] = {&rectangle[0], &rectangle[1], &rectangle[2], &rectangle[3]};
    out.ok = reader.ReadFree(rect) == io::kReadOk;
    for (int i = 0; out.ok && i < m.n; ++i) {
      const io::Target record[] = {&m.isp[i], &m.x[i], &m.y[i]};
      out.ok = reader.ReadFree(record) == io::kReadOk;
    }
    if (!out.ok) return;
  }
  const std::span<std::int16_t> idx(out.idx.data(), n);
  ComputeRankOrder(m, idx);
  out.rank_text = io::RankOrderText(idx);
}

namespace {

// Memory the pipeline's passes may hold at once (their texts and values,
// and the tables of the ones being computed).
constexpr std::size_t kPipelineMemory = 32u << 20;

// Prepares `slot` on the calling thread, which holds the claim; what stops
// it is kept in `failure`.
void PrepareClaimed(PreparedPass& slot, const model::PointMap& base, std::int32_t seed,
                    std::exception_ptr& failure) noexcept {
  try {
    PreparePass(base, seed, slot);
  } catch (...) {
    failure = std::current_exception();
  }
}

}  // namespace

PassPipeline::PassPipeline(stats::Workers& workers, const model::PointMap& base, std::int32_t seed, int passes,
                           std::shared_ptr<const PreparedStagePlan> plan)
    : workers_(workers),
      base_(std::make_shared<const model::PointMap>(base)),
      plan_(std::move(plan)),
      next_seed_(seed),
      draws_per_pass_(2 * static_cast<std::int64_t>(base.n)),
      passes_(passes) {
  // One pass ahead per thread (and one for the driver), fewer when a
  // pass's texts, values and tables are large.
  const std::size_t n = static_cast<std::size_t>(std::max(base.n, 0));
  const std::size_t per_pass =
      (plan_ ? stats::PassEngine::MemoryFor(base) : 0) + sizeof(PreparedPass) + 64 * n + 1;
  ahead_ = static_cast<int>(std::clamp<std::size_t>(kPipelineMemory / per_pass, 1,
                                                    static_cast<std::size_t>(workers.threads()) + 1));
}

void PassPipeline::Launch() {
  auto slot = std::make_shared<PreparedPass>();
  const std::int32_t seed = next_seed_;
  if (draws_per_pass_ > 0) next_seed_ = SkipDraws(next_seed_, static_cast<std::uint64_t>(draws_per_pass_));
  slot->seed = seed;
  slot->plan_ = plan_;
  if (plan_) slot->radii_ = launched_ == 0 ? &plan_->first_radii : &plan_->later_radii;
  std::shared_ptr<const model::PointMap> base = base_;
  workers_.Post([slot, base, seed]() noexcept {
    if (!slot->Claim()) return;  // the driver prepares it
    PrepareClaimed(*slot, *base, seed, slot->prepare_failure_);
    slot->MarkPrepared();
    slot->ComputeStages();
  });
  slots_.push_back(std::move(slot));
  ++launched_;
}

void PreparedPass::ComputeStages() noexcept {
  if (prepare_failure_ || !ok || radii_ == nullptr) {
    MarkDone(nullptr);
    return;
  }
  Compute(stats::PassInput{&map, plan_->dens.data(), idx.data(), plan_->ifsub}, *radii_, nullptr);
}

std::shared_ptr<PreparedPass> PassPipeline::Take(int pass, std::int32_t seed) {
  while (launched_ < passes_ && launched_ < pass + ahead_) Launch();
  while (!slots_.empty() && launched_ - static_cast<int>(slots_.size()) + 1 < pass) slots_.pop_front();
  if (slots_.empty() || launched_ - static_cast<int>(slots_.size()) + 1 != pass) return nullptr;
  std::shared_ptr<PreparedPass> slot = slots_.front();
  slots_.pop_front();
  if (slot->Claim()) {
    // No thread has begun it: prepared here, its stages on a worker.
    PrepareClaimed(*slot, *base_, slot->seed, slot->prepare_failure_);
    slot->MarkPrepared();
    workers_.Post([slot]() noexcept { slot->ComputeStages(); });
  } else {
    slot->WaitPrepared();
  }
  if (slot->prepare_failure_) std::rethrow_exception(slot->prepare_failure_);
  if (slot->seed != seed) return nullptr;
  return slot;
}

}  // namespace kalvor::run
