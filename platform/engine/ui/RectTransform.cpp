/*
 * Works out a UI object's size and position on demand from its anchors, pivot and sizeDelta and
 * from its parent's rectangle; nothing derived is stored. size() asks ParentSize(), which asks the
 * parent's size(), so a query climbs until an object's parent has no RectTransform. Changing the
 * anchors, the pivot or a parent's size can thus change anchoredPosition() while the local
 * position stays put.
 */
#include "platform/engine/ui/RectTransform.h"

#include "platform/engine/GameObject.h"

namespace engine {

RectTransform* RectTransform::Of(const GameObject& object) { return object.GetComponent<RectTransform>(); }

Vector2 RectTransform::ParentSize() const {
  const GameObject* parent = gameObject().parent();
  const RectTransform* parentRect = parent ? Of(*parent) : nullptr;
  return parentRect ? parentRect->size() : Vector2::zero();
}

Vector2 RectTransform::AnchorReference() const {
  const GameObject* parent = gameObject().parent();
  const RectTransform* parentRect = parent ? Of(*parent) : nullptr;
  if (!parentRect) return Vector2::zero();
  Rect p = parentRect->rect();
  Vector2 ref;
  for (int axis = 0; axis < 2; ++axis) {
    float min = axis == 0 ? p.x : p.y;
    float length = axis == 0 ? p.width : p.height;
    // Parent from -100 and 200 wide, anchors 0 and 1, pivot 0.25: -100 + 200 * 0.25 = -50.
    ref[axis] = min + length * (anchorMin[axis] + (anchorMax[axis] - anchorMin[axis]) * pivot[axis]);
  }
  return ref;
}

Vector2 RectTransform::anchoredPosition() const {
  const Vector3& local = gameObject().transform().localPosition();
  return Vector2{local.x, local.y} - AnchorReference();
}

void RectTransform::SetAnchoredPosition(const Vector2& position) {
  Vector2 at = AnchorReference() + position;
  Transform& t = gameObject().transform();
  t.SetLocalPosition({at.x, at.y, t.localPosition().z});
}

const Vector3& RectTransform::localPosition() const { return gameObject().transform().localPosition(); }

void RectTransform::SetLocalPosition(const Vector3& position) {
  gameObject().transform().SetLocalPosition(position);
}

Vector2 RectTransform::size() const {
  Vector2 parent = ParentSize();
  return {parent.x * (anchorMax.x - anchorMin.x) + sizeDelta.x,
          parent.y * (anchorMax.y - anchorMin.y) + sizeDelta.y};
}

Rect RectTransform::rect() const {
  Vector2 s = size();
  return {-pivot.x * s.x, -pivot.y * s.y, s.x, s.y};
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  int i = static_cast<int>(axis);
  Vector2 parent = ParentSize();
  // Inverse of size(): a parent 200 wide with anchors 0 to 1 and a wanted 150 gives sizeDelta -50.
  sizeDelta[i] = size - parent[i] * (anchorMax[i] - anchorMin[i]);
}

}  // namespace engine
