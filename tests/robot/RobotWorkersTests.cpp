// The robot worker threads: every item of a run is handed out exactly once, whatever the
// number of threads, items and chunk size, and no item is worked on once Run has returned
// (a thread that wakes late must find the run closed).
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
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

}  // namespace
