#include "platform/engine/Application.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/engine/Engine.h"

namespace engine {
namespace {

struct Callback {
  int id;
  std::function<void()> fn;
};

std::mutex g_mutex;
std::vector<Callback> g_quitting;
int g_nextId = 1;
std::atomic<bool> g_quitRequested{false};
std::atomic<int> g_exitCode{0};
std::atomic<bool> g_playing{false};
bool g_focused = true;
bool g_paused = false;

}  // namespace

void Application::Quit(int exitCode) {
  if (g_quitRequested.exchange(true)) return;
  g_exitCode = exitCode;
  std::vector<Callback> callbacks;
  {
    std::lock_guard lock(g_mutex);
    callbacks = g_quitting;
  }
  for (auto& c : callbacks) {
    try {
      c.fn();
    } catch (...) {
      Engine::ReportException(std::current_exception(), "application quitting callback");
    }
  }
}

bool Application::IsQuitRequested() { return g_quitRequested.load(); }
int Application::ExitCode() { return g_exitCode.load(); }

int Application::AddQuitting(std::function<void()> callback) {
  std::lock_guard lock(g_mutex);
  g_quitting.push_back({g_nextId, std::move(callback)});
  return g_nextId++;
}

void Application::RemoveQuitting(int id) {
  std::lock_guard lock(g_mutex);
  std::erase_if(g_quitting, [id](const Callback& c) { return c.id == id; });
}

bool Application::isPlaying() { return g_playing.load(); }
void Application::SetPlaying(bool playing) { g_playing = playing; }

bool Application::isFocused() { return g_focused; }
void Application::SetFocus(bool hasFocus) {
  if (g_focused == hasFocus) return;
  g_focused = hasFocus;
  Engine::BroadcastFocus(hasFocus);
}

bool Application::isPaused() { return g_paused; }
void Application::SetPause(bool paused) {
  if (g_paused == paused) return;
  g_paused = paused;
  Engine::BroadcastPause(paused);
}

void Application::Reset() {
  {
    std::lock_guard lock(g_mutex);
    g_quitting.clear();
  }
  g_quitRequested = false;
  g_exitCode = 0;
  g_playing = false;
  g_focused = true;
  g_paused = false;
}

}  // namespace engine
