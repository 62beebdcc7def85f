#pragma once
// Relays 2D trigger and collision contacts to script-set actions. The staying-in-contact actions
// can be set and read but are never raised: the relay does not listen to those per-step events.
#include <functional>

#include "platform/engine/Component.h"
#include "platform/engine/physics2d/Collider2D.h"

class ColliderEvent2D : public engine::Component {
 public:
  std::function<void(engine::Collider2D*)> onTriggerEnter;
  std::function<void(engine::Collider2D*)> onTriggerExit;
  std::function<void(engine::Collider2D*)> onTriggerStay;
  std::function<void(const engine::Collision2D&)> onCollisionEnter;
  std::function<void(const engine::Collision2D&)> onCollisionExit;
  std::function<void(const engine::Collision2D&)> onCollisionStay;

  // The physics' contact callbacks.
  void OnTriggerEnter2D(engine::Collider2D* other) {
    if (onTriggerEnter) onTriggerEnter(other);
  }
  void OnTriggerExit2D(engine::Collider2D* other) {
    if (onTriggerExit) onTriggerExit(other);
  }
  void OnCollisionEnter2D(const engine::Collision2D& collision) {
    if (onCollisionEnter) onCollisionEnter(collision);
  }
  void OnCollisionExit2D(const engine::Collision2D& collision) {
    if (onCollisionExit) onCollisionExit(collision);
  }
};
