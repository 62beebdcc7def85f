#pragma once
// Frame time as the engine keeps it. The frame loop advances it; real time comes from a clock
// that tests replace. Read on the main thread, except realtimeSinceStartup (any thread).
#include <functional>

namespace engine {

class Time {
 public:
  // Scaled seconds of the current frame (the fixed step inside FixedUpdate).
  static double deltaTime();
  static double unscaledDeltaTime();
  // Scaled seconds since start, advanced by each frame.
  static double time();
  static double unscaledTime();
  static double realtimeSinceStartup();
  static double timeScale();
  static void SetTimeScale(double scale);
  static double fixedDeltaTime();
  static void SetFixedDeltaTime(double step);
  // Frames begun so far; the first Tick is frame 1.
  static long long frameCount();
  // Frames per second the frame driver aims at; -1 means as fast as possible.
  static int targetFrameRate();
  static void SetTargetFrameRate(int fps);

  // Seconds from an arbitrary origin; replacing the clock restarts realtimeSinceStartup at 0.
  static void SetClock(std::function<double()> nowSeconds);
  // Back to the steady clock and frame 0.
  static void Reset();

 private:
  friend class Engine;
  static void BeginFrame(double unscaledDelta);
  static void SetFixedStep(bool inFixedStep);
};

}  // namespace engine
