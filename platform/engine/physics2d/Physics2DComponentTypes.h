#pragma once
// The 2D physics components that object templates may name, with their properties:
//   "BoxCollider2D": size ([w, h]), offset ([x, y]), isTrigger
//   "CircleCollider2D": radius, offset, isTrigger
//   "PolygonCollider2D": paths ([[[x, y], ...], ...]), offset, isTrigger
//   "Rigidbody2D": bodyType (0 dynamic, 1 kinematic, 2 static), simulated
// A property of the wrong shape fails the instantiation with std::invalid_argument naming it.
namespace engine {

class Physics2DComponentTypes {
 public:
  // Registers the factories (again is harmless).
  static void Register();
};

}  // namespace engine
