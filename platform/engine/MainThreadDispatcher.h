#pragma once
// Work handed to the main thread from any thread; run at the start of the next frame.
#include <functional>

namespace engine {

class MainThreadDispatcher {
 public:
  // Callable from any thread.
  static void Post(std::function<void()> task);
  // Runs every task posted so far, in posting order (the frame loop calls it on the main thread).
  // Tasks posted while draining run in the next drain. An exception is logged and the rest run.
  static void Drain();
  static int Pending();
  static void Clear();
};

}  // namespace engine
