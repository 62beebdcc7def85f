// quillmarsh: the client host, headless. Reads the boot configuration, builds the boot scene and
// drives the frame loop at the frame rate with the real clock until the run length is reached,
// the game quits, or SIGINT / SIGTERM arrives. On the way out every object is destroyed, so the
// components' OnDestroy runs (the scripts' "OnDestroy" and the game-server connection's stop).
// Exit status: 0 after a normal end or a signal; 1 when start-up failed; 2 for an unusable boot
// configuration. The reason of a failure is printed on stderr.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "app/BootConfig.h"
#include "app/BootScene.h"
#include "app/OpenFileLimit.h"
#include "app/StartupWatch.h"
#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/engine/FrameWake.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Time.h"

namespace {

std::atomic<int> g_signal{0};

// Robot mode's frame rate when neither the boot configuration nor the game asks for one.
constexpr int kRobotFrameRate = 30;

void OnSignal(int signal) { g_signal.store(signal); }

// Every robot holds a socket: the open-file limit goes up to the hard limit, and a limit that
// still holds fewer robots than asked for is said at start.
void RaiseOpenFileLimit(const BootConfig& config) {
  const auto limit = OpenFileLimit::RaiseToHard();
  if (!config.isRobot) return;
  const auto fits = OpenFileLimit::RobotsWithin(limit);
  if (config.robotCount > fits) {
    engine::Debug::LogWarning("quillmarsh: the open-file limit " + std::to_string(limit) +
                              " holds " + std::to_string(fits) + " robots, not " +
                              std::to_string(config.robotCount) +
                              " (raise the hard limit, e.g. ulimit -Hn, to run them all)");
  }
}

void InstallSignalHandlers() {
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Destroys every object (OnDestroy runs) and leaves the engine at rest.
void Shutdown() {
  engine::Engine::Reset();
  engine::Application::SetPlaying(false);
}

}  // namespace

int main(int argc, char** argv) {
  BootConfig config;
  try {
    int exitCode = 0;
    if (!BootConfig::Parse(argc, argv, config, exitCode)) return exitCode;
    config.ApplyToEngine();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillmarsh: %s\n", e.what());
    return 2;
  }

  InstallSignalHandlers();
  RaiseOpenFileLimit(config);
  StartupWatch watch;
  engine::Application::SetPlaying(true);
  BootScene::Register(config);
  if (!engine::SceneManager::LoadScene(BootScene::kSceneName)) {
    std::fprintf(stderr, "quillmarsh: start-up failed: the boot scene did not load\n");
    Shutdown();
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto last = start;
  auto next = start;
  long long frames = 0;
  while (g_signal.load() == 0 && !engine::Application::IsQuitRequested()) {
    int fps = config.frameRate > 0 ? config.frameRate : engine::Time::targetFrameRate();
    if (fps <= 0 && config.isRobot) fps = kRobotFrameRate;
    if (fps > 0) {
      next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
      const auto now = Clock::now();
      // A driver that fell more than a frame behind starts counting again from now.
      if (next + std::chrono::duration<double>(1.0 / fps) < now) next = now;
      // A game's frame reads, as its sleep ends, what its connections received during the
      // sleep, so a message between frames wakes no thread. Robot mode leaves its thousands of
      // connections to the I/O thread, which reads them beside the frames.
      if (config.isRobot) std::this_thread::sleep_until(next);
      else engine::FrameWake::SleepUntil(next);
    }
    if (g_signal.load() != 0) break;
    const auto now = Clock::now();
    config.input.ApplyUpTo(frames + 1);
    engine::Engine::Tick(std::chrono::duration<double>(now - last).count());
    last = now;
    ++frames;

    if (watch.Failed()) {
      std::fprintf(stderr, "quillmarsh: start-up failed: %s\n", watch.Reason().c_str());
      Shutdown();
      return 1;
    }
    if (config.frames > 0 && frames >= config.frames) break;
    if (config.seconds > 0 && std::chrono::duration<double>(now - start).count() >= config.seconds) break;
  }

  const int signal = g_signal.load();
  Shutdown();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("quillmarsh: ran %lld frames in %.3f s%s\n", frames, elapsed,
              signal == SIGINT ? " (interrupted)" : signal == SIGTERM ? " (terminated)" : "");
  std::fflush(stdout);
  return signal != 0 ? 0 : engine::Application::ExitCode();
}
