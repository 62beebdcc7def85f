#pragma once
// The 2D physics: overlap queries and casts of colliders, and the contacts between them, found
// once per fixed step right after FixedUpdate. Nothing is simulated beyond that: bodies do not
// move or push each other apart.
//
// Shapes are closed and exact: shapes that only touch overlap, with no margin either way.
// Colliders on one body (see Rigidbody2D) never touch each other, and a query leaves out the
// colliders of the querying collider's own body.
//
// Contacts: at every fixed step each pair of colliders that overlap and may touch (see
// Rigidbody2D) is a trigger contact when either is a trigger, else a collision. A new contact is
// entered, one that stays is stayed in, and one that ends (apart, a collider disabled or
// destroyed, a body no longer simulated) is exited. Each side's object hears it, and its body's
// object when that is another one, through every ContactListener2D component on it (enabled or
// not, as the engine does); a destroyed side hears nothing. Main thread only.
#include <cstdint>
#include <vector>

#include "platform/engine/ObjectRef.h"
#include "platform/engine/Transform.h"
#include "platform/engine/physics2d/Collider2D.h"
#include "platform/engine/physics2d/ContactFilter2D.h"
#include "platform/engine/physics2d/Rigidbody2D.h"

namespace engine {

// What a cast met. An empty hit (no collider) stands for nothing.
struct RaycastHit2D {
  ObjectRef<Collider2D> collider;
  Vector2 point;     // where the shapes touch
  Vector2 normal;    // the surface normal of the collider met, against the cast
  Vector2 centroid;  // where the cast shape's centroid is when they touch
  float distance = 0;
  float fraction = 0;  // distance over the cast's distance (0 for an endless cast)

  Rigidbody2D* rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
  Transform* transform() const { return collider ? &collider->gameObject().transform() : nullptr; }
};

// Implemented by components that hear contacts of their object's colliders.
class ContactListener2D {
 public:
  virtual ~ContactListener2D() = default;
  virtual void OnTriggerEnter2D(Collider2D* /*other*/) {}
  virtual void OnTriggerStay2D(Collider2D* /*other*/) {}
  virtual void OnTriggerExit2D(Collider2D* /*other*/) {}
  virtual void OnCollisionEnter2D(const Collision2D& /*collision*/) {}
  virtual void OnCollisionStay2D(const Collision2D& /*collision*/) {}
  virtual void OnCollisionExit2D(const Collision2D& /*collision*/) {}
};

class Physics2D {
 public:
  static constexpr std::int32_t IgnoreRaycastLayer = 2;
  static constexpr std::int32_t DefaultRaycastLayers = ~(1 << IgnoreRaycastLayer);
  // Whether casts that take no filter meet trigger colliders.
  static inline bool queriesHitTriggers = true;

  // The colliders (other than col and its body's) that overlap col and pass filter.
  static std::vector<Collider2D*> Overlapping(const Collider2D& col, const ContactFilter2D& filter);
  // What col's shape meets moved along direction by at most distance, nearest first.
  static std::vector<RaycastHit2D> CastAll(const Collider2D& col, const Vector2& direction, float distance,
                                           const ContactFilter2D& filter, bool ignoreSiblingColliders);
  // Finds the contacts now and reports their changes (the fixed step does this).
  static void Step();

 private:
  friend class Collider2D;
  static void Register(Collider2D* collider);
};

}  // namespace engine
