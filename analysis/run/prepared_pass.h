// The simulated maps of an envelope run, prepared ahead on the workers.
//
// Every pass of an envelope run draws its map from the same plants, with
// the generator state that 2N draws per earlier pass leave. So the texts of
// a pass's work files and the values read back from them can be made before
// the driver gets to that pass: the driver then only writes the prepared
// texts and checks that the files hold exactly them, in the order of a
// pass-by-pass run.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "analysis/model/run_state.h"
#include "analysis/stats/workers.h"

namespace kalvor::run {

struct PreparedPass {
  std::int32_t seed = 0;        // generator state before the pass's draws
  std::int32_t seed_after = 0;  // and after them
  std::string map_text;         // the simulated map's work file
  model::PointMap map;          // its plants as read back from map_text
  std::array<std::int16_t, model::kMaxPlants> idx{};  // their rank order
  std::string rank_text;        // the rank order's work file
  bool ok = false;              // map_text read back (always, for a text made here)
};

// Draws the map of one pass from `base` with the state `seed`, and makes
// its work file texts, read-back values and rank order.
void PreparePass(const model::PointMap& base, std::int32_t seed, PreparedPass& out);

class PassPipeline {
 public:
  // Passes 1..passes; `base` is the map as read from the data file.
  // Every job holds what it needs itself, so the pipeline may go before its
  // jobs have run.
  PassPipeline(stats::Workers& workers, const model::PointMap& base, std::int32_t seed, int passes);

  // The prepared pass `pass`, waiting for it (and helping the workers
  // meanwhile); nullptr when it was prepared from another generator state.
  // What stopped its preparing is thrown here.
  std::shared_ptr<const PreparedPass> Take(int pass, std::int32_t seed);

 private:
  struct Slot {
    PreparedPass prepared;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;  // what stopped the preparing (out of memory)
  };
  void Launch();

  stats::Workers& workers_;
  std::shared_ptr<const model::PointMap> base_;
  std::int32_t next_seed_;
  std::int64_t draws_per_pass_;
  int passes_;
  int launched_ = 0;  // passes 1..launched_ handed to the workers
  std::deque<std::shared_ptr<Slot>> slots_;  // passes launched_ - size + 1 .. launched_
};

}  // namespace kalvor::run
