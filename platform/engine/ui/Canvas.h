#pragma once
// A canvas: the root of a UI layer. Canvases draw in rising sortingOrder; scaleFactor is the
// scale the layer applies to its UI (the device's screen over the reference resolution).
//
// A root canvas covers the screen (with a worldCamera, that camera's viewport): its own space
// has the origin at the covered area's centre and one unit per scaleFactor pixels, whatever its
// transform says (the engine drives a screen canvas's rectangle). A canvas below another draws
// within it, in the order of the root canvas unless overrideSorting gives it its own.
#include "platform/engine/Component.h"
#include "platform/engine/ObjectRef.h"

namespace engine {

class Camera;

class Canvas : public Component {
 public:
  int sortingOrder = 0;
  float scaleFactor = 1;
  bool overrideSorting = false;
  ObjectRef<Camera> worldCamera;
};

}  // namespace engine
