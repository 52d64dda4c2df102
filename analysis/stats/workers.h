// A small pool of helper threads for the statistics: independent jobs (the
// passes of an envelope run) and parallel loops (the plot centres and the
// stages of one pass). Every job writes only its own results, so the values
// computed never depend on the number of threads or on their timing.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kalvor::stats {

// Starts a thread running `body`, as std::thread does: throws
// std::system_error when the system refuses a thread.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// Threads to use: the machine's hardware concurrency (at least 1), lowered
// to `limit` when that is a whole number from 1 up (leading and trailing
// blanks allowed); any other text, and a null pointer, leave it unchanged.
int ThreadCount(const char* limit, unsigned hardware);

class Workers {
 public:
  // `threads` - 1 helper threads are started (none for 1); the thread that
  // calls ForEach or RunOne is the other one. When the system refuses a
  // thread, the pool goes on with the helpers it has (none at worst): the
  // work is the same, only done by fewer threads. `start` starts each
  // helper (default: std::thread).
  explicit Workers(int threads, const ThreadStarter& start = nullptr);
  // Drops the jobs not yet started and waits for the running ones.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The threads that take part: the helpers started and the caller.
  int threads() const { return threads_; }

  // Queues a job for a helper thread; without helpers the job runs at once,
  // on the calling thread. A job must not throw.
  void Post(std::function<void()> job);
  // Runs one queued job on the calling thread; false when none is queued.
  bool RunOne();
  // Calls body(t) for every t in [0, count), spread over the helpers and the
  // calling thread, and returns when every call has returned. Safe to call
  // from inside a job: the caller works through the indices itself when no
  // helper is free. The first exception thrown by a call is rethrown here.
  void ForEach(int count, const std::function<void(int)>& body);
  // As ForEach, and calls then(t) on the calling thread for t = 0, 1, ...
  // in order, each as soon as body(t) has returned, while the helpers go on
  // with later indices (one thread: body(t), then(t), body(t + 1) ...).
  // When `then` throws, no further index is started and the exception
  // propagates once the calls in progress have returned.
  void ForEachInOrder(int count, const std::function<void(int)>& body, const std::function<void(int)>& then);

 private:
  void Loop();

  int threads_ = 1;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace kalvor::stats
