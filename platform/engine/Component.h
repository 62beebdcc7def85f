#pragma once
// Behaviour attached to a game object. The engine calls, in this order over an object's life:
// Awake (first time the object is active in the hierarchy), OnEnable (each time the component
// becomes active and enabled), Start (before its first Update), then each frame FixedUpdate
// (zero or more fixed steps), Update and LateUpdate, and at the end OnDisable and OnDestroy.
// An exception escaping a callback is logged as an exception entry; the frame goes on.
#include <functional>
#include <memory>

#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"

namespace engine {

class GameObject;

class Component : public Object {
 public:
  ~Component() override;

  GameObject& gameObject() const { return *gameObject_; }
  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool isActiveAndEnabled() const { return enabledActive_; }

  template <typename T>
  T* GetComponent() const;

  // Runs the routine at once up to its first wait, then once per frame on the main thread until
  // it ends, is stopped, or this component is destroyed or its object deactivated. Fails (an
  // error on the log, an empty handle) when the object is not active.
  Coroutine StartCoroutine(Routine routine);
  void StopCoroutine(const Coroutine& routine);
  void StopAllCoroutines();

  // The copy Instantiate puts on the cloned object. By default the copy constructor of the
  // concrete type (when it has one), else nothing: the component is left off the copy.
  virtual std::unique_ptr<Component> Clone() const;

  // Type name used in logs ("Namespace::Type").
  virtual std::string TypeName() const;

 protected:
  Component() = default;
  // Copies the enabled switch; the copy is not attached and has not woken.
  Component(const Component& other);

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationFocus(bool /*hasFocus*/) {}
  virtual void OnApplicationPause(bool /*paused*/) {}

 private:
  friend class Engine;
  friend class GameObject;

  // Brings the lifecycle in line with the object's state: wakes, enables or disables.
  void Refresh();

  GameObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool wakeQueued_ = false;
  bool enabledActive_ = false;
  bool started_ = false;
  bool startQueued_ = false;
  std::function<std::unique_ptr<Component>(const Component&)> cloner_;
};

}  // namespace engine

// Component::GetComponent is defined in GameObject.h, after GameObject.
#include "platform/engine/GameObject.h"
