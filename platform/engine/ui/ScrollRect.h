#pragma once
// A scroll view: a content rectangle moved inside a viewport (the view's own rectangle unless a
// viewport is set). The scroll position is the content's position; the normalised position is 0
// at the left or bottom end of the content and 1 at the right or top end. Nothing scrolls by
// itself: the game (or a test standing in for the user's finger) moves the content.
//
// content and viewport may be given as paths below the view's object (templates do); a copy of
// a view whose content lies below it finds the copy's own content the same way.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"
#include "platform/engine/ui/RectTransform.h"

namespace engine {

class ScrollRect : public Component {
 public:
  ScrollRect() = default;
  ScrollRect(const ScrollRect& other);

  bool horizontal = true;
  bool vertical = true;
  std::string contentPath;
  std::string viewportPath;

  RectTransform* content();
  void SetContent(RectTransform* content);
  RectTransform* viewport();
  void SetViewport(RectTransform* viewport);

  Vector2 normalizedPosition();
  void SetNormalizedPosition(const Vector2& position);

 protected:
  void Awake() override;

 private:
  RectTransform* Resolve(ObjectRef<RectTransform>& ref, const std::string& path);
  float Normalized(int axis);
  void SetNormalized(int axis, float value);

  ObjectRef<RectTransform> content_;
  ObjectRef<RectTransform> viewport_;
};

}  // namespace engine
