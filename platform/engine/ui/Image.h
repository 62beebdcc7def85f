#pragma once
// A UI image: a sprite drawn over the object's rectangle.
#include <memory>

#include "platform/engine/Assets.h"
#include "platform/engine/Component.h"
#include "platform/engine/ui/Graphic.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class Image : public Graphic {
 public:
  std::shared_ptr<Sprite> sprite;
  Color color;
  // The part of the image drawn by a filled image, 0 to 1.
  float fillAmount = 1;

  // Resizes the object's rectangle to the sprite's pixel size (the anchors close on anchorMin,
  // so the size no longer follows the parent). Nothing without a sprite or a RectTransform.
  void SetNativeSize();
};

}  // namespace engine
