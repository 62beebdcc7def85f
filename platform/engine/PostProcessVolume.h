#pragma once
// A post-processing volume with its profile: the effect settings the game adjusts (colour
// grading here); nothing is rendered.
#include <memory>

#include "platform/engine/Component.h"

namespace engine {

struct ColorGrading {
  bool enabled = true;
  float temperature = 0;
  float tint = 0;
  float saturation = 0;
  float contrast = 0;
  float postExposure = 0;
};

struct PostProcessProfile {
  std::shared_ptr<ColorGrading> colorGrading;
};

class PostProcessVolume : public Component {
 public:
  std::shared_ptr<PostProcessProfile> profile;
};

}  // namespace engine
