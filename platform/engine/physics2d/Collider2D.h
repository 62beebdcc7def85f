#pragma once
// 2D colliders: a box, a circle or closed polygon paths, placed by the object's transform (its
// position, rotation and scale, seen in the x-y plane) and moved within it by offset. A collider
// belongs to the Rigidbody2D on its object or the nearest one above it; without one it is static.
// Colliders take part in the physics while they are active and enabled (see Physics2D).
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/physics2d/Geometry2D.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class Collider2D;
class Rigidbody2D;
struct ContactFilter2D;
struct RaycastHit2D;

class Collider2D : public Component {
 public:
  bool isTrigger = false;
  Vector2 offset;

  Rigidbody2D* attachedRigidbody() const;
  // The shape in world space (empty when it has none, such as a polygon without a path).
  virtual geometry2d::Shape WorldShape() const = 0;

  // Writes the colliders that overlap this one and pass filter into results, up to its size,
  // and returns how many it wrote. See Physics2D.
  int OverlapCollider(const ContactFilter2D& filter, std::vector<Collider2D*>& results) const;
  // Moves this collider's shape along direction by at most distance and writes what it meets
  // first into results, nearest first, up to its size; returns how many it wrote.
  int Cast(const Vector2& direction, std::vector<RaycastHit2D>& results, float distance,
           bool ignoreSiblingColliders = true) const;

 protected:
  void OnEnable() override;

  // A point of the object's plane (offset not yet added) in world space.
  geometry2d::Point ToWorld(const Vector2& local) const;

 private:
  friend class Physics2D;
  unsigned long long serial_ = 0;  // the order of first enabling: contacts are told in it
};

class BoxCollider2D : public Collider2D {
 public:
  Vector2 size{1, 1};
  geometry2d::Shape WorldShape() const override;
};

// The radius scales with the larger of the object's x and y scales.
class CircleCollider2D : public Collider2D {
 public:
  float radius = 0.5f;
  geometry2d::Shape WorldShape() const override;
};

// Closed paths of points in the object's space; a path of fewer than three points is no shape.
// GetPath outside 0 to pathCount - 1 and SetPath below 0 throw std::out_of_range.
class PolygonCollider2D : public Collider2D {
 public:
  int pathCount() const { return static_cast<int>(paths_.size()); }
  const std::vector<Vector2>& GetPath(int index) const {
    if (index < 0 || index >= pathCount()) throw std::out_of_range("GetPath: no path " + std::to_string(index));
    return paths_[static_cast<size_t>(index)];
  }
  void SetPath(int index, std::vector<Vector2> points) {
    if (index < 0) throw std::out_of_range("SetPath: no path " + std::to_string(index));
    if (index >= pathCount()) paths_.resize(static_cast<size_t>(index) + 1);
    paths_[static_cast<size_t>(index)] = std::move(points);
  }
  geometry2d::Shape WorldShape() const override;

 private:
  std::vector<std::vector<Vector2>> paths_;
};

// One contact between two colliders, as a collision callback receives it: collider is the other
// object's, otherCollider this object's. Bodies are not moved by the physics here, so the
// relative velocity is always zero.
struct Collision2D {
  ObjectRef<Collider2D> collider;
  ObjectRef<Collider2D> otherCollider;
  ObjectRef<Rigidbody2D> rigidbody;
  ObjectRef<Rigidbody2D> otherRigidbody;
  Vector2 relativeVelocity;
};

}  // namespace engine
