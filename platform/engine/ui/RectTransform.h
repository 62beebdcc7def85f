#pragma once
// The rectangle layout of a UI object, on top of its transform. The transform's local position
// is the one truth of where the object sits; the anchored position is read and written through
// it: the pivot's offset from the anchor reference point, the point of the parent's rectangle
// that the anchors and the pivot pick. The parent's rectangle is that of its RectTransform, or an
// empty one at the parent's origin when it has none.
//
// The rectangle's size is the parent's size times (anchorMax - anchorMin) plus sizeDelta; the
// rectangle itself is in the object's own space, with the pivot at the origin.
#include "platform/engine/Component.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class RectTransform : public Component {
 public:
  enum class Axis : int { Horizontal = 0, Vertical = 1 };

  Vector2 anchorMin{0.5f, 0.5f};
  Vector2 anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 sizeDelta{100, 100};

  // The RectTransform on the object, or null.
  static RectTransform* Of(const GameObject& object);

  Vector2 anchoredPosition() const;
  void SetAnchoredPosition(const Vector2& position);
  const Vector3& localPosition() const;
  void SetLocalPosition(const Vector3& position);

  // In the object's own space: x, y are the bottom-left corner relative to the pivot.
  Rect rect() const;
  Vector2 size() const;
  // Sets sizeDelta so that the rectangle has that length along the axis under the current
  // anchors.
  void SetSizeWithCurrentAnchors(Axis axis, float size);


 private:
  Vector2 ParentSize() const;
  Vector2 AnchorReference() const;
};

}  // namespace engine
