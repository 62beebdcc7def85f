// The robot worker threads: every item of a run is handed out exactly once, whatever the
// number of threads, items and chunk size, and no item is worked on once Run has returned
// (a thread that wakes late must find the run closed).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "host/RobotWorkers.h"

namespace {

TEST(RobotWorkersTest, EveryItemOnceInEveryRunAndNoneAfterItEnds) {
  struct Case {
    int threads;
    std::size_t count;
    std::size_t chunk;
  };
  const Case cases[] = {
      {0, 10, 3},    // the caller alone
      {3, 1, 16},    // fewer items than threads
      {3, 5, 16},    // one chunk larger than every share
      {2, 7, 0},     // a chunk of 0 counts as 1
      {4, 1000, 16}, // shares that do not divide evenly into chunks
      {7, 10000, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.count << " items, chunk " << c.chunk);
    RobotWorkers workers(c.threads);
    EXPECT_EQ(workers.Threads(), c.threads);
    std::vector<std::atomic<int>> seen(c.count);
    std::atomic<bool> inRun{false};
    std::atomic<int> outside{0};
    const RobotWorkers::Body body = [&](std::size_t begin, std::size_t end) {
      if (!inRun.load()) outside.fetch_add(1);
      for (std::size_t i = begin; i < end; ++i) seen[i].fetch_add(1);
    };
    constexpr int kRuns = 50;
    for (int run = 1; run <= kRuns; ++run) {
      inRun.store(true);
      workers.Run(c.count, c.chunk, body);
      inRun.store(false);
      int wrong = 0;
      for (const auto& n : seen) wrong += n.load() != run ? 1 : 0;
      ASSERT_EQ(wrong, 0) << "in run " << run;
    }
    workers.Run(0, c.chunk, body);  // nothing to do: returns at once
    EXPECT_EQ(outside.load(), 0);
  }
}

// The threads are woken for a run through one another: every one of them must be reached. Each
// thread's share is one item, and every item waits until all threads hold one, so the run ends
// before the wait runs out only if every thread joined it.
TEST(RobotWorkersTest, EveryThreadJoinsARunThatWaitsForAll) {
  for (const int threads : {1, 2, 3, 7, 12}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    RobotWorkers workers(threads);
    const std::size_t count = static_cast<std::size_t>(threads) + 1;
    for (int run = 0; run < 20; ++run) {
      std::mutex lock;
      std::set<std::thread::id> holders;
      std::atomic<bool> timedOut{false};
      workers.Run(count, 1, [&](std::size_t, std::size_t) {
        {
          std::lock_guard guard(lock);
          holders.insert(std::this_thread::get_id());
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
          {
            std::lock_guard guard(lock);
            if (holders.size() == count) return;
          }
          if (std::chrono::steady_clock::now() > deadline) {
            timedOut.store(true);
            return;
          }
          std::this_thread::yield();
        }
      });
      ASSERT_FALSE(timedOut.load()) << "run " << run << ": only " << holders.size() << " threads joined";
      EXPECT_EQ(workers.LastRun().joined, threads);
      EXPECT_EQ(workers.LastRun().callerItems, 1u);
    }
  }
}

}  // namespace
