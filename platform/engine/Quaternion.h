#pragma once
// A rotation as a unit quaternion. Euler angles are in degrees and turn about z, then x, then y
// (each about the fixed axes), so Euler(x, y, z) == Y(y) * X(x) * Z(z).
#include "platform/engine/Vector3.h"

namespace engine {

struct Quaternion {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 1;

  bool operator==(const Quaternion&) const = default;

  static constexpr Quaternion identity() { return {0, 0, 0, 1}; }
  static Quaternion Euler(const Vector3& degrees);
  static Quaternion AngleAxis(float degrees, const Vector3& axis);

  // The Euler angles of this rotation, each in [0, 360).
  Vector3 eulerAngles() const;
  Quaternion Inverse() const { return {-x, -y, -z, w}; }
  // The same rotation at unit length; the identity for a zero quaternion.
  Quaternion Normalized() const;

  // Rotation by o first, then by this one.
  Quaternion operator*(const Quaternion& o) const;
  // v turned by this rotation.
  Vector3 operator*(const Vector3& v) const;
};

}  // namespace engine
