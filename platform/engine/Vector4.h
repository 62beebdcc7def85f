#pragma once
// Four floats: a shader vector.
namespace engine {

struct Vector4 {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 0;

  bool operator==(const Vector4&) const = default;
  Vector4 operator+(const Vector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
  Vector4 operator-(const Vector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
  Vector4 operator*(float k) const { return {x * k, y * k, z * k, w * k}; }
};

}  // namespace engine
