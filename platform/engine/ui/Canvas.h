#pragma once
// A canvas: the root of a UI layer. Canvases draw in rising sortingOrder; scaleFactor is the
// scale the layer applies to its UI (the device's screen over the reference resolution).
#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"

namespace engine {

class Camera;

class Canvas : public Component {
 public:
  int sortingOrder = 0;
  float scaleFactor = 1;
  ObjectRef<Camera> worldCamera;
};

}  // namespace engine
