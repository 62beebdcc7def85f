#include "platform/engine/MainThreadDispatcher.h"

#include <mutex>
#include <vector>

#include "platform/engine/Engine.h"

namespace engine {
namespace {

std::mutex g_mutex;
std::vector<std::function<void()>> g_tasks;

}  // namespace

void MainThreadDispatcher::Post(std::function<void()> task) {
  if (!task) return;
  std::lock_guard lock(g_mutex);
  g_tasks.push_back(std::move(task));
}

void MainThreadDispatcher::Drain() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(g_mutex);
    tasks.swap(g_tasks);
  }
  for (auto& task : tasks) {
    try {
      task();
    } catch (...) {
      Engine::ReportException(std::current_exception(), "main thread task");
    }
  }
}

int MainThreadDispatcher::Pending() {
  std::lock_guard lock(g_mutex);
  return static_cast<int>(g_tasks.size());
}

void MainThreadDispatcher::Clear() {
  std::lock_guard lock(g_mutex);
  g_tasks.clear();
}

}  // namespace engine
