// The quillmarsh client: starts the engine, loads the boot scene and drives frames at the
// requested rate with the real clock.
#include <chrono>
#include <cstdio>
#include <thread>

#include "host/ExceptionCatcher.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Time.h"

namespace {

constexpr int kFramesToRun = 5;
constexpr const char* kBootScene = "Boot";

void BuildBootScene(engine::Scene) {
  auto* root = engine::GameObject::Create("ExceptionCatcher");
  root->AddComponent<ExceptionCatcher>();
}

}  // namespace

int main() {
  using Clock = std::chrono::steady_clock;
  engine::Application::SetPlaying(true);
  engine::Time::SetTargetFrameRate(60);
  engine::SceneManager::RegisterScene(kBootScene, BuildBootScene);
  engine::SceneManager::LoadScene(kBootScene);

  const auto start = Clock::now();
  auto last = start;
  int frames = 0;
  while (frames < kFramesToRun && !engine::Application::IsQuitRequested()) {
    const int fps = engine::Time::targetFrameRate();
    if (fps > 0) std::this_thread::sleep_until(last + std::chrono::duration<double>(1.0 / fps));
    const auto now = Clock::now();
    engine::Engine::Tick(std::chrono::duration<double>(now - last).count());
    last = now;
    ++frames;
  }
  engine::Application::SetPlaying(false);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("quillmarsh: ran %d frames in %.3f s\n", frames, elapsed);
  return engine::Application::ExitCode();
}
