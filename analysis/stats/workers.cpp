#include "analysis/stats/workers.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <system_error>

namespace kalvor::stats {

int ThreadCount(const char* limit, unsigned hardware) {
  const int machine = hardware == 0 ? 1 : static_cast<int>(hardware);
  if (limit == nullptr) return machine;
  const char* c = limit;
  while (*c == ' ' || *c == '\t') ++c;
  long value = 0;
  bool digits = false;
  for (; std::isdigit(static_cast<unsigned char>(*c)); ++c) {
    digits = true;
    if (value < machine) value = value * 10 + (*c - '0');
  }
  while (*c == ' ' || *c == '\t') ++c;
  if (!digits || *c != '\0' || value < 1) return machine;
  return value < machine ? static_cast<int>(value) : machine;
}

Workers::Workers(int threads, const ThreadStarter& start) {
  const int wanted = threads < 1 ? 0 : threads - 1;
  helpers_.reserve(static_cast<std::size_t>(wanted));
  for (int t = 0; t < wanted; ++t) {
    std::function<void()> loop = [this] { Loop(); };
    try {
      helpers_.push_back(start ? start(std::move(loop)) : std::thread(std::move(loop)));
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones started do the work
    }
  }
  threads_ = static_cast<int>(helpers_.size()) + 1;
}

Workers::~Workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void Workers::Post(std::function<void()> job) {
  if (helpers_.empty()) {
    job();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

bool Workers::RunOne() {
  std::function<void()> job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    job = std::move(queue_.front());
    queue_.pop_front();
  }
  job();
  return true;
}

void Workers::Loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

namespace {

// What the threads of one loop share. Helpers that start after the loop is
// over find no index left and touch nothing but this, which they keep alive
// themselves; the body is called only while the loop's caller waits.
struct LoopShare {
  LoopShare(int n, const std::function<void(int)>& b) : count(n), body(&b), finished(static_cast<std::size_t>(n), 0) {}
  const int count;
  const std::function<void(int)>* body;
  std::mutex mutex;
  std::condition_variable changed;
  int next = 0;     // first index not yet claimed
  int done = 0;     // indices whose call has returned
  int running = 0;  // calls in progress
  std::vector<char> finished;
  std::exception_ptr error;

  // Calls the body for the next unclaimed index; false when none is left.
  bool WorkOne() {
    int t;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (next >= count) return false;
      t = next++;
      ++running;
    }
    std::exception_ptr failure;
    try {
      (*body)(t);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      --running;
      ++done;
      finished[t] = 1;
      if (failure && !error) error = failure;
    }
    changed.notify_all();
    return true;
  }
  void Work() {
    while (WorkOne()) {
    }
  }
  // Waits until the call for index t has returned, working meanwhile.
  void WaitFor(int t) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (finished[t]) return;
      }
      if (!WorkOne()) break;
    }
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return finished[t] != 0; });
  }
  // No index is claimed any more; waits for the calls in progress.
  void Stop() {
    std::unique_lock<std::mutex> lock(mutex);
    next = count;
    changed.wait(lock, [&] { return running == 0; });
  }
  void RethrowFailure() {
    std::lock_guard<std::mutex> lock(mutex);
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace

void Workers::ForEach(int count, const std::function<void(int)>& body) {
  if (count <= 0) return;
  if (helpers_.empty() || count == 1) {
    for (int t = 0; t < count; ++t) body(t);
    return;
  }
  auto share = std::make_shared<LoopShare>(count, body);
  const int helpers = std::min(count - 1, threads_ - 1);
  for (int h = 0; h < helpers; ++h) Post([share] { share->Work(); });
  share->Work();
  {
    std::unique_lock<std::mutex> lock(share->mutex);
    share->changed.wait(lock, [&] { return share->done == count; });
  }
  share->RethrowFailure();
}

void Workers::ForEachInOrder(int count, const std::function<void(int)>& body, const std::function<void(int)>& then) {
  if (count <= 0) return;
  if (helpers_.empty()) {
    for (int t = 0; t < count; ++t) {
      body(t);
      then(t);
    }
    return;
  }
  auto share = std::make_shared<LoopShare>(count, body);
  // However the loop ends, no call of the body outlives it.
  struct StopAtExit {
    LoopShare& share;
    ~StopAtExit() { share.Stop(); }
  } stop{*share};
  const int helpers = std::min(count, threads_ - 1);
  for (int h = 0; h < helpers; ++h) Post([share] { share->Work(); });
  for (int t = 0; t < count; ++t) {
    share->WaitFor(t);
    share->RethrowFailure();
    then(t);
  }
}

}  // namespace kalvor::stats
