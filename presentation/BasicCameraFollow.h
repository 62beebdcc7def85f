#pragma once
// A camera that follows a target with smoothing inside a bounding box, every frame after all
// frame updates, while the target exists.
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/ObjectRef.h"

class BasicCameraFollow : public engine::Component {
 public:
  engine::ObjectRef<engine::GameObject> followTarget;
  float moveSpeed = 0;
  engine::Vector3 targetPos;
  engine::Vector3 resultPos;
  float minX = 0, maxX = 0, minY = 0, maxY = 0;

  // Stores the six values and puts the camera on the target, keeping its own local depth.
  void Init(engine::GameObject* followTarget, float moveSpeed, float minX, float maxX, float minY, float maxY);

  // One smoothing step from current towards target (the critically damped smooth-damp with
  // smooth time 1 s and a maximum speed of deltaTime), seeded with velocity.
  static engine::Vector3 SmoothDamp(const engine::Vector3& current, const engine::Vector3& target,
                                    const engine::Vector3& velocity, float deltaTime);

 protected:
  void LateUpdate() override;
};
