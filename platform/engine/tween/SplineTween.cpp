/*
 * Places a target on a spline at the eased fraction handed in by Tween and, if asked, turns it
 * along the path. Create fills in the settings, Begin checks that there is something to move, and
 * Apply sets position first and rotation second. Both report a vanished target by returning false,
 * on which Tween kills itself. LookRotation builds the facing for the ThreeD case from a direction
 * and an up vector.
 */
#include "platform/engine/tween/SplineTween.h"

#include <cmath>
#include <numbers>

namespace engine {
namespace {

Vector3 Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

// Builds three perpendicular unit axes, with f along forward, and converts that matrix to a
// quaternion. A zero forward has no direction and gives the identity.
Quaternion LookRotation(const Vector3& forward, const Vector3& up) {
  const float fl = Length(forward);
  if (fl == 0) return Quaternion::identity();
  const Vector3 f = forward * (1 / fl);
  Vector3 r = Cross(up, f);
  float rl = Length(r);
  if (rl < 1e-6f) {
    r = Cross({1, 0, 0}, f);  // looking along up: any right angle serves
    rl = Length(r);
    // The x axis fails too when forward itself lies along x, so z is the last choice.
    if (rl < 1e-6f) r = Cross({0, 0, 1}, f), rl = Length(r);
  }
  r = r * (1 / rl);
  const Vector3 u = Cross(f, r);
  // Columns r, u, f of the rotation matrix to a quaternion.
  const double m00 = r.x, m01 = u.x, m02 = f.x;
  const double m10 = r.y, m11 = u.y, m12 = f.y;
  const double m20 = r.z, m21 = u.z, m22 = f.z;
  const double trace = m00 + m11 + m22;
  double qx, qy, qz, qw;
  // Each branch divides by four times the component it takes from s, picking one that is well away
  // from zero. For forward = -z the diagonal is -1, 1, -1 and the trace -1, so the m11 branch runs
  // with s = 4 and qy = 1.
  if (trace > 0) {
    const double s = std::sqrt(trace + 1) * 2;
    qw = s / 4, qx = (m21 - m12) / s, qy = (m02 - m20) / s, qz = (m10 - m01) / s;
  } else if (m00 > m11 && m00 > m22) {
    const double s = std::sqrt(1 + m00 - m11 - m22) * 2;
    qw = (m21 - m12) / s, qx = s / 4, qy = (m01 + m10) / s, qz = (m02 + m20) / s;
  } else if (m11 > m22) {
    const double s = std::sqrt(1 + m11 - m00 - m22) * 2;
    qw = (m02 - m20) / s, qx = (m01 + m10) / s, qy = s / 4, qz = (m12 + m21) / s;
  } else {
    const double s = std::sqrt(1 + m22 - m00 - m11) * 2;
    qw = (m10 - m01) / s, qx = (m02 + m20) / s, qy = (m12 + m21) / s, qz = s / 4;
  }
  return Quaternion{static_cast<float>(qx), static_cast<float>(qy), static_cast<float>(qz),
                    static_cast<float>(qw)}
      .Normalized();
}

std::shared_ptr<SplineTween> SplineTween::Create(GameObject* target, std::shared_ptr<Spline> spline,
                                                 float duration, bool isLocal, OrientToPath orient) {
  // The tween must be owned by a shared_ptr before SetDuration is called, because the setters
  // return shared_from_this().
  std::shared_ptr<SplineTween> tween(new SplineTween());
  tween->target_ = target;
  tween->spline_ = std::move(spline);
  tween->isLocal_ = isLocal;
  tween->orient_ = orient;
  tween->SetDuration(duration);
  return tween;
}

bool SplineTween::Begin() { return spline_ && target_.get() != nullptr; }

bool SplineTween::Apply(float e) {
  GameObject* go = target_.get();
  if (go == nullptr || !spline_) return false;
  Transform& t = go->transform();
  // Curves such as BackOut hand in fractions beyond 1; GetPoint clamps them, so the target waits
  // at the path's end instead of passing it.
  const Vector3 p = spline_->GetPoint(e);
  if (isLocal_) {
    t.SetLocalPosition(p);
  } else {
    t.SetPosition(p);
  }
  if (orient_ == OrientToPath::None) return true;
  // The direction of travel: towards a point a little further on (or from one a little back).
  constexpr float kLook = 0.01f;
  const float clamped = std::fmin(std::fmax(e, 0.0f), 1.0f);
  // At e = 0.995 a look ahead would leave the path, so the direction runs from 0.985 to here. It
  // depends on e alone, so the target keeps facing the path's end on the backward leg of a
  // ping-pong.
  Vector3 dir = clamped + kLook <= 1 ? spline_->GetPoint(clamped + kLook) - p
                                     : p - spline_->GetPoint(clamped - kLook);
  // Without a direction the rotation stays as it was; the position has already been set.
  if (dir == Vector3{}) return true;
  Quaternion rotation;
  if (orient_ == OrientToPath::TwoD) {
    // Zero degrees faces +x, so a direction of (0, 1) gives 90 degrees about z.
    const float degrees = static_cast<float>(std::atan2(dir.y, dir.x) * 180.0 / std::numbers::pi);
    rotation = Quaternion::Euler({0, 0, degrees});
  } else {
    rotation = LookRotation(dir);
  }
  if (isLocal_) {
    t.SetLocalRotation(rotation);
  } else {
    t.SetRotation(rotation);
  }
  return true;
}

}  // namespace engine
