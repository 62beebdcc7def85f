#pragma once
// A 2D point, direction or size in two 32-bit floats.
namespace engine {

struct Vector2 {
  float x = 0;
  float y = 0;

  bool operator==(const Vector2&) const = default;
  Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
  Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
  Vector2 operator*(float k) const { return {x * k, y * k}; }
};

// Four floats: a shader vector.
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
