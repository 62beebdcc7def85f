#pragma once
// Moves a transform along a spline over a duration (world or local position), turning it to face
// along the path when asked: within the x-y plane (about z) or in space.
#include <memory>

#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/tween/Spline.h"
#include "platform/engine/tween/Tween.h"

namespace engine {

enum class OrientToPath : int { None = 0, TwoD = 1, ThreeD = 2 };

class SplineTween final : public Tween {
 public:
  static std::shared_ptr<SplineTween> Create(GameObject* target, std::shared_ptr<Spline> spline,
                                             float duration, bool isLocal = false,
                                             OrientToPath orient = OrientToPath::None);
  const std::shared_ptr<Spline>& spline() const { return spline_; }
  bool isLocal() const { return isLocal_; }
  OrientToPath orient() const { return orient_; }

 private:
  SplineTween() = default;
  bool Begin() override;
  bool Apply(float e) override;

  ObjectRef<GameObject> target_;
  std::shared_ptr<Spline> spline_;
  bool isLocal_ = false;
  OrientToPath orient_ = OrientToPath::None;
};

// The rotation that turns +z towards forward with +y as near to up as it can be.
Quaternion LookRotation(const Vector3& forward, const Vector3& up = {0, 1, 0});

}  // namespace engine
