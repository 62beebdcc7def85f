#include "platform/engine/Transform.h"

#include <cmath>

#include "platform/engine/GameObject.h"

namespace engine {

// x -> m x + t, in doubles so that long parent chains and inverses keep float precision.
struct Transform::Affine {
  double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double t[3] = {0, 0, 0};

  static void RotationMatrix(const Quaternion& rotation, double r[3][3]) {
    const Quaternion q = rotation.Normalized();
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y - z * w);
    r[0][2] = 2 * (x * z + y * w);
    r[1][0] = 2 * (x * y + z * w);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z - x * w);
    r[2][0] = 2 * (x * z - y * w);
    r[2][1] = 2 * (y * z + x * w);
    r[2][2] = 1 - 2 * (x * x + y * y);
  }

  static Affine FromLocal(const Transform& tr) {
    Affine a;
    RotationMatrix(tr.localRotation_, a.m);
    const double s[3] = {tr.localScale_.x, tr.localScale_.y, tr.localScale_.z};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a.m[i][j] *= s[j];
    a.t[0] = tr.localPosition_.x;
    a.t[1] = tr.localPosition_.y;
    a.t[2] = tr.localPosition_.z;
    return a;
  }

  Affine operator*(const Affine& b) const {
    Affine c;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j)
        c.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
      c.t[i] = m[i][0] * b.t[0] + m[i][1] * b.t[1] + m[i][2] * b.t[2] + t[i];
    }
    return c;
  }

  Vector3 Apply(const Vector3& p) const {
    const double v[3] = {p.x, p.y, p.z};
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2] + t[i];
    return {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
  }

  // False when some axis is scaled to nothing.
  bool Invert(Affine& out) const {
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (!std::isfinite(det) || std::abs(det) < 1e-18) return false;
    const double k = 1 / det;
    out.m[0][0] = c00 * k;
    out.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
    out.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    out.m[1][0] = c01 * k;
    out.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    out.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
    out.m[2][0] = c02 * k;
    out.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
    out.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    for (int i = 0; i < 3; ++i)
      out.t[i] = -(out.m[i][0] * t[0] + out.m[i][1] * t[1] + out.m[i][2] * t[2]);
    return true;
  }

  // The scale along the axes of rotation: the diagonal of rotation^-1 * m.
  Vector3 ScaleAlong(const Quaternion& rotation) const {
    double r[3][3];
    RotationMatrix(rotation, r);
    double s[3];
    for (int i = 0; i < 3; ++i) s[i] = r[0][i] * m[0][i] + r[1][i] * m[1][i] + r[2][i] * m[2][i];
    return {static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2])};
  }
};

Transform* Transform::parent() const {
  GameObject* p = owner_.parent();
  return p ? &p->transform() : nullptr;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  GameObject* target = parent ? &parent->owner_ : nullptr;
  if (target == owner_.parent()) return;
  const Affine world = worldPositionStays ? LocalToWorld() : Affine{};
  const Quaternion worldRotation = worldPositionStays ? rotation() : Quaternion::identity();
  if (!owner_.MoveUnder(target)) return;
  // Placed before the hierarchy callbacks run, so they see the final placement.
  if (worldPositionStays) SetWorld(world, worldRotation);
  owner_.RefreshHierarchy(target ? target->activeInHierarchy() : true);
}

void Transform::SetLocalEulerAngles(const Vector3& degrees) {
  localEulerAngles_ = degrees;
  localRotation_ = Quaternion::Euler(degrees);
}

void Transform::SetLocalRotation(const Quaternion& rotation) {
  localRotation_ = rotation.Normalized();
  localEulerAngles_ = localRotation_.eulerAngles();
}

Vector3 Transform::position() const {
  const Transform* p = parent();
  return p ? p->LocalToWorld().Apply(localPosition_) : localPosition_;
}

void Transform::SetPosition(const Vector3& position) {
  const Transform* p = parent();
  if (!p) {
    localPosition_ = position;
    return;
  }
  Affine inverse;
  if (p->LocalToWorld().Invert(inverse)) localPosition_ = inverse.Apply(position);
}

Quaternion Transform::rotation() const {
  Quaternion q = localRotation_;
  for (const Transform* p = parent(); p; p = p->parent()) q = p->localRotation_ * q;
  return q.Normalized();
}

void Transform::SetRotation(const Quaternion& rotation) {
  const Transform* p = parent();
  SetLocalRotation(p ? p->rotation().Inverse() * rotation.Normalized() : rotation);
}

Vector3 Transform::lossyScale() const { return LocalToWorld().ScaleAlong(rotation()); }

void Transform::CopyLocalFrom(const Transform& other) {
  localPosition_ = other.localPosition_;
  localEulerAngles_ = other.localEulerAngles_;
  localRotation_ = other.localRotation_;
  localScale_ = other.localScale_;
}

Vector3 Transform::TransformPoint(const Vector3& local) const { return LocalToWorld().Apply(local); }

Vector3 Transform::TransformVector(const Vector3& local) const {
  Affine a = LocalToWorld();
  a.t[0] = a.t[1] = a.t[2] = 0;
  return a.Apply(local);
}

bool Transform::InverseTransformPoint(const Vector3& world, Vector3& out) const {
  Affine inverse;
  if (!LocalToWorld().Invert(inverse)) return false;
  out = inverse.Apply(world);
  return true;
}

bool Transform::InverseTransformVector(const Vector3& world, Vector3& out) const {
  Affine inverse;
  if (!LocalToWorld().Invert(inverse)) return false;
  inverse.t[0] = inverse.t[1] = inverse.t[2] = 0;
  out = inverse.Apply(world);
  return true;
}

Transform::Affine Transform::LocalToWorld() const {
  Affine world = Affine::FromLocal(*this);
  for (const Transform* p = parent(); p; p = p->parent()) world = Affine::FromLocal(*p) * world;
  return world;
}

bool Transform::SetWorld(const Affine& world, const Quaternion& worldRotation) {
  const Transform* p = parent();
  Affine local = world;
  Quaternion rotation = worldRotation;
  if (p) {
    Affine inverse;
    if (!p->LocalToWorld().Invert(inverse)) return false;
    local = inverse * world;
    rotation = p->rotation().Inverse() * worldRotation;
  }
  SetLocalRotation(rotation);
  localPosition_ = {static_cast<float>(local.t[0]), static_cast<float>(local.t[1]),
                    static_cast<float>(local.t[2])};
  localScale_ = local.ScaleAlong(localRotation_);
  return true;
}

}  // namespace engine
