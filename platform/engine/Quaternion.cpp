#include "platform/engine/Quaternion.h"

#include <cmath>
#include <numbers>

namespace engine {
namespace {

constexpr double kRadPerDeg = std::numbers::pi / 180.0;

// An angle in degrees brought into [0, 360).
float Wrap360(double degrees) {
  double d = std::fmod(degrees, 360.0);
  if (d < 0) d += 360.0;
  float f = static_cast<float>(d);
  return f >= 360.0f ? 0.0f : f + 0.0f;  // + 0 turns -0 into 0
}

}  // namespace

Quaternion Quaternion::AngleAxis(float degrees, const Vector3& axis) {
  double len = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
  if (len == 0) return identity();
  double half = degrees * kRadPerDeg / 2;
  double s = std::sin(half) / len;
  return {static_cast<float>(axis.x * s), static_cast<float>(axis.y * s),
          static_cast<float>(axis.z * s), static_cast<float>(std::cos(half))};
}

Quaternion Quaternion::Euler(const Vector3& degrees) {
  return (AngleAxis(degrees.y, {0, 1, 0}) * AngleAxis(degrees.x, {1, 0, 0}) *
          AngleAxis(degrees.z, {0, 0, 1}))
      .Normalized();
}

Vector3 Quaternion::eulerAngles() const {
  const Quaternion q = Normalized();
  const double qx = q.x, qy = q.y, qz = q.z, qw = q.w;
  // The entries of the rotation matrix that the z-x-y order reads its angles from.
  const double m02 = 2 * (qx * qz + qy * qw);
  const double m22 = 1 - 2 * (qx * qx + qy * qy);
  const double m10 = 2 * (qx * qy + qz * qw);
  const double m11 = 1 - 2 * (qx * qx + qz * qz);
  const double m12 = 2 * (qy * qz - qx * qw);
  const double m00 = 1 - 2 * (qy * qy + qz * qz);
  const double m20 = 2 * (qx * qz - qy * qw);
  // atan2 rather than asin: asin loses most of its precision next to straight up or down.
  const double cx = std::hypot(m10, m11);
  const double ex = std::atan2(-m12, cx);
  double ey, ez;
  if (cx > 1e-6) {
    ey = std::atan2(m02, m22);
    ez = std::atan2(m10, m11);
  } else {
    // Looking straight up or down: y and z turn about the same axis; all of it goes to y.
    ey = std::atan2(-m20, m00);
    ez = 0;
  }
  return {Wrap360(ex / kRadPerDeg), Wrap360(ey / kRadPerDeg), Wrap360(ez / kRadPerDeg)};
}

Quaternion Quaternion::Normalized() const {
  double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z + double(w) * w);
  if (len == 0) return identity();
  return {static_cast<float>(x / len), static_cast<float>(y / len), static_cast<float>(z / len),
          static_cast<float>(w / len)};
}

Quaternion Quaternion::operator*(const Quaternion& o) const {
  return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
          w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
}

Vector3 Quaternion::operator*(const Vector3& v) const {
  // v + 2w (u x v) + 2 u x (u x v), u the vector part.
  const double ux = x, uy = y, uz = z, uw = w;
  const double tx = 2 * (uy * v.z - uz * v.y);
  const double ty = 2 * (uz * v.x - ux * v.z);
  const double tz = 2 * (ux * v.y - uy * v.x);
  return {static_cast<float>(v.x + uw * tx + (uy * tz - uz * ty)),
          static_cast<float>(v.y + uw * ty + (uz * tx - ux * tz)),
          static_cast<float>(v.z + uw * tz + (ux * ty - uy * tx))};
}

}  // namespace engine
