#pragma once
// The skeletal-animation runtime's pieces that the host reads: a skeleton's data with its skins,
// slots bound to bones, bounding-box attachments, and the bone follower object that ties a scene
// object to a bone. World vertices are the attachment's vertices moved by its slot's bone.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

struct Bone {
  std::string name;
  Vector2 worldPosition;
};

struct Attachment {
  virtual ~Attachment() = default;
  std::string name;
};

struct BoundingBoxAttachment : Attachment {
  std::vector<Vector2> vertices;  // in the bone's space
};

struct Slot {
  std::string name;
  int index = 0;
  std::shared_ptr<Bone> bone;
};

class Skin {
 public:
  explicit Skin(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  void SetAttachment(int slotIndex, const std::string& name, std::shared_ptr<Attachment> attachment) {
    attachments_[{slotIndex, name}] = std::move(attachment);
  }
  std::shared_ptr<Attachment> GetAttachment(int slotIndex, const std::string& name) const {
    auto it = attachments_.find({slotIndex, name});
    return it == attachments_.end() ? nullptr : it->second;
  }

 private:
  std::string name_;
  std::map<std::pair<int, std::string>, std::shared_ptr<Attachment>> attachments_;
};

struct SkeletonData {
  std::vector<std::shared_ptr<Skin>> skins;
  std::shared_ptr<Skin> FindSkin(const std::string& name) const {
    for (const auto& skin : skins)
      if (skin->name() == name) return skin;
    return nullptr;
  }
};

class Skeleton {
 public:
  std::shared_ptr<SkeletonData> data = std::make_shared<SkeletonData>();
  std::vector<std::shared_ptr<Slot>> slots;

  std::shared_ptr<Slot> FindSlot(const std::string& name) const {
    for (const auto& slot : slots)
      if (slot->name == name) return slot;
    return nullptr;
  }
  int FindSlotIndex(const std::string& name) const {
    auto slot = FindSlot(name);
    return slot ? slot->index : -1;
  }
  // The attachment's vertices in the skeleton's space, moved by the slot's bone.
  static std::vector<Vector2> ComputeWorldVertices(const Slot& slot, const BoundingBoxAttachment& box) {
    std::vector<Vector2> out;
    out.reserve(box.vertices.size());
    const Vector2 at = slot.bone ? slot.bone->worldPosition : Vector2{};
    for (const auto& v : box.vertices) out.push_back(v + at);
    return out;
  }
};

// Ties a scene object to a bone of a skeleton.
class BoneFollower : public Component {
 public:
  std::shared_ptr<Skeleton> skeleton;
  std::string boneName;
};

}  // namespace engine
