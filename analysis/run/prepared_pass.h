// The simulated maps of an envelope run, prepared ahead on the workers.
//
// Every pass of an envelope run draws its map from the same plants, with
// the generator state that 2N draws per earlier pass leave. So the texts of
// a pass's work files, the values read back from them and the Delta MCI of
// its stages can be made before the driver gets to that pass: the driver
// then only writes the prepared texts and checks that the files hold
// exactly them, in the order of a pass-by-pass run, and takes the stages
// computed from the prepared values when the pass's own values are the same.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "analysis/model/run_state.h"
#include "analysis/stats/stage.h"
#include "analysis/stats/workers.h"

namespace kalvor::run {

// The Delta MCI of the stages of one pass, computed on some thread, and
// whether it is defined.
class PassOutcome {
 public:
  virtual ~PassOutcome() = default;
  bool Done() const;
  // Waits until the stages are computed, running queued jobs of `workers`
  // meanwhile; rethrows what stopped the computation (out of memory).
  void Wait(stats::Workers& workers) const;
  const std::vector<double>& delta() const { return delta_; }
  const std::vector<std::uint8_t>& defined() const { return defined_; }

 protected:
  // Computes the stages at `radii` on this thread and marks the outcome
  // done; whatever stops it is kept for Wait.
  void Compute(const stats::PassInput& input, std::span<const double> radii, stats::Workers* workers) noexcept;
  void MarkDone(std::exception_ptr failure) noexcept;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable finished_;
  bool done_ = false;
  std::exception_ptr failure_;
  std::vector<double> delta_;
  std::vector<std::uint8_t> defined_;
};

// A pass computed from the driver's own values (a copy of them).
class CopiedPass final : public PassOutcome {
 public:
  CopiedPass(const model::RunState& s, std::span<const double> radii);
  // Runs as a job; the stages of one pass spread over the workers.
  void Run(stats::Workers& workers) noexcept;

 private:
  model::PointMap map_;
  std::array<double, model::kMaxSpecies + 1> dens_{};
  std::array<std::int16_t, model::kMaxPlants> idx_{};
  std::int32_t ifsub_ = 0;
  std::vector<double> radii_;
};

// What the stages of the prepared passes are computed with besides their
// maps: the densities, the radii of the first pass prepared and of the
// passes after it, the mode.
struct PreparedStagePlan {
  std::array<double, model::kMaxSpecies + 1> dens{};
  std::vector<double> first_radii, later_radii;
  std::int32_t ifsub = 0;
};

class PreparedPass final : public PassOutcome {
 public:
  std::int32_t seed = 0;        // generator state before the pass's draws
  std::int32_t seed_after = 0;  // and after them
  std::string map_text;         // the simulated map's work file
  model::PointMap map;          // its plants as read back from map_text
  std::array<std::int16_t, model::kMaxPlants> idx{};  // their rank order
  std::string rank_text;        // the rank order's work file
  bool ok = false;              // map_text read back (always, for a text made here)

  // Whether the stages are (being) computed from these values with the
  // densities, radii and mode given.
  bool StagesFor(std::span<const double> dens, int nsp, std::span<const double> radii, std::int32_t ifsub) const;
  // The texts are written: their memory can go.
  void ReleaseTexts();

 private:
  friend class PassPipeline;
  // Claims the preparing for the calling thread; false when another has.
  bool Claim() { return !claimed_.exchange(true); }
  void MarkPrepared() noexcept;
  void WaitPrepared() const;
  // Computes the stages of the prepared values on this thread, when the
  // pass has a plan (and marks the outcome done either way).
  void ComputeStages() noexcept;

  std::atomic<bool> claimed_{false};
  mutable std::mutex prepared_mutex_;
  mutable std::condition_variable prepared_cv_;
  bool prepared_ = false;
  std::exception_ptr prepare_failure_;
  std::shared_ptr<const PreparedStagePlan> plan_;
  const std::vector<double>* radii_ = nullptr;  // in plan_, when the stages are computed
};

// Draws the map of one pass from `base` with the state `seed`, and makes
// its work file texts, read-back values and rank order.
void PreparePass(const model::PointMap& base, std::int32_t seed, PreparedPass& out);

class PassPipeline {
 public:
  // Passes 1..passes; `base` is the map as read from the data file. With a
  // plan, the stages of every pass prepared are computed too (the first with
  // plan->first_radii). Every job holds what it needs itself, so the
  // pipeline may go before its jobs have run.
  PassPipeline(stats::Workers& workers, const model::PointMap& base, std::int32_t seed, int passes,
               std::shared_ptr<const PreparedStagePlan> plan);

  // The prepared pass `pass`, waiting for its texts (preparing them here
  // when no thread has begun to); nullptr when it was prepared from another
  // generator state. What stopped its preparing is thrown here.
  std::shared_ptr<PreparedPass> Take(int pass, std::int32_t seed);

 private:
  void Launch();

  stats::Workers& workers_;
  std::shared_ptr<const model::PointMap> base_;
  std::shared_ptr<const PreparedStagePlan> plan_;
  std::int32_t next_seed_;
  std::int64_t draws_per_pass_;
  int passes_;
  int ahead_;         // passes prepared ahead of the driver at most
  int launched_ = 0;  // passes 1..launched_ handed to the workers
  std::deque<std::shared_ptr<PreparedPass>> slots_;  // passes launched_ - size + 1 .. launched_
};

}  // namespace kalvor::run
