#pragma once
// The component of the scene "InitData": on its first frame it starts the script bridge.
#include "platform/engine/Component.h"

class InitData : public engine::Component {
 public:
  static constexpr const char* kSceneName = "InitData";

  // Registers the scene "InitData": one object carrying this component.
  static void RegisterScene();

 protected:
  void Start() override;
};
