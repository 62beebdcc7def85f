/*
 * Moves a camera towards a target each frame and clamps it to a rectangle. Init stores the
 * settings and snaps the camera onto the target; LateUpdate then derives a velocity from the
 * remaining distance, passes it to SmoothDamp and clamps the result. No velocity is carried
 * between frames.
 */
#include "presentation/BasicCameraFollow.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Time.h"

using engine::Vector3;

namespace {

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void BasicCameraFollow::Init(engine::GameObject* target, float speed, float x0, float x1, float y0, float y1) {
  followTarget = target;
  moveSpeed = speed;
  minX = x0, maxX = x1, minY = y0, maxY = y1;
  if (target == nullptr) return;
  engine::Transform& t = gameObject().transform();
  // SetPosition also overwrites depth with the target's, so the local z is saved first and
  // restored after.
  const float depth = t.localPosition().z;
  t.SetPosition(target->transform().position());
  Vector3 local = t.localPosition();
  local.z = depth;
  t.SetLocalPosition(local);
}

Vector3 BasicCameraFollow::SmoothDamp(const Vector3& c, const Vector3& t, const Vector3& v, float dt) {
  const float smoothTime = std::max(0.0001f, 1.0f);
  const float maxSpeed = dt;
  const float omega = 2 / smoothTime;
  const float x = omega * dt;
  const float k = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
  Vector3 d = c - t;
  const float maxLength = maxSpeed * smoothTime;
  const float length = std::sqrt(Dot(d, d));
  // The offset is capped at dt units: at dt 0.02, a camera 5 units away uses 0.02 here, and
  // velocity supplies most of the step.
  if (length > maxLength && length > 0) d = d * (maxLength / length);
  const Vector3 shifted = c - d;
  const Vector3 q = (v + d * omega) * dt;
  Vector3 out = shifted + (d + q) * k;
  // A positive product means the step went past the target, so it lands exactly there.
  if (Dot(t - c, out - t) > 0) out = t;
  return out;
}

void BasicCameraFollow::LateUpdate() {
  engine::GameObject* target = followTarget.get();
  if (target == nullptr) return;
  engine::Transform& camera = gameObject().transform();
  const Vector3 c = camera.position();
  const Vector3 tp = target->transform().position();
  const Vector3 t{tp.x, tp.y, c.z};
  targetPos = t;
  const Vector3 velocity = (t - c) * moveSpeed;
  Vector3 out = SmoothDamp(c, t, velocity, static_cast<float>(engine::Time::deltaTime()));
  if (out.x < minX) {
    out.x = minX;
  } else if (out.x > maxX) {
    out.x = maxX;
  }
  if (out.y < minY) {
    out.y = minY;
  } else if (out.y > maxY) {
    out.y = maxY;
  }
  resultPos = out;
  camera.SetPosition(out);
}
