/*
 * Awake resolves the collider, slot and box into members; Update then copies the box's current
 * world vertices into the collider's first path on a countdown.
 */
#include "presentation/SkeletonBoundingBoxUpdate.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"

std::string SkeletonBoundingBoxUpdate::SlotNameOf(std::string name) {
  static const std::string kMark = "[BoundingBox]";
  // Each search starts again from the front, so a mark that an erase joins together is removed
  // too.
  for (size_t at; (at = name.find(kMark)) != std::string::npos;) name.erase(at, kMark.size());
  return name;
}

void SkeletonBoundingBoxUpdate::Awake() {
  collider = GetComponent<engine::PolygonCollider2D>();
  time = IntervalTime;
  engine::BoneFollower* follower = skeletonBone.get();
  if (follower == nullptr || !follower->skeleton) return;
  const engine::Skeleton& skeleton = *follower->skeleton;
  const std::string slotName = SlotNameOf(gameObject().name());
  slot = skeleton.FindSlot(slotName);
  auto skin = skeleton.data ? skeleton.data->FindSkin(SkinName) : nullptr;
  if (skin && slot) box = std::dynamic_pointer_cast<engine::BoundingBoxAttachment>(skin->GetAttachment(slot->index, slotName));
}

void SkeletonBoundingBoxUpdate::Update() {
  engine::PolygonCollider2D* polygon = collider.get();
  if (polygon == nullptr) return;
  time -= static_cast<float>(engine::Time::deltaTime());
  if (time > 0) return;
  // The overshoot is dropped: with 0.04 s frames a 0.1 s interval refreshes every third frame, at
  // 0.12 s.
  time = IntervalTime;
  if (box && slot) polygon->SetPath(0, engine::Skeleton::ComputeWorldVertices(*slot, *box));
}
