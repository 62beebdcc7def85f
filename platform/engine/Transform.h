#pragma once
// The placement of a game object: position, rotation and scale relative to its parent (local),
// and the world placement that follows from them through the parent chain. Every game object
// has exactly one, owned by the object.
//
// The local rotation is kept both as a quaternion and as the Euler angles it was last set from,
// so angles read back exactly as they were written; setting a quaternion derives the angles.
// World rotation is the parents' rotations composed with the local one; the world scale is the
// "lossy" one: exact as long as no parent with a non-uniform scale is rotated against its child.
#include "platform/engine/Quaternion.h"
#include "platform/engine/Vector3.h"

namespace engine {

class GameObject;

class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  GameObject& gameObject() const { return owner_; }
  // The parent object's transform, or nullptr for a root.
  Transform* parent() const;
  // Moves the object under parent (nullptr: a root of its scene). worldPositionStays keeps the
  // world position, rotation and scale by recomputing the local ones; false keeps the local
  // values, so the world placement follows the new parent.
  void SetParent(Transform* parent, bool worldPositionStays = true);

  const Vector3& localPosition() const { return localPosition_; }
  void SetLocalPosition(const Vector3& position) { localPosition_ = position; }
  const Vector3& localEulerAngles() const { return localEulerAngles_; }
  void SetLocalEulerAngles(const Vector3& degrees);
  const Quaternion& localRotation() const { return localRotation_; }
  void SetLocalRotation(const Quaternion& rotation);
  const Vector3& localScale() const { return localScale_; }
  void SetLocalScale(const Vector3& scale) { localScale_ = scale; }

  Vector3 position() const;
  // Under a parent whose scale is zero on some axis no local position reaches a chosen world
  // one: the local position is left as it is.
  void SetPosition(const Vector3& position);
  Quaternion rotation() const;
  void SetRotation(const Quaternion& rotation);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(const Vector3& degrees) { SetRotation(Quaternion::Euler(degrees)); }
  Vector3 lossyScale() const;

  // Points and vectors (no translation) from this object's space to the world and back. The way
  // back is false, and out untouched, when some axis of the chain is scaled to nothing.
  Vector3 TransformPoint(const Vector3& local) const;
  Vector3 TransformVector(const Vector3& local) const;
  bool InverseTransformPoint(const Vector3& world, Vector3& out) const;
  bool InverseTransformVector(const Vector3& world, Vector3& out) const;

  // The local values of other, taken as they are (angles included).
  void CopyLocalFrom(const Transform& other);

 private:
  friend class GameObject;
  struct Affine;

  Affine LocalToWorld() const;
  // Sets the local values so that the world placement becomes world (as far as the parent chain
  // allows); false when the parent chain cannot be inverted, leaving the local values unchanged.
  bool SetWorld(const Affine& world, const Quaternion& worldRotation);

  GameObject& owner_;
  Vector3 localPosition_;
  Vector3 localEulerAngles_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::one();
};

}  // namespace engine
