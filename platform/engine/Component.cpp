#include "platform/engine/Component.h"

#include <typeinfo>

#include "platform/engine/Engine.h"
#include "platform/engine/RoutineRunner.h"
#include "platform/engine/StackTrace.h"

namespace engine {

Component::Component(const Component& other)
    : Object(other), enabled_(other.enabled_), cloner_(other.cloner_) {}

Component::~Component() = default;

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Refresh();
}

void Component::Refresh() {
  if (!gameObject_ || IsDestroying()) return;
  if (gameObject_->activeInHierarchy() && !awoken_) {
    if (Engine::WakesSuspended()) {
      if (!wakeQueued_) {
        wakeQueued_ = true;
        Engine::QueueWake(this);
      }
      return;
    }
    awoken_ = true;
    Engine::Call(this, "Awake", [this] { Awake(); });
    if (IsDestroying()) return;
  }
  bool want = awoken_ && enabled_ && gameObject_->activeInHierarchy();
  if (want && !enabledActive_) {
    enabledActive_ = true;
    Engine::Call(this, "OnEnable", [this] { OnEnable(); });
    if (!started_ && !startQueued_) {
      startQueued_ = true;
      Engine::QueueStart(this);
    }
  } else if (!want && enabledActive_) {
    enabledActive_ = false;
    Engine::Call(this, "OnDisable", [this] { OnDisable(); });
  }
  if (!gameObject_->activeInHierarchy()) RoutineRunner::StopOwnedBy(this);
}

Coroutine Component::StartCoroutine(Routine routine) {
  return RoutineRunner::Start(this, std::move(routine));
}

void Component::StopCoroutine(const Coroutine& routine) {
  if (routine.valid()) RoutineRunner::Stop(routine.id());
}

void Component::StopAllCoroutines() { RoutineRunner::StopOwnedBy(this); }

std::unique_ptr<Component> Component::Clone() const {
  return cloner_ ? cloner_(*this) : nullptr;
}

std::string Component::TypeName() const { return StackTrace::Demangle(typeid(*this).name()); }

}  // namespace engine
