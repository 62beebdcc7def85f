#pragma once
// What every drawn UI element shares: whether it takes part in the event system's raycast (is
// hit by the pointer; see GraphicRaycaster). Images, raw images and text labels are graphics.
#include "platform/engine/Component.h"

namespace engine {

class Graphic : public Component {
 public:
  bool raycastTarget = true;
};

}  // namespace engine
