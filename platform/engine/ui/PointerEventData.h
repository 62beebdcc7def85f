#pragma once
// What the UI event system hands a pointer handler: where the pointer is on the screen (pixels,
// origin at the bottom left), where it went down, and the movement since the last event.
#include "platform/engine/ui/UIMath.h"

namespace engine {

struct PointerEventData {
  Vector2 position;
  Vector2 pressPosition;
  Vector2 delta;
  int pointerId = 0;
};

}  // namespace engine
