#pragma once
// A camera's settings as the game reads and writes them; nothing is drawn.
#include "platform/engine/Component.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class Camera : public Component {
 public:
  bool orthographic = true;
  float orthographicSize = 5;
  float fieldOfView = 60;
  float depth = 0;
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  Color backgroundColor{0, 0, 0, 1};
};

}  // namespace engine
