#include "analysis/stats/workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace kalvor::stats {
namespace {

TEST(ThreadCount, FollowsTheMachineAndIsOnlyLowered) {
  struct Case {
    const char* limit;
    unsigned hardware;
    int threads;
  };
  const Case cases[] = {
      {nullptr, 8, 8},   {"", 8, 8},        {"3", 8, 3},       {" 3 ", 8, 3},   {"1", 8, 1},
      {"8", 8, 8},       {"64", 8, 8},      {"0", 8, 8},       {"-2", 8, 8},    {"2x", 8, 8},
      {"four", 8, 8},    {"2 3", 8, 8},     {"99999999999999999999", 8, 8},    {"0004", 8, 4},
      {nullptr, 0, 1},   {"5", 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ThreadCount(c.limit, c.hardware), c.threads) << (c.limit ? c.limit : "(unset)") << ", " << c.hardware;
}

TEST(Workers, ForEachCallsEveryIndexOnce) {
  for (int threads : {1, 2, 5}) {
    Workers workers(threads);
    for (int count : {0, 1, 2, 7, 1000}) {
      std::vector<std::atomic<int>> calls(static_cast<std::size_t>(count));
      workers.ForEach(count, [&](int t) { ++calls[t]; });
      for (int t = 0; t < count; ++t) ASSERT_EQ(calls[t].load(), 1) << threads << " threads, index " << t;
    }
  }
}

TEST(Workers, ForEachInOrderHandsOverEveryIndexInOrderOnceComputed) {
  for (int threads : {1, 2, 6}) {
    Workers workers(threads);
    for (int count : {0, 1, 3, 200}) {
      std::vector<long> value(static_cast<std::size_t>(count), -1);
      std::vector<int> order;
      bool complete = true;
      workers.ForEachInOrder(
          count, [&](int t) { value[t] = 1000L * t; },
          [&](int t) {
            order.push_back(t);
            complete = complete && value[t] == 1000L * t;
          });
      std::vector<int> expected(static_cast<std::size_t>(count));
      for (int t = 0; t < count; ++t) expected[t] = t;
      EXPECT_EQ(order, expected) << threads << " threads";
      EXPECT_TRUE(complete) << threads << " threads";
    }
  }
}

TEST(Workers, ForEachInOrderStopsWhenTheConsumerThrows) {
  for (int threads : {1, 4}) {
    Workers workers(threads);
    std::vector<std::atomic<int>> calls(500);
    EXPECT_THROW(workers.ForEachInOrder(
                     500, [&](int t) { ++calls[t]; },
                     [&](int t) {
                       if (t == 3) throw std::runtime_error("write failed");
                     }),
                 std::runtime_error);
    // Every index up to the failing one ran once; no index ran twice, and
    // none is still running now.
    for (int t = 0; t <= 3; ++t) EXPECT_EQ(calls[t].load(), 1) << threads << " threads";
    for (int t = 0; t < 500; ++t) EXPECT_LE(calls[t].load(), 1) << threads << " threads";
    const int started = static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.load() > 0; }));
    if (threads == 1) {
      EXPECT_EQ(started, 4);
    }
  }
}

TEST(Workers, LoopsInsideJobsFinishWhateverTheHelpersDo) {
  // Every helper busy with a job that itself runs a loop: each caller must
  // work through its own indices.
  for (int threads : {1, 2, 4}) {
    std::vector<std::atomic<long>> sums(12);
    {
      Workers workers(threads);
      for (int job = 0; job < 12; ++job)
        workers.Post([&workers, &sums, job] { workers.ForEach(100, [&](int t) { sums[job] += t; }); });
      while (workers.RunOne()) {
      }
      // The destructor waits for the jobs still running.
    }
    // Every job was taken off the queue before the pool went away, so each
    // completed its whole loop.
    for (int job = 0; job < 12; ++job) EXPECT_EQ(sums[job].load(), 4950) << threads << " threads, job " << job;
  }
}

TEST(Workers, RunOneTakesQueuedJobsAndPostRunsAtOnceWithoutHelpers) {
  Workers alone(1);
  int ran = 0;
  alone.Post([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(alone.RunOne());
}

TEST(Workers, ForEachRethrowsTheFirstFailure) {
  for (int threads : {1, 3}) {
    Workers workers(threads);
    std::atomic<int> calls{0};
    EXPECT_THROW(workers.ForEach(50,
                                 [&](int t) {
                                   ++calls;
                                   if (t == 10) throw std::runtime_error("stage failed");
                                 }),
                 std::runtime_error);
    // The pool is still usable afterwards.
    std::atomic<int> after{0};
    workers.ForEach(20, [&](int) { ++after; });
    EXPECT_EQ(after.load(), 20);
  }
}

// A system that grants `granted` threads and refuses every further one.
ThreadStarter Granting(int granted) {
  auto left = std::make_shared<std::atomic<int>>(granted);
  return [left](std::function<void()> body) {
    if (left->fetch_sub(1) <= 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
}

TEST(Workers, GoesOnWithTheThreadsTheSystemGrants) {
  for (int granted : {0, 1, 3}) {
    Workers workers(8, Granting(granted));
    EXPECT_EQ(workers.threads(), granted + 1);

    std::mutex mutex;
    std::set<std::thread::id> seen;
    std::vector<std::atomic<int>> calls(300);
    workers.ForEach(300, [&](int t) {
      ++calls[t];
      std::lock_guard<std::mutex> lock(mutex);
      seen.insert(std::this_thread::get_id());
    });
    for (int t = 0; t < 300; ++t) ASSERT_EQ(calls[t].load(), 1) << granted << " granted, index " << t;
    EXPECT_LE(seen.size(), static_cast<std::size_t>(granted + 1));

    std::vector<int> order;
    workers.ForEachInOrder(50, [&](int t) { ++calls[t]; }, [&](int t) { order.push_back(t); });
    EXPECT_EQ(order.size(), 50u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

    // Posted jobs are run: by a helper, or at once when there is none.
    std::atomic<int> ran{0};
    for (int job = 0; job < 5; ++job) workers.Post([&] { ++ran; });
    if (granted == 0) {
      EXPECT_EQ(ran.load(), 5);
    }
    while (workers.RunOne()) {
    }
    workers.ForEach(4, [](int) {});
    while (ran.load() < 5) std::this_thread::yield();
  }
}

}  // namespace
}  // namespace kalvor::stats
