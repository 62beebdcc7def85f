#pragma once
// Relays 2D trigger and collision contacts to script-set actions. The staying-in-contact actions
// can be set and read but are never raised: the relay does not listen to those per-step events.
#include <functional>

#include "platform/engine/Component.h"
#include "platform/engine/physics2d/Collider2D.h"
#include "platform/engine/physics2d/Physics2D.h"

class ColliderEvent2D : public engine::Component, public engine::ContactListener2D {
 public:
  std::function<void(engine::Collider2D*)> onTriggerEnter;
  std::function<void(engine::Collider2D*)> onTriggerExit;
  std::function<void(engine::Collider2D*)> onTriggerStay;
  std::function<void(const engine::Collision2D&)> onCollisionEnter;
  std::function<void(const engine::Collision2D&)> onCollisionExit;
  std::function<void(const engine::Collision2D&)> onCollisionStay;

  // The physics' contact callbacks.
  void OnTriggerEnter2D(engine::Collider2D* other) override {
    if (onTriggerEnter) onTriggerEnter(other);
  }
  void OnTriggerExit2D(engine::Collider2D* other) override {
    if (onTriggerExit) onTriggerExit(other);
  }
  void OnCollisionEnter2D(const engine::Collision2D& collision) override {
    if (onCollisionEnter) onCollisionEnter(collision);
  }
  void OnCollisionExit2D(const engine::Collision2D& collision) override {
    if (onCollisionExit) onCollisionExit(collision);
  }
};
