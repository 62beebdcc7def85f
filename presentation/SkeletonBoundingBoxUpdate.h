#pragma once
// Keeps the 2D polygon collider on its object in step with a bounding box of a skeletal
// animation: the slot named after the object (with every "[BoundingBox]" removed) in the skin
// SkinName, refreshed every IntervalTime seconds of game time (the first one interval after it
// wakes). The box is looked up once, when it wakes.
#include <memory>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/physics2d/Collider2D.h"
#include "platform/engine/skeleton/Skeleton.h"

class SkeletonBoundingBoxUpdate : public engine::Component {
 public:
  engine::ObjectRef<engine::BoneFollower> skeletonBone;
  std::string SkinName = "default";
  float IntervalTime = 0.1f;

  engine::ObjectRef<engine::PolygonCollider2D> collider;
  std::shared_ptr<engine::BoundingBoxAttachment> box;
  std::shared_ptr<engine::Slot> slot;
  float time = 0;

  static std::string SlotNameOf(std::string objectName);

 protected:
  void Awake() override;
  void Update() override;
};
