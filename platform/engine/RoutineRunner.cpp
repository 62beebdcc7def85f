#include "platform/engine/RoutineRunner.h"

#include <algorithm>

#include "platform/engine/Component.h"
#include "platform/engine/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Time.h"

namespace engine {
namespace {

constexpr double kTimeSlack = 1e-9;

std::vector<std::unique_ptr<RoutineEntry>>& Entries() {
  static std::vector<std::unique_ptr<RoutineEntry>> entries;
  return entries;
}
int g_nextId = 1;
int g_resumeDepth = 0;

RoutineEntry* Find(int id) {
  for (auto& e : Entries())
    if (e->id == id) return e.get();
  return nullptr;
}

std::string OwnerText(const RoutineEntry& e) {
  Component* owner = e.owner.get();
  if (!owner) return "routine of a destroyed component";
  return "routine of " + owner->gameObject().name() + " (" + owner->TypeName() + ")";
}

void FreeFrames(RoutineEntry& e) {
  if (e.top) e.top.destroy();  // the frames of awaited routines live inside it
  e.top = {};
  e.current = {};
  e.condition = nullptr;
}

void MarkStopped(RoutineEntry& e) {
  e.stopped = true;
  if (!e.running) FreeFrames(e);
}

void ResumeEntry(RoutineEntry& e) {
  e.wait = RoutineWait::NextFrame;
  e.condition = nullptr;
  e.running = true;
  ++g_resumeDepth;
  e.current.resume();
  --g_resumeDepth;
  e.running = false;
  if (!e.stopped && e.top.done()) {
    if (auto failure = e.top.promise().exception) Engine::ReportException(failure, OwnerText(e));
    e.stopped = true;
  }
  if (e.stopped) FreeFrames(e);
}

bool Ready(RoutineEntry& e) {
  if (Time::frameCount() <= e.frameSet) return false;
  switch (e.wait) {
    case RoutineWait::NextFrame: return true;
    case RoutineWait::Seconds: return Time::time() + kTimeSlack >= e.until;
    case RoutineWait::Realtime: return Time::realtimeSinceStartup() + kTimeSlack >= e.until;
    case RoutineWait::Until: return !e.condition || e.condition();
    case RoutineWait::Routine: return !RoutineRunner::IsRunning(e.awaitedRoutine);
  }
  return true;
}

RoutineEntry& EntryOf(Routine::Handle waiting) {
  RoutineEntry& e = *waiting.promise().entry;
  e.frameSet = Time::frameCount();
  return e;
}

}  // namespace

// --- Routine and the waits ---

Routine& Routine::operator=(Routine&& other) noexcept {
  if (this != &other) {
    if (handle_) handle_.destroy();
    handle_ = other.handle_;
    other.handle_ = {};
  }
  return *this;
}

Routine::~Routine() {
  if (handle_) handle_.destroy();
}

std::coroutine_handle<> Routine::await_suspend(Handle parent) noexcept {
  RoutineEntry* entry = parent.promise().entry;
  handle_.promise().entry = entry;
  handle_.promise().continuation = parent;
  entry->current = handle_;
  return handle_;
}

void Routine::await_resume() {
  if (handle_ && handle_.promise().exception) std::rethrow_exception(handle_.promise().exception);
}

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle finished) noexcept {
  auto& promise = finished.promise();
  if (promise.continuation) {
    promise.entry->current = Handle::from_address(promise.continuation.address());
    return promise.continuation;
  }
  return std::noop_coroutine();
}

void Routine::NextFrameAwaiter::await_suspend(Handle waiting) noexcept {
  EntryOf(waiting).wait = RoutineWait::NextFrame;
}

void WaitForSeconds::await_suspend(Routine::Handle waiting) const noexcept {
  RoutineEntry& e = EntryOf(waiting);
  e.wait = RoutineWait::Seconds;
  e.until = Time::time() + seconds;
}

void WaitForSecondsRealtime::await_suspend(Routine::Handle waiting) const noexcept {
  RoutineEntry& e = EntryOf(waiting);
  e.wait = RoutineWait::Realtime;
  e.until = Time::realtimeSinceStartup() + seconds;
}

void WaitUntil::await_suspend(Routine::Handle waiting) noexcept {
  RoutineEntry& e = EntryOf(waiting);
  e.wait = RoutineWait::Until;
  e.condition = std::move(condition);
}

bool Coroutine::IsRunning() const { return id_ != 0 && RoutineRunner::IsRunning(id_); }

void Coroutine::await_suspend(Routine::Handle waiting) const noexcept {
  RoutineEntry& e = EntryOf(waiting);
  e.wait = RoutineWait::Routine;
  e.awaitedRoutine = id_;
}

// --- RoutineRunner ---

Coroutine RoutineRunner::Start(Component* owner, Routine routine) {
  if (!routine.valid() || !owner) return {};
  if (owner->IsDestroying() || !owner->gameObject().activeInHierarchy()) {
    Debug::LogError("Coroutine couldn't be started because the game object '" +
                    owner->gameObject().name() + "' is not active");
    return {};
  }
  auto entry = std::make_unique<RoutineEntry>();
  entry->id = g_nextId++;
  entry->owner = owner;
  entry->top = routine.Release();
  entry->current = entry->top;
  entry->top.promise().entry = entry.get();
  RoutineEntry& e = *entry;
  Entries().push_back(std::move(entry));
  ResumeEntry(e);
  return Coroutine(e.id);
}

void RoutineRunner::Stop(int id) {
  if (RoutineEntry* e = Find(id)) MarkStopped(*e);
}

void RoutineRunner::StopOwnedBy(const Component* owner) {
  for (auto& e : Entries())
    if (!e->stopped && e->owner.get() == owner) MarkStopped(*e);
}

bool RoutineRunner::IsRunning(int id) {
  RoutineEntry* e = Find(id);
  return e && !e->stopped;
}

void RoutineRunner::ResumeAll() {
  auto& entries = Entries();
  // Routines started during this step ran up to their first wait already; they wait a frame.
  const size_t count = entries.size();
  for (size_t i = 0; i < count; ++i) {
    RoutineEntry& e = *entries[i];
    if (e.stopped) continue;
    Component* owner = e.owner.get();
    if (!owner || owner->IsDestroying()) {
      MarkStopped(e);
      continue;
    }
    bool ready = false;
    try {
      ready = Ready(e);
    } catch (...) {
      Engine::ReportException(std::current_exception(), OwnerText(e));
      MarkStopped(e);
      continue;
    }
    if (ready) ResumeEntry(e);
  }
  if (g_resumeDepth == 0)
    std::erase_if(entries, [](const std::unique_ptr<RoutineEntry>& e) { return e->stopped; });
}

void RoutineRunner::Reset() {
  auto& entries = Entries();
  for (auto& e : entries) MarkStopped(*e);
  if (g_resumeDepth == 0) entries.clear();
}

int RoutineRunner::Count() {
  int n = 0;
  for (auto& e : Entries())
    if (!e->stopped) ++n;
  return n;
}

}  // namespace engine
