#include "platform/engine/Application.h"

#include <atomic>
#include "platform/engine/Engine.h"
#include "platform/engine/SubscriberList.h"

namespace engine {
namespace {

SubscriberList<void()> g_quitting;
std::atomic<bool> g_quitRequested{false};
std::atomic<int> g_exitCode{0};
std::atomic<bool> g_playing{false};
bool g_focused = true;
bool g_paused = false;
std::vector<std::string> g_openedUrls;

}  // namespace

void Application::Quit(int exitCode) {
  if (g_quitRequested.exchange(true)) return;
  g_exitCode = exitCode;
  auto callbacks = g_quitting.Snapshot();
  for (auto& slot : *callbacks) {
    try {
      slot.callback();
    } catch (...) {
      Engine::ReportException(std::current_exception(), "application quitting callback");
    }
  }
}

bool Application::IsQuitRequested() { return g_quitRequested.load(); }
int Application::ExitCode() { return g_exitCode.load(); }

int Application::AddQuitting(std::function<void()> callback) {
  return g_quitting.Add(std::move(callback));
}
void Application::RemoveQuitting(int id) { g_quitting.Remove(id); }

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

void Application::OpenURL(const std::string& url) { g_openedUrls.push_back(url); }

std::vector<std::string> Application::OpenedURLs() { return g_openedUrls; }

void Application::Reset() {
  g_openedUrls.clear();
  g_quitting.Clear();
  g_quitRequested = false;
  g_exitCode = 0;
  g_playing = false;
  g_focused = true;
  g_paused = false;
}

}  // namespace engine
