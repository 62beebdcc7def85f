// A frame driver that waits in engine::FrameWake runs the connections' completions itself while
// it waits, and one that sleeps there between frames runs them as each sleep ends; the I/O
// thread takes them back once the driver is busy elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "NetTestSupport.h"
#include "net/NetIoContext.h"
#include "platform/engine/FrameWake.h"

namespace nettest {
namespace {

using Clock = std::chrono::steady_clock;
using devserver::Handlers;
using engine::FrameWake;

constexpr auto kLimit = std::chrono::seconds(20);

// Waits in FrameWake, as a frame driver does, until the probe has been handed count payloads.
bool WaitReceived(const Probe& probe, std::size_t count) {
  const auto limit = Clock::now() + kLimit;
  while (true) {
    const auto mark = FrameWake::Mark();
    if (probe.ReceivedCount() >= count) return true;
    if (Clock::now() >= limit) return false;
    FrameWake::WaitUntil(mark, limit);
  }
}

TEST(WaitingDriver, RepliesComeWhileTheDriverWaitsAndWhileItIsBusy) {
  LogCapture log;
  RecordingServer server({}, Handlers::Echo());
  Probe probe;
  probe.StartNetWork("127.0.0.1", server.Port());
  ASSERT_TRUE(Events::WaitUntil([&] { return probe.IsWorking(); }));
  // Closed loops in which the driver waits for every reply.
  constexpr std::size_t kRounds = 50;
  for (std::size_t i = 1; i <= kRounds; ++i) {
    probe.SendRPC("m", Bytes("x"));
    ASSERT_TRUE(WaitReceived(probe, i)) << "round " << i;
    probe.Update(0.0f);
  }
  // Then the driver stops waiting, as in a long frame: the reply is read all the same.
  probe.SendRPC("m", Bytes("y"));
  EXPECT_TRUE(Events::WaitUntil([&] { return probe.ReceivedCount() == kRounds + 1; }));
  probe.Update(0.0f);
  EXPECT_EQ(probe.events.size(), kRounds + 1);
  EXPECT_TRUE(probe.IsWorking()) << log.Dump();
}

// A driver that keeps a frame rate reads, as each frame's sleep ends, what came during it (so
// the I/O thread is not woken for it); once frames stop coming, the I/O thread reads instead.
TEST(FrameDriver, ReadsWhatCameDuringItsSleepThenLeavesItToTheIoThread) {
  LogCapture log;
  RecordingServer server({}, Handlers::Echo());
  Probe probe;
  probe.StartNetWork("127.0.0.1", server.Port());
  const auto limit = Clock::now() + kLimit;
  const auto frame = [&] {
    FrameWake::SleepUntil(Clock::now() + std::chrono::milliseconds(1));
    probe.Update(0.0f);
  };
  while (!probe.IsWorking() && Clock::now() < limit) frame();
  ASSERT_TRUE(probe.IsWorking()) << log.Dump();
  constexpr std::size_t kRounds = 40;
  for (std::size_t i = 1; i <= kRounds; ++i) {
    probe.SendRPC("m", Bytes("x"));
    while (probe.ReceivedCount() < i && Clock::now() < limit) frame();
    ASSERT_EQ(probe.ReceivedCount(), i) << "round " << i;
  }
  frame();
  EXPECT_EQ(probe.events.size(), kRounds);
  // Read on the driver's thread, but for a reply that a frame very late on a loaded machine
  // left to the I/O thread.
  const auto readers = probe.Readers();
  const auto onDriver = std::count(readers.begin(), readers.end(), std::this_thread::get_id());
  EXPECT_GT(onDriver, static_cast<std::ptrdiff_t>(kRounds / 2));
  // Frames for a while longer than the I/O thread's hand-back, each pushing it on.
  for (const auto until = Clock::now() + std::chrono::milliseconds(150); Clock::now() < until;) frame();
  // Then frames stop, as in a long one: the reply is read all the same, by the I/O thread.
  probe.SendRPC("m", Bytes("y"));
  ASSERT_TRUE(Events::WaitUntil([&] { return probe.ReceivedCount() == kRounds + 1; }));
  EXPECT_NE(probe.Readers().back(), std::this_thread::get_id());
  probe.Update(0.0f);
  EXPECT_EQ(probe.events.size(), kRounds + 1);
  EXPECT_TRUE(probe.IsWorking()) << log.Dump();
}

// A notification that does not come from a completion (a web transfer's, say) ends a wait that
// runs completions, and one that sleeps beside it, before their deadline.
TEST(WaitingDriver, NotificationFromAnotherThreadEndsEveryWait) {
  QelNet::NetIoContext::Get();
  const auto mark = FrameWake::Mark();
  const auto deadline = Clock::now() + kLimit;
  std::atomic<bool> otherNotified{false};
  std::thread other([&] { otherNotified = FrameWake::WaitUntil(mark, deadline); });
  std::thread notifier([] { FrameWake::Notify(); });
  EXPECT_TRUE(FrameWake::WaitUntil(mark, deadline));
  notifier.join();
  other.join();
  EXPECT_TRUE(otherNotified);
  EXPECT_LT(Clock::now(), deadline);
}

// With nothing coming, a wait ends at its deadline and not before, both when the whole of it
// and when only its end is timed apart from epoll.
TEST(WaitingDriver, WaitWithNothingComingEndsAtItsDeadline) {
  QelNet::NetIoContext::Get();
  for (const auto wait : {std::chrono::milliseconds(0), std::chrono::milliseconds(1),
                          std::chrono::milliseconds(3), std::chrono::milliseconds(25)}) {
    const auto mark = FrameWake::Mark();
    const auto deadline = Clock::now() + wait;
    EXPECT_FALSE(FrameWake::WaitUntil(mark, deadline)) << wait.count() << " ms";
    EXPECT_GE(Clock::now(), deadline) << wait.count() << " ms";
  }
}

}  // namespace
}  // namespace nettest
