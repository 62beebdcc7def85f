#include "platform/engine/Engine.h"

#include <algorithm>
#include <vector>

#include "platform/engine/Application.h"
#include "platform/engine/Debug.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/MainThreadDispatcher.h"
#include "platform/engine/RoutineRunner.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/StackTrace.h"
#include "platform/engine/SubscriberList.h"
#include "platform/engine/Time.h"

namespace engine {
namespace {

constexpr double kStepSlack = 1e-9;

struct State {
  std::vector<ObjectRef<Component>> components;  // creation order
  std::vector<ObjectRef<Component>> pendingWakes;
  std::vector<ObjectRef<Component>> pendingStarts;
  std::vector<ObjectRef<Object>> pendingDestroys;
  std::vector<std::pair<ObjectRef<Object>, double>> timedDestroys;
  SubscriberList<void()> tweens;
  SubscriberList<void()> resetHooks;
  SubscriberList<void()> fixedStepHooks;
  SubscriberList<void()> frameEndHooks;
  int wakeDepth = 0;
  bool inFrame = false;
  bool flushing = false;
  double fixedAccumulator = 0;
};

State g_state;

bool Runs(const Component* c) { return c && c->isActiveAndEnabled() && !c->IsDestroying(); }

// Runs each on every live item of queue, again and again until nothing new was queued.
template <typename T, typename F>
void DrainEach(std::vector<ObjectRef<T>>& queue, F&& each) {
  while (!queue.empty()) {
    auto batch = std::move(queue);
    queue.clear();
    for (auto& ref : batch)
      if (T* item = ref.get()) each(item);
  }
}

void RunPendingWakes() {
  if (g_state.wakeDepth == 0) DrainEach(g_state.pendingWakes, Engine::RunQueuedWake);
}

void MarkTree(GameObject* go) {
  // Marks everything below as going; only the top of the tree is in the pending list.
  for (auto& c : go->components())
    if (!c->IsDestroying()) Engine::QueueDestroy(c.get());
  for (int i = 0; i < go->childCount(); ++i) Engine::QueueDestroy(go->GetChild(i));
}

// Runs every hook of list; a failing one is logged and the others still run.
void RunHooks(SubscriberList<void()>& list, const char* where) {
  for (auto& slot : *list.Snapshot()) {
    try {
      slot.callback();
    } catch (...) {
      Engine::ReportException(std::current_exception(), where);
    }
  }
}

}  // namespace

// Calls phase on every started, active and enabled component that existed when the phase began.
void Engine::ForEachStarted(const char* name, void (*phase)(Component*)) {
  auto& list = g_state.components;
  const size_t count = list.size();
  for (size_t i = 0; i < count; ++i) {
    Component* c = list[i].get();
    if (Runs(c) && c->started_) Call(c, name, [c, phase] { phase(c); });
  }
}

// Lifecycle order inside a frame.
void Engine::Tick(double deltaSeconds) {
  g_state.inFrame = true;
  Time::BeginFrame(deltaSeconds);
  MainThreadDispatcher::Drain();
  SceneManager::AdvanceAsyncLoads();

  RunPendingWakes();

  DrainEach(g_state.pendingStarts, [](Component* c) {
    c->startQueued_ = false;
    if (c->started_ || !c->enabledActive_ || c->IsDestroying()) return;
    c->started_ = true;
    Call(c, "Start", [c] { c->Start(); });
  });

  const double step = Time::fixedDeltaTime();
  g_state.fixedAccumulator += Time::deltaTime();
  Time::SetFixedStep(true);
  while (g_state.fixedAccumulator + kStepSlack >= step) {
    g_state.fixedAccumulator -= step;
    ForEachStarted("FixedUpdate", [](Component* c) { c->FixedUpdate(); });
    RunHooks(g_state.fixedStepHooks, "fixed step");
  }
  Time::SetFixedStep(false);

  ForEachStarted("Update", [](Component* c) { c->Update(); });

  auto tweens = g_state.tweens.Snapshot();
  for (auto& slot : *tweens) {
    if (!g_state.tweens.Contains(slot.id)) continue;  // removed by an earlier one
    try {
      slot.callback();
    } catch (...) {
      ReportException(std::current_exception(), "tween update");
    }
  }

  RoutineRunner::ResumeAll();

  ForEachStarted("LateUpdate", [](Component* c) { c->LateUpdate(); });

  std::erase_if(g_state.timedDestroys, [](auto& timed) {
    if (timed.first == nullptr) return true;
    if (Time::time() + kStepSlack < timed.second) return false;
    QueueDestroy(timed.first.get());
    return true;
  });
  FlushDestroys();
  RunHooks(g_state.frameEndHooks, "frame end");
  g_state.inFrame = false;
}

void Engine::Reset() {
  RoutineRunner::Reset();
  SceneManager::Reset();
  g_state.pendingWakes.clear();
  g_state.pendingStarts.clear();
  g_state.pendingDestroys.clear();
  g_state.timedDestroys.clear();
  g_state.components.clear();
  g_state.tweens.Clear();
  g_state.wakeDepth = 0;
  g_state.inFrame = false;
  g_state.fixedAccumulator = 0;
  MainThreadDispatcher::Clear();
  Time::Reset();
  Application::Reset();
  for (auto& slot : *g_state.resetHooks.Snapshot()) slot.callback();
}

bool Engine::InFrame() { return g_state.inFrame; }

int Engine::AddTweenUpdate(std::function<void()> callback) {
  return g_state.tweens.Add(std::move(callback));
}

void Engine::RemoveTweenUpdate(int id) { g_state.tweens.Remove(id); }

bool Engine::HasTweenUpdate(int id) { return g_state.tweens.Contains(id); }

void Engine::QueueDestroyAt(Object* object, double time) {
  if (object != nullptr) g_state.timedDestroys.emplace_back(object, time);
}

void Engine::AddFrameHook(FramePhase phase, std::function<void()> hook) {
  (phase == FramePhase::FixedStep ? g_state.fixedStepHooks : g_state.frameEndHooks).Add(std::move(hook));
}

void Engine::AddResetHook(std::function<void()> hook) { g_state.resetHooks.Add(std::move(hook)); }

Engine::WakeScope::WakeScope() { ++g_state.wakeDepth; }

Engine::WakeScope::~WakeScope() {
  if (--g_state.wakeDepth == 0) RunPendingWakes();
}

void Engine::RunQueuedWake(Component* c) {
  c->wakeQueued_ = false;
  c->Refresh();
}

// Everything but freeing: routines stop, OnDisable when it was enabled, OnDestroy when it woke.
void Engine::FinishComponent(Component* c) {
  RoutineRunner::StopOwnedBy(c);
  if (c->enabledActive_) {
    c->enabledActive_ = false;
    Call(c, "OnDisable", [c] { c->OnDisable(); });
  }
  if (c->awoken_) {
    c->awoken_ = false;
    Call(c, "OnDestroy", [c] { c->OnDestroy(); });
  }
}

bool Engine::WakesSuspended() { return g_state.wakeDepth > 0; }

void Engine::ReportException(const std::exception_ptr& failure, const std::string& where) {
  std::string message = StackTrace::ExceptionMessage(failure);
  std::string stack = "in " + where + "\n" + StackTrace::Capture(2);
  Debug::LogException(message, stack);
}

void Engine::FlushDestroys() {
  if (g_state.flushing) return;
  g_state.flushing = true;
  DrainEach(g_state.pendingDestroys, [](Object* object) {
    ObjectRef<Object> ref(object);
    if (auto* go = dynamic_cast<GameObject*>(object)) {
      // Callbacks first, for the whole tree, then free it.
      std::vector<ObjectRef<GameObject>> tree{go};
      for (size_t i = 0; i < tree.size(); ++i) {
        GameObject* node = tree[i].get();
        if (!node) continue;
        for (size_t k = 0; k < node->components_.size(); ++k)
          FinishComponent(node->components_[k].get());
        for (auto& child : node->children_) tree.emplace_back(child.get());
      }
      if (ref.get()) go->Detach().reset();
    } else if (auto* c = dynamic_cast<Component*>(object)) {
      FinishComponent(c);
      if (!ref.get()) return;
      auto& owned = c->gameObject_->components_;
      auto it =
          std::find_if(owned.begin(), owned.end(), [c](const auto& p) { return p.get() == c; });
      if (it != owned.end()) owned.erase(it);
    }
  });
  std::erase_if(g_state.components, [](const auto& ref) { return ref == nullptr; });
  SceneManager::DropUnloadedScenes();
  g_state.flushing = false;
}

void Engine::Register(Component* component) { g_state.components.emplace_back(component); }

void Engine::QueueWake(Component* component) { g_state.pendingWakes.emplace_back(component); }

void Engine::QueueStart(Component* component) { g_state.pendingStarts.emplace_back(component); }

void Engine::QueueDestroy(Object* object) {
  if (!object || object->destroying_) return;
  object->destroying_ = true;
  g_state.pendingDestroys.emplace_back(object);
  if (auto* go = dynamic_cast<GameObject*>(object)) MarkTree(go);
}

void Engine::BroadcastFocus(bool hasFocus) {
  auto list = g_state.components;
  for (auto& ref : list)
    if (Component* c = ref.get(); Runs(c))
      Call(c, "OnApplicationFocus", [c, hasFocus] { c->OnApplicationFocus(hasFocus); });
}

void Engine::BroadcastPause(bool paused) {
  auto list = g_state.components;
  for (auto& ref : list)
    if (Component* c = ref.get(); Runs(c))
      Call(c, "OnApplicationPause", [c, paused] { c->OnApplicationPause(paused); });
}

void Engine::Call(Component* component, const char* callback, const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    std::string where = component->gameObject_ ? component->gameObject_->name() : "?";
    ReportException(std::current_exception(),
                    where + " (" + component->TypeName() + ")." + callback);
  }
}

int Engine::LiveComponentCount() {
  int n = 0;
  for (auto& ref : g_state.components)
    if (ref != nullptr) ++n;
  return n;
}

}  // namespace engine
