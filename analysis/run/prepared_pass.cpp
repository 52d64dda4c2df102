#include "analysis/run/prepared_pass.h"

#include <algorithm>
#include <span>
#include <vector>

#include "analysis/io/reader.h"
#include "analysis/io/report.h"
#include "analysis/run/load.h"
#include "analysis/run/random_map.h"

namespace kalvor::run {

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

PassPipeline::PassPipeline(stats::Workers& workers, const model::PointMap& base, std::int32_t seed, int passes)
    : workers_(workers),
      base_(std::make_shared<const model::PointMap>(base)),
      next_seed_(seed),
      draws_per_pass_(2 * static_cast<std::int64_t>(base.n)),
      passes_(passes) {}

void PassPipeline::Launch() {
  auto slot = std::make_shared<Slot>();
  const std::int32_t seed = next_seed_;
  if (draws_per_pass_ > 0) next_seed_ = SkipDraws(next_seed_, static_cast<std::uint64_t>(draws_per_pass_));
  std::shared_ptr<const model::PointMap> base = base_;
  workers_.Post([slot, base, seed]() noexcept {
    std::exception_ptr error;
    try {
      PreparePass(*base, seed, slot->prepared);
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(slot->mutex);
    slot->failure = error;
    slot->done = true;
    slot->finished.notify_all();
  });
  slots_.push_back(std::move(slot));
  ++launched_;
}

std::shared_ptr<const PreparedPass> PassPipeline::Take(int pass, std::int32_t seed) {
  // Keep one pass ahead per thread, so the workers always have maps to make
  // while the driver writes the files of this one.
  const int ahead = workers_.threads();
  while (launched_ < passes_ && launched_ < pass + ahead) Launch();
  while (!slots_.empty() && launched_ - static_cast<int>(slots_.size()) + 1 < pass) slots_.pop_front();
  if (slots_.empty() || launched_ - static_cast<int>(slots_.size()) + 1 != pass) return nullptr;
  std::shared_ptr<Slot> slot = slots_.front();
  slots_.pop_front();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(slot->mutex);
      if (slot->done) break;
    }
    if (workers_.RunOne()) continue;
    std::unique_lock<std::mutex> lock(slot->mutex);
    slot->finished.wait(lock, [&] { return slot->done; });
    break;
  }
  if (slot->failure) std::rethrow_exception(slot->failure);
  if (slot->prepared.seed != seed) return nullptr;
  // The pass's values live as long as the slot.
  return std::shared_ptr<const PreparedPass>(slot, &slot->prepared);
}

}  // namespace kalvor::run
