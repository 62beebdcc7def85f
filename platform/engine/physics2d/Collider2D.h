#pragma once
// 2D colliders as the game reads and writes them, and the contact record the physics hands to
// contact callbacks. Nothing is simulated here: contacts are reported by whoever drives the
// physics (a test, in the user's place).
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class Collider2D : public Component {
 public:
  bool isTrigger = false;
  Vector2 offset;
};

// A collider made of closed paths of points in the object's space.
class PolygonCollider2D : public Collider2D {
 public:
  int pathCount() const { return static_cast<int>(paths_.size()); }
  const std::vector<Vector2>& GetPath(int index) const { return paths_.at(static_cast<size_t>(index)); }
  void SetPath(int index, std::vector<Vector2> points) {
    if (index >= static_cast<int>(paths_.size())) paths_.resize(static_cast<size_t>(index) + 1);
    paths_[static_cast<size_t>(index)] = std::move(points);
  }

 private:
  std::vector<std::vector<Vector2>> paths_;
};

// One contact between two colliders, as a collision callback receives it.
struct Collision2D {
  ObjectRef<Collider2D> collider;       // the other object's collider
  ObjectRef<Collider2D> otherCollider;  // this object's collider
  Vector2 relativeVelocity;
};

}  // namespace engine
