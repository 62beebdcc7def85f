#pragma once
// Two-float values of the UI layer: points and sizes (Vector2) and colours (Color, 0 to 1).
namespace engine {

struct Vector2 {
  float x = 0;
  float y = 0;

  bool operator==(const Vector2&) const = default;
  Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
  Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
  Vector2 operator*(float k) const { return {x * k, y * k}; }
  float operator[](int axis) const { return axis == 0 ? x : y; }
  float& operator[](int axis) { return axis == 0 ? x : y; }

  static constexpr Vector2 zero() { return {0, 0}; }
  static constexpr Vector2 one() { return {1, 1}; }
};

struct Color {
  float r = 1;
  float g = 1;
  float b = 1;
  float a = 1;
  bool operator==(const Color&) const = default;
};

}  // namespace engine
