/*
 * Collapses the anchors to a point, so the parent adds nothing and sizeDelta alone sets the
 * rectangle's size.
 */
#include "platform/engine/ui/Image.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/ui/RectTransform.h"

namespace engine {

void Image::SetNativeSize() {
  RectTransform* rt = RectTransform::Of(gameObject());
  if (!sprite || !rt) return;
  rt->anchorMax = rt->anchorMin;
  rt->sizeDelta = {sprite->rect.width, sprite->rect.height};
}

}  // namespace engine
