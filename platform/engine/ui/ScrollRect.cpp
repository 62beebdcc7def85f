/*
 * Maps the content's local position to a scroll value and back, one axis at a time. Both
 * directions first get content and viewport, from the held reference or by resolving its path,
 * then compare the two rectangles in the viewport's space. Without content, reading gives 0 and
 * writing does nothing; a missing viewport falls back to the view's own RectTransform.
 */
#include "platform/engine/ui/ScrollRect.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/ui/ObjectPath.h"

namespace engine {

ScrollRect::ScrollRect(const ScrollRect& other)
    : Component(other),
      horizontal(other.horizontal),
      vertical(other.vertical),
      contentPath(other.contentPath),
      viewportPath(other.viewportPath) {
  // The path copied above is replaced only when the reference lies below the original's object;
  // content_ then starts empty and resolves on the copy.
  content_ = CopyReferenceBelow(other, other.content_, contentPath);
  viewport_ = CopyReferenceBelow(other, other.viewport_, viewportPath);
}

void ScrollRect::Awake() {
  content();
  viewport();
}

RectTransform* ScrollRect::Resolve(ObjectRef<RectTransform>& ref, const std::string& path) {
  return ResolveReferenceBelow(*this, ref, path);
}

RectTransform* ScrollRect::content() { return Resolve(content_, contentPath); }
void ScrollRect::SetContent(RectTransform* content) {
  content_ = content;
  // A path left here would bring the old content back once the reference is null.
  contentPath.clear();
}
RectTransform* ScrollRect::viewport() {
  if (RectTransform* v = Resolve(viewport_, viewportPath)) return v;
  return RectTransform::Of(gameObject());
}
void ScrollRect::SetViewport(RectTransform* viewport) {
  viewport_ = viewport;
  viewportPath.clear();
}

// The content's rectangle in the viewport's space is its own rectangle moved by its local
// position (the content is a child of the viewport, unrotated and unscaled).
float ScrollRect::Normalized(int axis) {
  RectTransform* c = content();
  RectTransform* v = viewport();
  if (!c || !v) return 0;
  Rect cr = c->rect();
  Rect vr = v->rect();
  float contentMin = (axis == 0 ? cr.x + c->localPosition().x : cr.y + c->localPosition().y);
  float viewMin = axis == 0 ? vr.x : vr.y;
  float free = (axis == 0 ? cr.width - vr.width : cr.height - vr.height);
  if (free <= 0) return viewMin > contentMin ? 1.0f : 0.0f;
  // View from 0 and 100 wide, content from -50 and 300 wide: 50 / 200 = 0.25.
  return (viewMin - contentMin) / free;
}

void ScrollRect::SetNormalized(int axis, float value) {
  RectTransform* c = content();
  RectTransform* v = viewport();
  if (!c || !v) return;
  Rect cr = c->rect();
  Rect vr = v->rect();
  float free = axis == 0 ? cr.width - vr.width : cr.height - vr.height;
  // Content that fits is put against the view's left or bottom edge whatever the value.
  if (free < 0) free = 0;
  float viewMin = axis == 0 ? vr.x : vr.y;
  float ownMin = axis == 0 ? cr.x : cr.y;
  Vector3 p = c->localPosition();
  (axis == 0 ? p.x : p.y) = viewMin - value * free - ownMin;
  c->SetLocalPosition(p);
}

Vector2 ScrollRect::normalizedPosition() { return {Normalized(0), Normalized(1)}; }
void ScrollRect::SetNormalizedPosition(const Vector2& position) {
  SetNormalized(0, position.x);
  SetNormalized(1, position.y);
}

}  // namespace engine
