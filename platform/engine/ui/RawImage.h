#pragma once
// A UI image drawn straight from a texture, through a UV rectangle (offsets beyond 0 to 1 repeat
// the texture).
#include <memory>

#include "platform/engine/Assets.h"
#include "platform/engine/Component.h"
#include "platform/engine/ui/Graphic.h"
#include "platform/engine/DeviceProfile.h"
#include "platform/engine/ui/UIMath.h"

namespace engine {

class RawImage : public Graphic {
 public:
  std::shared_ptr<Texture> texture;
  Color color;
  Rect uvRect{0, 0, 1, 1};
};

}  // namespace engine
