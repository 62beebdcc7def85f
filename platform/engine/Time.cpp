#include "platform/engine/Time.h"

#include <chrono>
#include <mutex>

namespace engine {
namespace {

double SteadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct ClockState {
  std::mutex mutex;
  std::function<double()> now = SteadyNow;
  double origin = SteadyNow();
};

ClockState& Clock() {
  static ClockState state;
  return state;
}

struct FrameState {
  double delta = 0;
  double unscaledDelta = 0;
  double time = 0;
  double unscaledTime = 0;
  double timeScale = 1;
  double fixedDelta = 0.02;
  bool inFixedStep = false;
  long long frameCount = 0;
  int targetFrameRate = -1;
};

FrameState g_frame;

}  // namespace

double Time::deltaTime() { return g_frame.inFixedStep ? g_frame.fixedDelta : g_frame.delta; }
double Time::unscaledDeltaTime() { return g_frame.unscaledDelta; }
double Time::time() { return g_frame.time; }
double Time::unscaledTime() { return g_frame.unscaledTime; }
double Time::timeScale() { return g_frame.timeScale; }
void Time::SetTimeScale(double scale) { g_frame.timeScale = scale < 0 ? 0 : scale; }
double Time::fixedDeltaTime() { return g_frame.fixedDelta; }
void Time::SetFixedDeltaTime(double step) {
  if (step > 0) g_frame.fixedDelta = step;
}
long long Time::frameCount() { return g_frame.frameCount; }
int Time::targetFrameRate() { return g_frame.targetFrameRate; }
void Time::SetTargetFrameRate(int fps) { g_frame.targetFrameRate = fps; }

double Time::realtimeSinceStartup() {
  auto& c = Clock();
  std::lock_guard lock(c.mutex);
  return c.now() - c.origin;
}

void Time::SetClock(std::function<double()> nowSeconds) {
  auto& c = Clock();
  std::lock_guard lock(c.mutex);
  c.now = nowSeconds ? std::move(nowSeconds) : std::function<double()>(SteadyNow);
  c.origin = c.now();
}

void Time::Reset() {
  SetClock(nullptr);
  g_frame = FrameState{};
}

void Time::BeginFrame(double unscaledDelta) {
  if (unscaledDelta < 0) unscaledDelta = 0;
  ++g_frame.frameCount;
  g_frame.unscaledDelta = unscaledDelta;
  g_frame.delta = unscaledDelta * g_frame.timeScale;
  g_frame.unscaledTime += unscaledDelta;
  g_frame.time += g_frame.delta;
}

void Time::SetFixedStep(bool inFixedStep) { g_frame.inFixedStep = inFixedStep; }

}  // namespace engine
