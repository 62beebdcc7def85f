#pragma once
// A 2D body: the colliders on its object and below it (down to another body) move with it and
// never touch each other. Only contacts are computed: nothing moves a body, whatever its type.
// Contacts need a body on at least one side: a trigger any body that is not static, a collision
// a dynamic one. A body that is not simulated takes its colliders out of the physics.
#include "platform/engine/Component.h"

namespace engine {

enum class RigidbodyType2D : int { Dynamic = 0, Kinematic = 1, Static = 2 };

class Rigidbody2D : public Component {
 public:
  RigidbodyType2D bodyType = RigidbodyType2D::Dynamic;
  bool simulated = true;
};

}  // namespace engine
