#pragma once
// A 2D sprite drawn in the scene (not on a canvas).
#include <memory>
#include <string>

#include "platform/engine/Assets.h"
#include "platform/engine/Component.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class SpriteRenderer : public Component {
 public:
  std::shared_ptr<Sprite> sprite;
  Color color;
  Vector2 size{1, 1};
  bool flipX = false;
  bool flipY = false;
  int sortingOrder = 0;
  std::string sortingLayerName = "Default";
};

}  // namespace engine
