#pragma once
// A light's settings as the game reads and writes them; nothing is lit.
#include "platform/engine/Component.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class Light : public Component {
 public:
  enum class Type : int { Spot = 0, Directional = 1, Point = 2 };
  Type type = Type::Point;
  float intensity = 1;
  float range = 10;
  float spotAngle = 30;
  Color color{1, 1, 1, 1};
};

}  // namespace engine
