#pragma once
#include <asio/io_context.hpp>

namespace QelNet {

// The one io_context of the process, shared by every connector, robot connections included.
// Started on first use; at process exit the I/O thread is stopped and joined, and the context
// itself is left alone, so no completion runs during static destruction.
//
// One thread at a time runs its completions: the I/O thread, or a thread that waits for its
// next frame in engine::FrameWake (the frame driver's main thread). While a waiter waits, it
// runs the completions itself, so a reply costs one wake-up (the waiter's, out of epoll) in
// place of two (the I/O thread's, then the waiter's). The I/O thread takes the context back
// once the waiter has stayed out of its wait for a short while (kHandBack), so connections
// are still served while the main thread runs a long frame, or when it never waits this way.
//
// A frame driver that keeps its frame rate sleeps in engine::FrameWake::SleepUntil, which runs
// the ready completions as the sleep begins (the writes of what the frame sent) and as it ends:
// what comes between frames is read at the start of the next frame (before its Update
// delivers it), what a frame sends goes out at its end, and neither wakes a thread. The
// I/O thread then sleeps on a timer that each of the driver's calls pushes kFrameHandBack
// (50 ms) on, and takes the context back when a whole such stretch passed without one.
//
// One I/O thread, because every payload goes on to the main thread anyway: reading and framing
// cost less than delivering, so a second I/O thread adds no throughput, and each thread that
// sleeps between messages costs a wake-up per message on both ends of the connection.
class NetIoContext {
 public:
  static asio::io_context& Get();
};

}  // namespace QelNet
